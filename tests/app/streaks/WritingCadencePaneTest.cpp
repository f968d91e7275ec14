/*
 * Drives a real WritingCadencePane on screen against the fake streak service, from the load
 * through clicks on the day chips to the save. Tests that need an account first put a state into
 * the fake and sign in, then build a store and a pane over it, since the store learns the account
 * through signedInUid. Loads and saves finish on the event loop, so their results are awaited with
 * the QTRY macros, while the effect of a chip click is compared at once. One environment serves
 * all the tests and is reset before each.
 */
#include "StreaksTestSupport.h"
#include "streaks/StreakStateStore.h"
#include "streaks/WritingCadencePane.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

class WritingCadencePaneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

    static QString labelText(QWidget& pane, const char* name) {
        auto* label = pane.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // The days as the writer sees them: a rebuilt pane's widgets are shown a turn of the event
    // loop after they are made, and a click on one not shown yet goes nowhere.
    static bool daysShown(WritingCadencePane& pane) {
        // chip(0) is null while the pane has no days to show, as when signed out, so the pointer
        // is tested before its visibility.
        return pane.chip(0) != nullptr && pane.chip(0)->isVisible() && pane.saveButton() &&
               pane.saveButton()->isVisible();
    }

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    void cleanupTestCase() { m_env.reset(); }
    void init() { m_env->reset(); }

    void signedOutAsksToSignIn() {
        StreakStateStore store(signedInUid);
        WritingCadencePane pane(store);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QVERIFY(!pane.chip(0));
        bool found = false;
        for (QLabel* label : pane.findChildren<QLabel*>()) {
            found |= label->text() == QLatin1String("Sign in to choose your writing days.");
        }
        QVERIFY(found);
    }

    // The first visit shows every day chosen; the writer leaves out the weekend with real clicks,
    // sets the days, and the service's answer is shown.
    void choosingAndSavingDays() {
        // The state has no scheduleDays: that is the first visit, where all seven chips start
        // checked and the button reads "Set my days" instead of "Save".
        JSONObject state;
        state[QStringLiteral("currentStreak")] = JSONValue(std::int64_t(1));
        state[QStringLiteral("freezeCredits")] = JSONValue(std::int64_t(0));
        state[QStringLiteral("perfectStreakSince")] = JSONValue(QStringLiteral("2025-03-04"));
        // Not a date on purpose: the earnback sentence must show such a value as it came, "write
        // by someday and".
        state[QStringLiteral("earnbackEligibleUntil")] = JSONValue(QStringLiteral("someday"));
        m_env->production.setStreakState(QStringLiteral("pane"), state);
        QVERIFY(m_env->signIn({QStringLiteral("pane"), std::nullopt}));
        StreakStateStore store(signedInUid);
        WritingCadencePane pane(store);
        pane.resize(520, 460);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_VERIFY(daysShown(pane));
        for (int day = 0; day < 7; ++day) {
            QVERIFY(pane.chip(day)->isChecked());
        }
        QCOMPARE(pane.summaryText(),
                 QStringLiteral("Every day counts. Miss one and you'll need a freeze to keep the "
                                "run alive."));
        QCOMPARE(pane.saveButton()->text(), QStringLiteral("Set my days"));
        QVERIFY(pane.saveButton()->isEnabled());
        QCOMPARE(pane.noteText(), QString());
        QCOMPARE(labelText(pane, "currentStreak"), QStringLiteral("1 day"));
        QCOMPARE(labelText(pane, "freezes"), QStringLiteral("None right now"));
        // The expected text comes from the pane's own formatter, so the check holds in whatever
        // locale the test runs.
        QCOMPARE(labelText(pane, "perfectSince"), WritingCadencePane::formattedDay("2025-03-04"));
        QVERIFY(labelText(pane, "earnback").contains(QStringLiteral("write by someday and")));

        // Chips count from Sunday as 0 to Saturday as 6. Leaving out chip 0 takes the summary from
        // seven days to 6, and chip 6 takes it to 5, with the free days listed in week order.
        QTest::mouseClick(pane.chip(0), Qt::LeftButton);
        QCOMPARE(pane.summaryText(), QStringLiteral("Writing 6 days a week. Sun is yours."));
        QTest::mouseClick(pane.chip(6), Qt::LeftButton);
        QCOMPARE(pane.summaryText(), QStringLiteral("Writing 5 days a week. Sun, Sat are yours."));
        pane.grab().save(QDir::temp().filePath("vivevod-writing-pane.png"));
        QTest::mouseClick(pane.saveButton(), Qt::LeftButton);
        QTRY_COMPARE(pane.noteText(), QStringLiteral("Saved."));
        const JSONObject saved = m_env->production.streakState(QStringLiteral("pane"));
        // Read back from the fake service and not from the pane: seven days less Sunday and
        // Saturday is a goal of 5.
        QCOMPARE(*saved.at(QStringLiteral("goalDaysPerWeek")).asInt(), 5);
        QCOMPARE(pane.saveButton()->text(), QStringLiteral("Save"));
        QVERIFY(!pane.saveButton()->isEnabled());

        // Unchecking Wednesday and checking it again brings back the saved days, and the note and
        // the button follow. Unsaved changes therefore means a difference from what was saved, not
        // that a chip was touched.
        QTest::mouseClick(pane.chip(3), Qt::LeftButton);
        QCOMPARE(pane.noteText(), QStringLiteral("Unsaved changes"));
        QVERIFY(pane.saveButton()->isEnabled());
        QTest::mouseClick(pane.chip(3), Qt::LeftButton);
        QCOMPARE(pane.noteText(), QString());
        QVERIFY(!pane.saveButton()->isEnabled());
    }

    // A load and a save under way each show the small spinner, and nothing else stands for them:
    // no bar, no note.
    void spinnersWhileLoadingAndSaving() {
        m_env->production.setStreakState(QStringLiteral("slow"), JSONObject{});
        QVERIFY(m_env->signIn({QStringLiteral("slow"), std::nullopt}));
        FakeBackendService::Fault slow;
        // Long enough for the spinner to be seen before the answer comes, and well inside the 5000
        // ms that the later waits allow.
        slow.delay = std::chrono::milliseconds(700);
        m_env->production.setFault(QStringLiteral("/v1/me/streaks"), slow, {{}, 1});
        StreakStateStore store(signedInUid);
        WritingCadencePane pane(store);
        pane.resize(520, 460);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_VERIFY(pane.findChild<QWidget*>(QStringLiteral("loadingSpinner")));
        QVERIFY(pane.findChild<QWidget*>(QStringLiteral("loadingSpinner"))->isVisible());
        QVERIFY(!pane.findChild<QProgressBar*>());
        QTRY_VERIFY_WITH_TIMEOUT(daysShown(pane), 5000);
        // The two spinners live differently: the loading one is gone from the widget tree once the
        // days are shown, while the saving one is there already, hidden until a save starts.
        QVERIFY(!pane.findChild<QWidget*>(QStringLiteral("loadingSpinner")));
        auto* saving = pane.findChild<QWidget*>(QStringLiteral("savingSpinner"));
        QVERIFY(saving && !saving->isVisible());

        // Set again before the click, so that the save is held up as the load was.
        m_env->production.setFault(QStringLiteral("/v1/me/streaks"), slow, {{}, 1});
        QTest::mouseClick(pane.chip(1), Qt::LeftButton);
        QTest::mouseClick(pane.saveButton(), Qt::LeftButton);
        QTRY_VERIFY(pane.findChild<QWidget*>(QStringLiteral("savingSpinner"))->isVisible());
        QCOMPARE(pane.noteText(), QString());
        // The chips are disabled during the save, so the chosen days can't change under a request
        // already sent.
        QVERIFY(!pane.chip(2)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(pane.noteText(), QStringLiteral("Saved."), 5000);
        QVERIFY(!pane.findChild<QWidget*>(QStringLiteral("savingSpinner"))->isVisible());
    }

    // Clicking the only chosen day changes nothing: the selection never becomes empty. With
    // scheduleDays holding just 2, Tuesday, the summary still counts 1 day and names the other six
    // as free.
    void theLastDayStays() {
        JSONObject state;
        state[QStringLiteral("scheduleDays")] =
            JSONValue(JSONValue::Array{JSONValue(std::int64_t(2))});
        m_env->production.setStreakState(QStringLiteral("one"), state);
        QVERIFY(m_env->signIn({QStringLiteral("one"), std::nullopt}));
        StreakStateStore store(signedInUid);
        WritingCadencePane pane(store);
        pane.show();
        QTRY_VERIFY(daysShown(pane));
        QTest::mouseClick(pane.chip(2), Qt::LeftButton);
        QCOMPARE(pane.selectedDays(), std::vector<int>{2});
        QCOMPARE(pane.summaryText(),
                 QStringLiteral("Writing 1 day a week. Sun, Mon, Wed, Thu, Fri, Sat are yours."));
    }

    // Text not in the full yyyy-MM-dd form comes back unchanged, even "2025-3-4" with its single
    // digits. A real date is shown with its day and year but without the weekday; 2025-03-04 was a
    // Tuesday.
    void formattedDays() {
        QCOMPARE(WritingCadencePane::formattedDay("2025-3-4"), QStringLiteral("2025-3-4"));
        QCOMPARE(WritingCadencePane::formattedDay("yesterday"), QStringLiteral("yesterday"));
        const QString shown = WritingCadencePane::formattedDay("2025-03-04");
        QVERIFY(shown.contains(QStringLiteral("4")));
        QVERIFY(shown.contains(QStringLiteral("2025")));
        QVERIFY(!shown.contains(QStringLiteral("Tuesday")));
    }
};

VIVEVOD_REGISTER_TEST(WritingCadencePaneTest);
#include "WritingCadencePaneTest.moc"
