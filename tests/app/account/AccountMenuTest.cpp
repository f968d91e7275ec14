/*
 * Checks the account menu's entries and what choosing them does. Most of the work is one walk
 * through the states, in which each step starts from the state the previous one left, so its order
 * matters. Titles are compared as whole lists, in which an empty string is a separator. The
 * remaining tests cover a user without an address, the hand-over of token entry to a window's
 * chip, and the optional settings entry.
 */
#include "AccountTestSupport.h"
#include "account/AccountChipView.h"
#include "account/AccountMenu.h"
#include "support/TestRegistry.h"

#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// A window with the menu in its menu bar and a chip, standing in for a document window.
struct MenuWindow {
    // The window takes ownership of the chip as its central widget and is the parent of the menu,
    // so both pointers stay valid exactly as long as it does.
    explicit MenuWindow(AuthCoordinator& auth) {
        menu = new AccountMenu(auth, &window);
        window.menuBar()->addMenu(menu);
        chip = new AccountChipView(auth, &window);
        window.setCentralWidget(chip);
        window.resize(480, 200);
        window.show();
    }
    QMainWindow window;
    AccountMenu* menu = nullptr;
    AccountChipView* chip = nullptr;
};

}  // namespace

class AccountMenuTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    void init() { m_env->reset(); }

    // The entries follow the state: signed out (and loading), signing in, error, signed in.
    void entriesFollowTheState() {
        AccountFixture fixture(*m_env);
        MenuWindow shown(fixture.auth);
        const QStringList signedOut{"Sign In…", "Create Account…", "Enter Sign-In Token…"};
        QCOMPARE(shown.menu->titles(), signedOut);  // loading
        fixture.start();
        QCOMPARE(shown.menu->titles(), signedOut);
        QVERIFY(shown.menu->entry(QStringLiteral("Sign In…"))->shortcut().isEmpty());

        // Holding back the callback keeps the menu in its signing-in form until "Cancel" is
        // chosen.
        fixture.browser.setPostsCallback(false);
        QVERIFY(chooseFromMenu(shown.menu, QStringLiteral("Create Account…")));
        QTRY_COMPARE(fixture.auth.state(), AuthState::authFlowStarted());
        // The last address opened tells the two flows apart: creating an account goes to the
        // sign-up page, though both share the same signing-in state.
        QCOMPARE(fixture.browser.opened().back().path(), QStringLiteral("/sign-up"));
        QCOMPARE(shown.menu->titles(),
                 (QStringList{"Signing in…", "Cancel", "Enter Sign-In Token…"}));
        QVERIFY(!shown.menu->entry(QStringLiteral("Signing in…"))->isEnabled());
        // popup() returns at once, unlike exec(), so the test can wait for the menu to appear,
        // draw it and hide it again.
        shown.menu->popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(shown.menu));
        render(shown.menu, QStringLiteral("menu-signing-in"));
        shown.menu->hide();

        QVERIFY(chooseFromMenu(shown.menu, QStringLiteral("Cancel")));
        QTRY_COMPARE(fixture.auth.state(), AuthState::signedOut());
        QVERIFY(!fixture.auth.hasLoopbackServer());

        // An empty token is the quickest way into the error state, as no browser or service has to
        // take part.
        fixture.auth.submitManualToken(QString());
        QCOMPARE(shown.menu->titles(),
                 (QStringList{QStringLiteral("Error: ") + AuthCoordinator::emptyTokenMessage,
                              "Try Again", "Enter Sign-In Token…"}));
        shown.menu->popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(shown.menu));
        render(shown.menu, QStringLiteral("menu-error"));
        shown.menu->hide();

        fixture.browser.setPostsCallback(true);
        QVERIFY(chooseFromMenu(shown.menu, QStringLiteral("Try Again")));
        QTRY_VERIFY(fixture.auth.state().isSignedIn());
        // "Try Again" opens the sign-in page, even though the earlier, cancelled attempt was for a
        // new account.
        QCOMPARE(fixture.browser.opened().back().path(), QStringLiteral("/sign-in"));
        QCOMPARE(shown.menu->titles(), (QStringList{"writer@example.com", "", "Sign Out"}));
        shown.menu->popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(shown.menu));
        render(shown.menu, QStringLiteral("menu-signed-in"));
        shown.menu->hide();

        QVERIFY(chooseFromMenu(shown.menu, QStringLiteral("Sign Out")));
        QTRY_COMPARE(fixture.auth.state(), AuthState::signedOut());
        QCOMPARE(shown.menu->titles(), signedOut);
    }

    // Signed in with a user without an address, the account line is the user id.
    void accountLineWithoutAddress() {
        QVERIFY(m_env->signIn({QStringLiteral("uid-bare"), std::nullopt, true}));
        AccountFixture fixture(*m_env);
        AccountMenu menu(fixture.auth);
        // The menu is built before the start, so its titles must follow the change of state to
        // pass the comparison below.
        fixture.start();
        QCOMPARE(menu.titles(), (QStringList{"uid-bare", "", "Sign Out"}));
    }

    // "Enter Sign-In Token…" asks the chip of the window it is chosen in to present the sheet;
    // the menu shows no window.
    void tokenEntryAsksTheChips() {
        AccountFixture fixture(*m_env);
        fixture.start();
        MenuWindow shown(fixture.auth);
        shown.window.activateWindow();
        // The request goes to the chip of the active window, so choosing the entry before
        // activation completes could leave the sheet closed.
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QVERIFY(chooseFromMenu(shown.menu, QStringLiteral("Enter Sign-In Token…")));
        QTRY_VERIFY(shown.chip->isManualTokenSheetVisible());
        // The sheet must not be a child of the menu; the chip presents it instead.
        QCOMPARE(shown.menu->findChildren<QDialog*>().size(), 0);
    }

    // The settings entry appears once a callback is set, and choosing it runs that callback. The
    // fixture is not started, so the menu still has its three signed-out entries; mid(3) skips
    // them and leaves the separator and the added entry.
    void settingsEntry() {
        AccountFixture fixture(*m_env);
        AccountMenu menu(fixture.auth);
        int opened = 0;
        menu.setSettingsEntry([&] { ++opened; });
        QCOMPARE(menu.titles().mid(3), (QStringList{"", "Account Settings…"}));
        QVERIFY(chooseFromMenu(&menu, QStringLiteral("Account Settings…")));
        QTRY_COMPARE(opened, 1);
    }
};

VIVEVOD_REGISTER_TEST(AccountMenuTest);
#include "AccountMenuTest.moc"
