/*
 * Drives an AccountPane through its widgets against the fake backend and checks that its page,
 * captions and switches follow the sign-in state and the user defaults. The tests share one
 * BackendTestEnvironment, reset before each of them, and build their own AccountFixture with a
 * pane on its coordinator. Control runs from a click to the coordinator or the defaults and back
 * to the pane. Changes the pane shows within the same call are compared directly, and those that
 * need the backend or a reconnect are polled with QTRY macros. A fixture has to be started before
 * its state leaves loading.
 */
#include "AccountTestSupport.h"
#include "DeveloperMode.h"
#include "FirebaseBootstrap.h"
#include "account/AccountPane.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

namespace {

// The tests write these keys straight into the defaults and expect the pane to react, so the
// strings must stay equal to the keys the application uses.
const QString kUnlocked = QStringLiteral("VivevodDeveloperUnlocked");
const QString kDevMode = QStringLiteral("VivevodDevModeEnabled");
const QString kLocalApi = QStringLiteral("VivevodLocalApiEnabled");
const QString kEditTester = QStringLiteral("VivevodShowVevozEditTester");

// Clicks a switch on its box, as the writer would.
void clickSwitch(QCheckBox* box) {
    // The click goes near the left edge, where the indicator is. By default QTest clicks the
    // centre of the widget, which in a box stretched wider than its label can miss the part that
    // toggles.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

}  // namespace

// Runs its tests against one environment that outlives each fixture, so whatever a test leaves in
// it has to be undone by init().
class AccountPaneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    void init() {
        m_env->reset();
        // The standard defaults are shared by the whole process. Removing the two keys, instead of
        // setting them to false, matters for the edit tester: developerSection() expects an absent
        // key to show as on.
        UserDefaults& defaults = UserDefaults::standard();
        defaults.removeObject(kUnlocked);
        defaults.removeObject(kEditTester);
    }

    // The account section follows a sign-in started from the pane, and signs out again.
    void accountSectionFollowsTheState() {
        AccountFixture fixture(*m_env);
        AccountPane pane(fixture.auth, UserDefaults::standard());
        pane.resize(460, 220);
        pane.show();
        // The coordinator has not been started yet, so it still reports loading, and the pane
        // shows the signed-out page for that state too.
        QCOMPARE(pane.currentPage(), QStringLiteral("signedOut"));  // loading
        fixture.start();
        QCOMPARE(pane.currentPage(), QStringLiteral("signedOut"));
        QVERIFY(pane.button(QStringLiteral("Create Account")) != nullptr);
        render(&pane, QStringLiteral("pane-signed-out"));

        // With the callback held back the browser sign-in stays pending, which gives the test time
        // to look at the waiting page and cancel it.
        fixture.browser.setPostsCallback(false);
        QTest::mouseClick(pane.button(QStringLiteral("Create Account")), Qt::LeftButton);
        QCOMPARE(fixture.browser.opened().back().path(), QStringLiteral("/sign-up"));
        QCOMPARE(pane.currentPage(), QStringLiteral("signingIn"));
        // While the browser sign-in waits, its one button cancels it.
        QStringList shown;
        // findChildren() also returns the buttons of pages that are not showing, so each one is
        // checked for visibility relative to the pane before its title is counted.
        for (const QPushButton* button : pane.findChildren<QPushButton*>()) {
            if (button->isVisibleTo(&pane)) {
                shown << button->text();
            }
        }
        QCOMPARE(shown, QStringList{"Cancel"});
        render(&pane, QStringLiteral("pane-signing-in"));
        QTest::mouseClick(pane.button(QStringLiteral("Cancel")), Qt::LeftButton);
        QCOMPARE(fixture.auth.state(), AuthState::signedOut());
        // Cancelling has to take down the local server that waits for the browser's callback,
        // besides putting the state back.
        QVERIFY(!fixture.auth.hasLoopbackServer());
        QCOMPARE(pane.currentPage(), QStringLiteral("signedOut"));

        // A token of white space only is refused without a round trip, so the error page can be
        // compared at once, with no polling.
        fixture.auth.submitManualToken(QStringLiteral(" "));
        QCOMPARE(pane.currentPage(), QStringLiteral("error"));
        QCOMPARE(pane.errorMessage()->text(),
                 QString::fromUtf8(AuthCoordinator::emptyTokenMessage));
        render(&pane, QStringLiteral("pane-error"));

        // From here the browser answers, so the retry can run to its end. It opens the sign-in
        // path, although the attempt before it was started with Create Account.
        fixture.browser.setPostsCallback(true);
        QTest::mouseClick(pane.button(QStringLiteral("Try Again")), Qt::LeftButton);
        QTRY_COMPARE(pane.currentPage(), QStringLiteral("signedIn"));
        QCOMPARE(fixture.browser.opened().back().path(), QStringLiteral("/sign-in"));
        QCOMPARE(pane.emailValue()->text(), QStringLiteral("writer@example.com"));
        QCOMPARE(pane.userIdValue()->text(), QStringLiteral("uid-writer"));
        QVERIFY(pane.userIdValue()->textInteractionFlags() & Qt::TextSelectableByMouse);
        render(&pane, QStringLiteral("pane-signed-in"));

        QTest::mouseClick(pane.button(QStringLiteral("Sign Out")), Qt::LeftButton);
        QTRY_COMPARE(fixture.auth.state(), AuthState::signedOut());
        QTRY_COMPARE(pane.currentPage(), QStringLiteral("signedOut"));
        // Signing out must leave no credential behind, or the next start could restore the
        // account.
        QCOMPARE(m_env->keychain->itemCount(), std::size_t(0));
    }

