/*
 * Exercises the sheet for pasting a sign-in token, on its own and as opened from the account chip.
 * Input goes through key events or the text field, and the outcome is read from the sheet, the
 * coordinator's state and the requests at the fake backend. The tests share one environment that
 * is reset before each of them, and each builds its own fixture and window. Where a test compares
 * the coordinator's state, it starts the fixture first, so that the state is signed out and no
 * longer loading.
 */
#include "AccountTestSupport.h"
#include "account/AccountChipView.h"
#include "account/ManualTokenEntryView.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

class ManualTokenEntryViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    void init() { m_env->reset(); }

    void layout() {
        AccountFixture fixture(*m_env);
        QWidget window;
        window.resize(600, 400);
        window.show();
        // The sheet is a local declared after its parent window, so it is destroyed first and
        // detaches itself. In the other order the window would try to delete an object on the
        // stack.
        ManualTokenEntryView sheet(fixture.auth, &window);
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.width(), 420);
        QVERIFY(sheet.tokenField()->height() >= 90);
        QVERIFY(sheet.tokenField()->toPlainText().isEmpty());
        // A screen reader names the field, not only the instruction above it.
        QCOMPARE(QAccessible::queryAccessibleInterface(sheet.tokenField())->text(QAccessible::Name),
                 QStringLiteral("Sign-in token"));
        QVERIFY(sheet.signInButton()->isDefault());
        QVERIFY(sheet.signInButton()->x() > sheet.cancelButton()->x());
        // With a width of 420, Cancel has to begin to the right of 210, and Sign In further right
        // still.
        QVERIFY(sheet.cancelButton()->x() > sheet.width() / 2);  // both at the trailing end
        QTest::keyClicks(sheet.tokenField(), QStringLiteral("eyJhbGciOiJSUzI1NiJ9.example"));
        render(&sheet, QStringLiteral("token-sheet"));
    }

    // White space only keeps "Sign In" off and Return inert; a token with white space around it
    // is handed over as typed, the coordinator trims it, and the writer ends up signed in.
    void signInWithAPastedToken() {
        AccountFixture fixture(*m_env);
        fixture.start();
        QWidget window;
        window.show();
        auto* sheet = new ManualTokenEntryView(fixture.auth, &window);
        // The sheet deletes itself on closing, so it has to come from the heap. The QPointer turns
        // null at that moment and lets the test see the deletion without touching a dead object.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<ManualTokenEntryView> guard(sheet);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));

        QTest::keyClicks(sheet->tokenField(), QStringLiteral("   "));
        // Shift+Return adds a line break, while plain Return submits. The field now holds three
        // spaces and a newline, which still counts as empty.
        QTest::keyClick(sheet->tokenField(), Qt::Key_Return, Qt::ShiftModifier);  // a line break
        QCOMPARE(sheet->tokenField()->toPlainText(), QStringLiteral("   \n"));
        QVERIFY(!sheet->signInButton()->isEnabled());
        QTest::keyClick(sheet->tokenField(), Qt::Key_Return);
        QVERIFY(sheet->isVisible());
        QCOMPARE(fixture.auth.state(), AuthState::signedOut());

        const QString token = m_env->production.mintCustomToken(
            {QStringLiteral("uid-pasted"), QStringLiteral("paste@example.com"), true});
        // The token lands after the white space typed before, so the field holds three spaces, a
        // newline, the token and another newline. Inserting the text keeps its final newline from
        // acting as a Return key.
        sheet->tokenField()->insertPlainText(token + QStringLiteral("\n"));
        QVERIFY(sheet->signInButton()->isEnabled());
        QTest::keyClick(sheet->tokenField(), Qt::Key_Return);
        // The sheet does not wait for the result: it is gone first, and the coordinator reaches
        // the signed-in state afterwards.
        QTRY_VERIFY(guard.isNull());  // closed at once
        QTRY_COMPARE(fixture.auth.state(), AuthState::signedIn(QStringLiteral("uid-pasted")));
    }

    // Escape closes without contacting the coordinator; the next sheet starts empty.
    void escapeCancels() {
        AccountFixture fixture(*m_env);
        fixture.start();
        QMainWindow window;
        window.show();
        auto* chip = new AccountChipView(fixture.auth, &window);
        // The window takes ownership of the chip here, so the test does not delete it.
        window.setCentralWidget(chip);
        chip->presentManualTokenSheet();
        ManualTokenEntryView* sheet = chip->manualTokenSheet();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTest::keyClicks(sheet->tokenField(), QStringLiteral("abc"));
        QTest::keyClick(sheet->tokenField(), Qt::Key_Escape);
        QTRY_VERIFY(!chip->isManualTokenSheetVisible());
        QCOMPARE(fixture.auth.state(), AuthState::signedOut());
        // Zero requests covers the whole test, the start of the coordinator included, so neither
        // the start nor the typed "abc" reached the backend.
        QCOMPARE(m_env->production.requests().size(), std::size_t(0));
        chip->presentManualTokenSheet();
        QVERIFY(chip->manualTokenSheet()->tokenField()->toPlainText().isEmpty());
    }
};

VIVEVOD_REGISTER_TEST(ManualTokenEntryViewTest);
#include "ManualTokenEntryViewTest.moc"
