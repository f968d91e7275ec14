/*
 * Drives a session state machine with a hand-set clock and checks how keystrokes, ticks, sleep and
 * quit open, split and close writing sessions. Rig owns both the clock and the machine; a test
 * moves the clock, sends an event, then reads the open session through current() or the finished
 * ones through drainEndedSessions(). Clock times are in seconds, while the active and idle totals
 * are in milliseconds. Draining empties the list, so a test must keep what a drain returned if it
 * wants to look at it again.
 */
#include "WritingSessionStateMachine.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

using Reason = WritingSessionStateMachine::EndReason;

struct Rig {
    double now = 1000;
    // Up to 60 seconds after a keystroke count as active, and a gap of more than 300 seconds ends
    // the session. The lambda holds this, so a Rig must stay where it was built: a copy would
    // still read the first one's clock.
    WritingSessionStateMachine machine{60, 300, [this] { return now; }};
    void key(double at, const QString& script = QStringLiteral("A"), std::int64_t words = 10,
             std::optional<QString> title = QStringLiteral("Title")) {
        now = at;
        machine.recordKeystroke(script, title, words);
    }
    void tickEvery5(double from, double to) {
        // Both ends are included: 1005 to 1060 makes 12 ticks, and now stays at 1060.
        for (double t = from; t <= to; t += 5) {
            now = t;
            machine.tick();
        }
    }
};

}  // namespace

class WritingSessionStateMachineTest : public QObject {
    Q_OBJECT
  private slots:
    void firstKeystrokeOpensASession() {
        Rig rig;
        rig.key(1000, QStringLiteral("A"), 42);
        const auto s = rig.machine.current();
        QVERIFY(s);
        QCOMPARE(s->startTime, 1000.0);
        QCOMPARE(s->lastKeystroke, 1000.0);
        QCOMPARE(s->lastAccrualTick, 1000.0);
        QCOMPARE(s->wordCountStart, std::optional<std::int64_t>(42));
        QCOMPARE(s->wordCountEnd, std::optional<std::int64_t>(42));
        // 36 characters is the length of a UUID written with hyphens and without braces.
        QCOMPARE(s->sessionId.size(), 36);
        QCOMPARE(s->sessionId, s->sessionId.toUpper());
    }

    // The split of active and idle time does not depend on how often the machine is ticked.
    void accountingIsTheSameWithOrWithoutTicks() {
        Rig plain;
        plain.key(1000);
        plain.key(1061);
        Rig ticked;
        ticked.key(1000);
        ticked.tickEvery5(1005, 1060);
        ticked.key(1061);
        for (Rig* rig : {&plain, &ticked}) {
            // The gap is 61 seconds: 60 active and the last one idle, whether booked in one go or
            // in steps of 5.
            QCOMPARE(rig->machine.current()->activeTimeMs, 60000);
            QCOMPARE(rig->machine.current()->idleTimeMs, 1000);
        }
    }

    void timeoutEndsAtTheLastKeystrokePlusTheTimeout() {
        Rig rig;
        rig.key(0);
        rig.key(30);
        rig.tickEvery5(35, 335);
        const auto ended = rig.machine.drainEndedSessions();
        QCOMPARE(ended.size(), std::size_t(1));
        QCOMPARE(ended[0].reason, Reason::timeout);
        // The last keystroke at 30 plus 300 gives 330, although the ticks run on to 335. Active
        // time is the 30 seconds between the keys plus 60 after the second one; the remaining 240
        // are idle.
        QCOMPARE(ended[0].endTime, 330.0);
        QCOMPARE(ended[0].session.activeTimeMs, 90000);
        QCOMPARE(ended[0].session.idleTimeMs, 240000);
        QCOMPARE(ended[0].durationMs(), 330000);
        QVERIFY(rig.machine.drainEndedSessions().empty());
    }