    // An exchange under way cannot be cancelled from the pane: it decides the state itself.
    void exchangeHasNoCancel() {
        AccountFixture fixture(*m_env);
        AccountPane pane(fixture.auth, UserDefaults::standard());
        pane.show();
        fixture.start();
        // The answer is held for 800 ms so that the signing-in page can be seen before the
        // exchange ends. That stays well inside the default five seconds of the QTRY_COMPARE
        // below.
        m_env->production.setFault("/v1/accounts:signInWithCustomToken", {800ms, {}, {}, {}});
        fixture.auth.exchangeCustomToken(m_env->production.mintCustomToken(
            {QStringLiteral("uid-writer"), QStringLiteral("writer@example.com"), true}));
        QCOMPARE(pane.currentPage(), QStringLiteral("signingIn"));
        // The signing-in page is the same one as during a browser sign-in, but here the lookup by
        // title must come back empty.
        QCOMPARE(pane.button(QStringLiteral("Cancel")), nullptr);
        QTRY_COMPARE(pane.currentPage(), QStringLiteral("signedIn"));
    }

    void signedInWithoutAddress() {
        // Signing in through the environment before the coordinator exists makes start() come up
        // with an account, with no browser involved. The address is missing, so the pane puts an
        // em dash (U+2014) in its place, while the user id still shows.
        QVERIFY(m_env->signIn({QStringLiteral("uid-bare"), std::nullopt, true}));
        AccountFixture fixture(*m_env);
        AccountPane pane(fixture.auth, UserDefaults::standard());
        fixture.start();
        QCOMPARE(pane.emailValue()->text(), QString(QChar(0x2014)));
        QCOMPARE(pane.userIdValue()->text(), QStringLiteral("uid-bare"));
    }

