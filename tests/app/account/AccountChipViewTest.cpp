#include "AccountTestSupport.h"
#include "account/AccountChipView.h"
#include "account/AccountMenu.h"
#include "account/BusyIndicator.h"
#include "account/ManualTokenEntryView.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// A window standing in for a document window, with the chip in its status bar.
struct ChipWindow {
    explicit ChipWindow(AuthCoordinator& auth) {
        window.resize(560, 120);
        window.setCentralWidget(new QWidget(&window));
        chip = new AccountChipView(auth, &window);
        window.statusBar()->addPermanentWidget(chip);
        window.show();
    }
    QMainWindow window;
    AccountChipView* chip = nullptr;
};

QStringList visibleParts(const AccountChipView& chip) {
    QStringList parts;
    if (chip.busyIndicator()->isVisible()) {
        parts << QStringLiteral("busy");
    }
    for (QWidget* widget :
         std::initializer_list<QWidget*>{chip.signingInLabel(), chip.signInButton(),
                                         chip.manualTokenButton(), chip.accountButton()}) {
        if (widget->isVisible()) {
            parts << (qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                                    : qobject_cast<QToolButton*>(widget)->text());
        }
    }
    return parts;
}

}  // namespace

class AccountChipViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    void init() { m_env->reset(); }

    void shortAccountName_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        QTest::newRow("address") << "writer@example.com"
                                 << "writer";
        QTest::newRow("leading at") << "@@team@example.com"
                                    << "team";
        QTest::newRow("only at signs") << "@@@"
                                       << "Account";
        QTest::newRow("no address") << QString() << "Account";
    }

    void shortAccountName() {
        QFETCH(QString, email);
        QFETCH(QString, name);
        QCOMPARE(AccountChipView::shortAccountName(email.isNull() ? std::nullopt
                                                                  : std::optional<QString>(email)),
                 name);
    }

    // Signed out, the chip offers "Sign in"; clicking it runs the browser sign-in, the chip shows
    // its progress and then the account; the menu's "Sign Out" signs out again.
    void signInAndOutFromTheChip() {
        AccountFixture fixture(*m_env);
        ChipWindow shown(fixture.auth);
        QCOMPARE(visibleParts(*shown.chip), QStringList{"Sign in"});  // loading looks signed out
        fixture.start();
        QCOMPARE(visibleParts(*shown.chip), QStringList{"Sign in"});
        const QImage signedOut = render(&shown.window, QStringLiteral("chip-signed-out"));

        fixture.browser.setPostsCallback(false);
        QTest::mouseClick(shown.chip->signInButton(), Qt::LeftButton);
        QCOMPARE(fixture.auth.state(), AuthState::authFlowStarted());
        QCOMPARE(visibleParts(*shown.chip),
                 (QStringList{"busy", "Signing in…", "Enter token manually…"}));
        const QImage signingIn = render(&shown.window, QStringLiteral("chip-signing-in"));
        QVERIFY(inkPixels(signingIn) > inkPixels(signedOut));

        fixture.auth.cancelSignIn();
        fixture.browser.setPostsCallback(true);
        QTest::mouseClick(shown.chip->signInButton(), Qt::LeftButton);
        QTRY_VERIFY(fixture.auth.state().isSignedIn());
        QCOMPARE(visibleParts(*shown.chip), QStringList{"writer"});
        render(&shown.window, QStringLiteral("chip-signed-in"));
        QMenu* menu = shown.chip->accountButton()->menu();
        QCOMPARE(menu->actions().size(), 3);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("writer@example.com"));
        QVERIFY(!menu->actions().at(0)->isEnabled());
        QVERIFY(menu->actions().at(1)->isSeparator());

        QVERIFY(chooseFromMenu(menu, QStringLiteral("Sign Out")));
        QTRY_COMPARE(fixture.auth.state(), AuthState::signedOut());
        QCOMPARE(visibleParts(*shown.chip), QStringList{"Sign in"});
        QCOMPARE(m_env->keychain->itemCount(), std::size_t(0));
    }

    // In the error state the chip offers both ways in and shows no message.
    void errorState() {
        AccountFixture fixture(*m_env);
        ChipWindow shown(fixture.auth);
        fixture.start();
        fixture.auth.submitManualToken(QStringLiteral("   "));
        QCOMPARE(visibleParts(*shown.chip), (QStringList{"Sign in", "Enter token manually…"}));
        const QImage image = render(&shown.window, QStringLiteral("chip-error"));
        QVERIFY(inkPixels(image) > 0);
        QTest::mouseClick(shown.chip->manualTokenButton(), Qt::LeftButton);
        QVERIFY(shown.chip->isManualTokenSheetVisible());
        QTRY_VERIFY(shown.chip->manualTokenSheet()->isVisible());
        QCOMPARE(shown.chip->manualTokenSheet()->windowModality(), Qt::WindowModal);
        QCOMPARE(shown.chip->manualTokenSheet()->parentWidget(), &shown.window);
        shown.chip->manualTokenSheet()->reject();
        QTRY_VERIFY(!shown.chip->isManualTokenSheetVisible());
    }

    // A signed-in user without an address is "Account", with only a separator and "Sign Out".
    void userWithoutAddress() {
        QVERIFY(m_env->signIn({QStringLiteral("uid-no-mail"), std::nullopt, true}));
        AccountFixture fixture(*m_env);
        ChipWindow shown(fixture.auth);
        fixture.start();
        QCOMPARE(visibleParts(*shown.chip), QStringList{"Account"});
        const QList<QAction*> actions = shown.chip->accountButton()->menu()->actions();
        QCOMPARE(actions.size(), 2);
        QVERIFY(actions.at(0)->isSeparator());
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Sign Out"));
    }

    // The account menu's request opens a sheet in every window's chip, one each (asked twice).
    void requestPresentsASheetPerChip() {
        AccountFixture fixture(*m_env);
        fixture.start();
        ChipWindow first(fixture.auth);
        ChipWindow second(fixture.auth);
        AccountMenu menu(fixture.auth);
        for (int times = 0; times < 2; ++times) {
            QAction* entry = menu.entry(QStringLiteral("Enter Sign-In Token…"));
            QVERIFY(entry != nullptr);
            entry->trigger();
        }
        QVERIFY(first.chip->isManualTokenSheetVisible());
        QVERIFY(second.chip->isManualTokenSheetVisible());
        QCOMPARE(first.window.findChildren<ManualTokenEntryView*>().size(), 1);
        QCOMPARE(second.window.findChildren<ManualTokenEntryView*>().size(), 1);
        QCOMPARE(first.chip->manualTokenSheet()->parentWidget(), &first.window);
    }
};

VIVEVOD_REGISTER_TEST(AccountChipViewTest);
#include "AccountChipViewTest.moc"