    void timeoutBoundary() {
        Rig rig;
        rig.key(0);
        // A gap of exactly 300 seconds keeps the session open.
        rig.key(300);
        QVERIFY(rig.machine.drainEndedSessions().empty());
        rig.key(601, QStringLiteral("B"));  // later than the timeout and another script
        const auto ended = rig.machine.drainEndedSessions();
        QCOMPARE(ended.size(), std::size_t(1));
        QCOMPARE(ended[0].reason, Reason::timeout);
        // The timeout is settled before the script change, so the old session ends at 300 + 300
        // and the second up to 601 belongs to neither session.
        QCOMPARE(ended[0].endTime, 600.0);
        QCOMPARE(rig.machine.current()->startTime, 601.0);
        QCOMPARE(rig.machine.current()->scriptId, std::optional<QString>(QStringLiteral("B")));
    }

    void scriptChangeAndTitles() {
        Rig rig;
        rig.key(0, QStringLiteral("A"), 5, QStringLiteral("One"));
        // A keystroke without a title keeps the title already known.
        rig.key(10, QStringLiteral("A"), 7, std::nullopt);
        QCOMPARE(rig.machine.current()->scriptTitle, std::optional<QString>(QStringLiteral("One")));
        rig.key(20, QStringLiteral("A"), 3, QStringLiteral("Two"));
        QCOMPARE(rig.machine.current()->scriptTitle, std::optional<QString>(QStringLiteral("Two")));
        rig.key(25, QStringLiteral("B"), 100, QStringLiteral("Other"));
        const auto ended = rig.machine.drainEndedSessions();
        QCOMPARE(ended.size(), std::size_t(1));
        QCOMPARE(ended[0].reason, Reason::scriptChange);
        // A script change ends the old session at the new key, 25, not at its own last key, 20.
        // The 100 words of B do not enter A's count.
        QCOMPARE(ended[0].endTime, 25.0);
        QCOMPARE(ended[0].wordsWritten(), std::optional<std::int64_t>(0));  // 3 - 5, never below 0
        QCOMPARE(rig.machine.current()->scriptTitle,
                 std::optional<QString>(QStringLiteral("Other")));
        QCOMPARE(rig.machine.current()->startTime, 25.0);
    }

    void sleepAndQuit() {
        Rig rig;
        rig.machine.systemDidSleep();
        QVERIFY(rig.machine.drainEndedSessions().empty());
        rig.key(0);
        rig.now = 500;  // quiet beyond the timeout, no tick: the extra time is idle
        rig.machine.systemDidSleep();
        auto ended = rig.machine.drainEndedSessions();
        QCOMPARE(ended[0].reason, Reason::sleep);
        QCOMPARE(ended[0].endTime, 500.0);
        // 60 seconds active and 440 idle make up the 500: sleep books the time up to now and does
        // not cut it at 300 as a timeout would.
        QCOMPARE(ended[0].session.activeTimeMs, 60000);
        QCOMPARE(ended[0].session.idleTimeMs, 440000);
        rig.key(600);
        rig.now = 610;
        rig.machine.willTerminate();
        ended = rig.machine.drainEndedSessions();
        QCOMPARE(ended[0].reason, Reason::quit);
        QVERIFY(!rig.machine.current());
    }

    void clockGoingBackSkipsAccounting() {
        Rig rig;
        rig.key(100);
        rig.now = 50;
        rig.machine.tick();
        QCOMPARE(rig.machine.current()->activeTimeMs, 0);
        // The mark stays at 100. Moved back to 50, it would let the time from 50 to 100 be counted
        // once the clock catches up.
        QCOMPARE(rig.machine.current()->lastAccrualTick, 100.0);
    }

    void endReasons() {
        QCOMPARE(WritingSessionStateMachine::endReasonFromRawValue("scriptChange"),
                 std::optional(Reason::scriptChange));
        // Raw values match by exact case, so the capital T is refused.
        QVERIFY(!WritingSessionStateMachine::endReasonFromRawValue("Timeout"));
        QVERIFY(!WritingSessionStateMachine::endReasonFromRawValue("recovered"));
    }
};

VIVEVOD_REGISTER_TEST(WritingSessionStateMachineTest);
#include "WritingSessionStateMachineTest.moc"