    // The developer section appears with the unlock flag, follows the keys, and its switches
    // sign out and reconnect.
    void developerSection() {
        UserDefaults& defaults = UserDefaults::standard();
        QVERIFY(
            m_env->signIn({QStringLiteral("uid-dev"), QStringLiteral("dev@example.com"), true}));
        AccountFixture fixture(*m_env);
        AccountPane pane(fixture.auth, defaults);
        pane.resize(460, 420);
        pane.show();
        fixture.start();
        defaults.setBool(kDevMode, true);  // on, but developer mode is locked
        QVERIFY(!pane.developerSection()->isVisible());
        // Dev mode goes back off before the unlock, so that the section first appears in its
        // production form.
        defaults.setBool(kDevMode, false);

        defaults.setBool(kUnlocked, true);
        QVERIFY(pane.developerSection()->isVisible());
        QVERIFY(pane.editTesterSwitch()->isChecked());  // never touched: on
        QVERIFY(!pane.devEnvironmentSwitch()->isChecked());
        QVERIFY(!pane.localApiSwitch()->isEnabled());
        // The stored flag and its effect are separate: the switch shows the value as checked but
        // stays disabled while the dev environment is off.
        defaults.setBool(kLocalApi, true);
        QVERIFY(pane.localApiSwitch()->isChecked());
        QCOMPARE(pane.localApiCaption()->text(),
                 QStringLiteral("Only available when 'Use dev environment' is on — prod never "
                                "honors this flag."));
        QCOMPARE(pane.environmentCaption()->text(),
                 QStringLiteral("Connected to fake-prod (production). Toggling will sign you out "
                                "and reconnect to the dev project."));
        render(&pane, QStringLiteral("pane-developer-production"));

        // One click has several effects: the key is stored and the local switch is enabled at
        // once, while the reconnect and the sign-out arrive later and are polled.
        clickSwitch(pane.devEnvironmentSwitch());
        QVERIFY(defaults.boolForKey(kDevMode));
        QVERIFY(pane.devEnvironmentSwitch()->isChecked());
        QVERIFY(pane.localApiSwitch()->isEnabled());
        // The default app can be null while one project replaces the other, so the pointer is
        // tested first and the whole condition is polled as one Boolean.
        QTRY_COMPARE(
            FirebaseBootstrap::defaultApp() != nullptr &&
                FirebaseBootstrap::defaultApp()->options().projectId == QLatin1String("fake-dev"),
            true);
        QTRY_COMPARE(fixture.auth.state(), AuthState::signedOut());
        // The local flag was set earlier and takes effect now that dev mode is on. The first 45
        // characters reach just past the address, enough to tell this caption from the one below.
        QCOMPARE(pane.localApiCaption()->text().left(45),
                 QStringLiteral("API calls go to http://localhost:4081. Sign-i"));
        clickSwitch(pane.localApiSwitch());
        QVERIFY(!defaults.boolForKey(kLocalApi));
        QCOMPARE(
            pane.localApiCaption()->text(),
            QStringLiteral("API calls go to %1. Enable to point at a locally-running api server.")
                .arg(m_env->development.origin().toString()));
        // The raw object is compared because boolForKey() could not tell a stored false from a
        // missing key, and here a missing key means on.
        clickSwitch(pane.editTesterSwitch());
        QCOMPARE(defaults.objectForKey(kEditTester), std::optional<JSONValue>(JSONValue(false)));
        render(&pane, QStringLiteral("pane-developer-dev"));

        // Locking hides the section, turns dev mode off and so reconnects to production. The edit
        // tester choice is kept: it is still an explicit false at the end.
        QTest::mouseClick(pane.button(QStringLiteral("Lock Developer Mode")), Qt::LeftButton);
        QVERIFY(!pane.developerSection()->isVisible());
        QVERIFY(!defaults.boolForKey(kDevMode));
        QTRY_COMPARE(
            FirebaseBootstrap::defaultApp() != nullptr &&
                FirebaseBootstrap::defaultApp()->options().projectId == QLatin1String("fake-prod"),
            true);
        QCOMPARE(defaults.objectForKey(kEditTester), std::optional<JSONValue>(JSONValue(false)));
    }
};

VIVEVOD_REGISTER_TEST(AccountPaneTest);
#include "AccountPaneTest.moc"
