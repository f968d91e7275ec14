/*
 * Drives the account chip inside a real main window and checks what a user would see in each
 * sign-in state. The widget tests build an AccountFixture on the shared environment, host chips in
 * ChipWindow objects, and move the state by clicking, by submitting a token or by signing a user
 * in beforehand. visibleParts() reduces a chip to a list of strings, so one comparison covers both
 * what is shown and what is hidden. The fixture is declared before the windows and so outlives
 * them, which matters because the chips are given its coordinator by reference.
 */
#include "AccountTestSupport.h"
#include "account/AccountChipView.h"
#include "account/AccountMenu.h"
#include "account/BusyIndicator.h"
#include "account/ManualTokenEntryView.h"
#include "support/TestRegistry.h"

#include <QAccessible>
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
    // Held by value while the chip is a plain pointer: the chip is a child widget of the window,
    // which deletes it, so nothing here may delete it too.
    QMainWindow window;
    AccountChipView* chip = nullptr;
};

// Lists the chip's visible parts by their text, with "busy" for the indicator. The order is that
// of the list below, not of the layout on screen. QWidget::isVisible() is false while an ancestor
// is hidden, so the window must have been shown first. A widget added to the list has to be a
// QLabel or a QToolButton, since the second cast is used unchecked.
QStringList visibleParts(const AccountChipView& chip) {
    QStringList parts;
    if (chip.busyIndicator()->isVisible()) {
        parts << QStringLiteral("busy");
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{
             chip.signingInLabel(), chip.cancelButton(), chip.problemLabel(), chip.signInButton(),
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
    // Qt Test runs this before each test function and each data row, so a user signed in by one
    // case does not carry over into the next.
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
        // Only a null QString becomes "no address"; an empty but non-null one would be passed on
        // as an address.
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

        // Without the browser's callback the flow stays open, so the signing-in state can be
        // examined for as long as the checks need.
        fixture.browser.setPostsCallback(false);
        QTest::mouseClick(shown.chip->signInButton(), Qt::LeftButton);
        // Compared without polling: the click itself must change the state and the chip, before
        // the event loop runs again.
        QCOMPARE(fixture.auth.state(), AuthState::authFlowStarted());
        QCOMPARE(visibleParts(*shown.chip),
                 (QStringList{"busy", "Signing in…", "Cancel", "Enter token manually…"}));
        const QImage signingIn = render(&shown.window, QStringLiteral("chip-signing-in"));
        // Four visible parts in place of one must leave more ink in the picture, which shows that
        // the new parts are really painted and not just flagged visible.
        QVERIFY(inkPixels(signingIn) > inkPixels(signedOut));

        // "Cancel" ends the wait for the browser.
        QTest::mouseClick(shown.chip->cancelButton(), Qt::LeftButton);
        QCOMPARE(fixture.auth.state(), AuthState::signedOut());
        // The state alone is not enough: the local server that waits for the browser must be gone
        // as well.
        QVERIFY(!fixture.auth.hasLoopbackServer());
        QCOMPARE(visibleParts(*shown.chip), QStringList{"Sign in"});
        fixture.browser.setPostsCallback(true);
        QTest::mouseClick(shown.chip->signInButton(), Qt::LeftButton);
        // The callback now arrives through the event loop, so the state is polled here rather than
        // compared at once.
        QTRY_VERIFY(fixture.auth.state().isSignedIn());
        QCOMPARE(visibleParts(*shown.chip), QStringList{"writer"});
        render(&shown.window, QStringLiteral("chip-signed-in"));
        QMenu* menu = shown.chip->accountButton()->menu();
        // The address as a disabled heading, a separator and "Sign Out".
        QCOMPARE(menu->actions().size(), 3);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("writer@example.com"));
        QVERIFY(!menu->actions().at(0)->isEnabled());
        QVERIFY(menu->actions().at(1)->isSeparator());

        QVERIFY(chooseFromMenu(menu, QStringLiteral("Sign Out")));
        QTRY_COMPARE(fixture.auth.state(), AuthState::signedOut());
        QCOMPARE(visibleParts(*shown.chip), QStringList{"Sign in"});
        // Signing out must also remove what was stored, or the session could outlast the change on
        // screen.
        QCOMPARE(m_env->keychain->itemCount(), std::size_t(0));
    }

    // A sign-in that cannot start says why in the chip within seconds, whole on hover and to a
    // screen reader, and offers both ways in again.
    void signInThatCannotStart_data() {
        QTest::addColumn<bool>("siteAnswers");
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<QString>("message");
        // Each row breaks one condition and leaves the other working, so the expected message
        // identifies the cause.
        QTest::newRow("service unreachable")
            << false << true << QString::fromUtf8(AuthCoordinator::unreachableMessage);
        QTest::newRow("no browser")
            << true << false << QString::fromUtf8(AuthCoordinator::noBrowserMessage);
    }

    void signInThatCannotStart() {
        QFETCH(bool, siteAnswers);
        QFETCH(bool, browserOpens);
        QFETCH(QString, message);
        AccountFixture fixture(*m_env);
        fixture.browser.setSiteAnswers(siteAnswers);
        if (!browserOpens) {
            // Returning false stands for a system that could not open the address.
            fixture.auth.setUrlOpener([](const QUrl&) { return false; });
        }
        ChipWindow shown(fixture.auth);
        fixture.start();
        QTest::mouseClick(shown.chip->signInButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.auth.state(), AuthState::error(message), 2000);
        QLabel* problem = shown.chip->problemLabel();
        QVERIFY(problem->isVisible());
        // Dropping the last character removes the ellipsis, and what remains must begin the full
        // message. A message short enough to be shown whole passes too, since it is still a prefix
        // of itself when one character is cut.
        QVERIFY(message.startsWith(problem->text().chopped(1)));  // cut to fit, with "…"
        QCOMPARE(problem->toolTip(), message);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(problem);
        QVERIFY(spoken != nullptr);
        QCOMPARE(spoken->text(QAccessible::Name), message);
        // The label's own text is used as the expected first part because where it is cut depends
        // on the space available; its content was checked above.
        QCOMPARE(visibleParts(*shown.chip),
                 (QStringList{problem->text(), "Sign in", "Enter token manually…"}));
        render(&shown.window, QStringLiteral("chip-cannot-start"));
    }

    // In the error state the chip says what went wrong and offers both ways in.
    void errorState() {
        AccountFixture fixture(*m_env);
        ChipWindow shown(fixture.auth);
        fixture.start();
        // A token of blanks counts as empty, which gives the error state without a browser or a
        // failed request. Unlike the messages above, this one is expected to appear uncut.
        fixture.auth.submitManualToken(QStringLiteral("   "));
        QCOMPARE(visibleParts(*shown.chip),
                 (QStringList{QString::fromUtf8(AuthCoordinator::emptyTokenMessage), "Sign in",
                              "Enter token manually…"}));
        const QImage image = render(&shown.window, QStringLiteral("chip-error"));
        QVERIFY(inkPixels(image) > 0);
        QTest::mouseClick(shown.chip->manualTokenButton(), Qt::LeftButton);
        // The chip reports the sheet at once, while the widget's own visibility is polled on the
        // next line.
        QVERIFY(shown.chip->isManualTokenSheetVisible());
        QTRY_VERIFY(shown.chip->manualTokenSheet()->isVisible());
        // Window modality together with the parent makes the sheet block its own document window
        // and leave unrelated windows usable.
        QCOMPARE(shown.chip->manualTokenSheet()->windowModality(), Qt::WindowModal);
        QCOMPARE(shown.chip->manualTokenSheet()->parentWidget(), &shown.window);
        shown.chip->manualTokenSheet()->reject();
        QTRY_VERIFY(!shown.chip->isManualTokenSheetVisible());
    }

    // A signed-in user without an address is "Account", with only a separator and "Sign Out".
    void userWithoutAddress() {
        // Done before the fixture exists, so start() finds a signed-in user and the test needs no
        // browser flow.
        QVERIFY(m_env->signIn({QStringLiteral("uid-no-mail"), std::nullopt, true}));
        AccountFixture fixture(*m_env);
        ChipWindow shown(fixture.auth);
        fixture.start();
        QCOMPARE(visibleParts(*shown.chip), QStringList{"Account"});
        const QList<QAction*> actions = shown.chip->accountButton()->menu()->actions();
        // Two actions instead of the usual three: without an address there is no heading line.
        QCOMPARE(actions.size(), 2);
        QVERIFY(actions.at(0)->isSeparator());
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Sign Out"));
    }

    // The account menu's request opens one sheet, over the active window's chip (asked twice).
    void requestPresentsOneSheetOverTheActiveWindow() {
        AccountFixture fixture(*m_env);
        fixture.start();
        ChipWindow first(fixture.auth);
        ChipWindow second(fixture.auth);
        second.window.activateWindow();
        // Both chips share one coordinator and the active window decides which of them answers, so
        // the test must wait until activation has really happened.
        QVERIFY(QTest::qWaitForWindowActive(&second.window));
        AccountMenu menu(fixture.auth);
        // The second pass asks while the sheet is already open; the count of one below shows that
        // it is not opened again.
        for (int times = 0; times < 2; ++times) {
            QAction* entry = menu.entry(QStringLiteral("Enter Sign-In Token…"));
            QVERIFY(entry != nullptr);
            entry->trigger();
        }
        QVERIFY(!first.chip->isManualTokenSheetVisible());
        QVERIFY(second.chip->isManualTokenSheetVisible());
        // Searching the whole window catches a stray sheet that the chip's own flag would not
        // reveal.
        QCOMPARE(first.window.findChildren<ManualTokenEntryView*>().size(), 0);
        QCOMPARE(second.window.findChildren<ManualTokenEntryView*>().size(), 1);
        QCOMPARE(second.chip->manualTokenSheet()->parentWidget(), &second.window);
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is defined in this source file
// and not in a header.
VIVEVOD_REGISTER_TEST(AccountChipViewTest);
#include "AccountChipViewTest.moc"
