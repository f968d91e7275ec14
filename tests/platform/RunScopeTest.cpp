#include "platform/RunScope.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

using namespace vivevod;

namespace {

// What a run did, seen from outside: how far it got, and whether its frame is gone (the token, a
// local of the run, is destroyed with the frame).
struct Trace {
    int turns = 0;
    std::optional<std::optional<int>> settled;
    bool frameGone = false;
};

struct Token {
    Trace* trace;
    ~Token() { trace->frameGone = true; }
};

QCoro::Task<void> turningRun(RunScope& scope, Trace* trace, int turns) {
    const Token token{trace};
    for (int i = 0; i < turns; ++i) {
        co_await scope.nextTurn();
        ++trace->turns;
    }
}

QCoro::Task<void> sleepingRun(RunScope& scope, Trace* trace, std::chrono::milliseconds delay) {
    const Token token{trace};
    co_await scope.sleep(delay);
    ++trace->turns;
}

QCoro::Task<void> settlingRun(RunScope& scope, Trace* trace, QCoro::Task<int> work) {
    const Token token{trace};
    trace->settled = co_await scope.settle(std::move(work));
}

// Outside work the test lets finish: a coroutine waiting on it resumes when the test opens it.
// Awaited through an awaiter that points at it, as OneShot is: under g++ 12 a gate awaited as
// itself was never the one the work waited on.
struct Gate {
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiting = handle; }
        int await_resume() const noexcept { return gate->value; }
    };
    std::coroutine_handle<> waiting;
    int value = 0;
    Awaiter wait() { return Awaiter{this}; }
    void open(int with) {
        value = with;
        std::exchange(waiting, {}).resume();
    }
};

QCoro::Task<int> gatedWork(Gate& gate, Trace* trace) {
    const Token token{trace};
    co_return co_await gate.wait();
}

QCoro::Task<int> immediateWork() {
    co_return 7;
}

QCoro::Task<void> gatedVoidWork(Gate& gate, Trace* trace) {
    const Token token{trace};
    co_await gate.wait();
}

QCoro::Task<void> settlingVoidRun(RunScope& scope, Trace* trace, QCoro::Task<void> work) {
    const Token token{trace};
    const RunScope::Settled<void> settled = co_await scope.settle(std::move(work));
    trace->turns = settled ? 1 : -1;
}

}  // namespace

class RunScopeTest : public QObject {
    Q_OBJECT

  private slots:
    // A turn comes from the event loop, after the code that started the run has returned.
    void nextTurnWaitsForTheEventLoop() {
        RunScope scope;
        Trace trace;
        turningRun(scope, &trace, 2);
        QCOMPARE(trace.turns, 0);
        QTRY_COMPARE(trace.turns, 2);
        QVERIFY(trace.frameGone);
    }

    // A sleep resumes the run from the event loop once its time has passed.
    void sleepWaitsForItsTime() {
        RunScope scope;
        Trace trace;
        sleepingRun(scope, &trace, std::chrono::milliseconds(20));
        QCOMPARE(trace.turns, 0);
        QTRY_COMPARE(trace.turns, 1);
        QVERIFY(trace.frameGone);
    }

    // Ending the scope resumes a waiting run at once and every later turn returns at once: the
    // run reaches its end and its frame is destroyed with no turn of the event loop, and nothing
    // queued for it runs afterwards.
    void endFinishesWaitingRuns() {
        Trace first;
        Trace second;
        Trace sleeper;
        {
            RunScope scope;
            turningRun(scope, &first, 3);
            turningRun(scope, &second, 1);
            sleepingRun(scope, &sleeper, std::chrono::hours(1));
            scope.end();
            QVERIFY(scope.isEnded());
            QCOMPARE(first.turns, 3);
            QCOMPARE(second.turns, 1);
            QCOMPARE(sleeper.turns, 1);
            QVERIFY(first.frameGone && second.frameGone && sleeper.frameGone);
        }
        Trace late;
        {
            RunScope scope;
            turningRun(scope, &late, 1);
        }  // the destructor ends the scope
        QVERIFY(late.frameGone);
        QCoreApplication::processEvents();
        QCOMPARE(late.turns, 1);
    }

    // settle() gives the work's result when the work ends first, nothing when the scope ends
    // first; the run's frame is gone either way, and work left behind goes on to its own end.
    void settleEndsWithWorkOrScope() {
        {
            RunScope scope;
            Trace run;
            settlingRun(scope, &run, immediateWork());
            QCOMPARE(run.settled, std::optional<std::optional<int>>(std::optional<int>(7)));
            QVERIFY(run.frameGone);
        }
        Gate gate;
        Trace work;
        Trace run;
        {
            RunScope scope;
            settlingRun(scope, &run, gatedWork(gate, &work));
            QVERIFY(!run.settled);
            gate.open(3);
            QCOMPARE(run.settled, std::optional<std::optional<int>>(std::optional<int>(3)));
            QVERIFY(run.frameGone && work.frameGone);
        }
        work = {};
        run = {};
        {
            RunScope scope;
            settlingRun(scope, &run, gatedWork(gate, &work));
        }
        QCOMPARE(run.settled, std::optional<std::optional<int>>(std::optional<int>()));
        QVERIFY(run.frameGone);
        QVERIFY(!work.frameGone);
        gate.open(4);
        QVERIFY(work.frameGone);
    }

    // A wait leaves the scope once it resumes, whichever way it ends: an owner that settles or
    // sleeps again and again for its whole life (a chip refreshing, a pass every 30 s) keeps
    // only the waits still going.
    void waitsLeaveTheScopeOnceTheyResume() {
        RunScope scope;
        Gate held;
        Trace holder;
        Trace holderWork;
        settlingRun(scope, &holder, gatedWork(held, &holderWork));
        QCOMPARE(scope.waitingRuns(), std::size_t(1));
        for (int round = 0; round < 50; ++round) {
            Gate gate;
            Trace work;
            Trace run;
            settlingRun(scope, &run, gatedWork(gate, &work));
            QCOMPARE(scope.waitingRuns(), std::size_t(2));
            gate.open(round);
            QCOMPARE(run.settled, std::optional<std::optional<int>>(std::optional<int>(round)));
            QCOMPARE(scope.waitingRuns(), std::size_t(1));

            Trace voidWork;
            Trace voidRun;
            settlingVoidRun(scope, &voidRun, gatedVoidWork(gate, &voidWork));
            gate.open(0);
            QCOMPARE(voidRun.turns, 1);
            QCOMPARE(scope.waitingRuns(), std::size_t(1));
        }
        Trace sleeper;
        sleepingRun(scope, &sleeper, std::chrono::milliseconds(1));
        QCOMPARE(scope.waitingRuns(), std::size_t(2));
        QTRY_COMPARE(sleeper.turns, 1);
        QCOMPARE(scope.waitingRuns(), std::size_t(1));
        // The wait still going is the one the scope's end resumes.
        scope.end();
        QCOMPARE(scope.waitingRuns(), std::size_t(0));
        QCOMPARE(holder.settled, std::optional<std::optional<int>>(std::optional<int>()));
        QVERIFY(holder.frameGone);
        held.open(1);
        QVERIFY(holderWork.frameGone);
    }

    // Work with no result settles the same way: it says whether the work ended before the scope.
    void settleWorkWithNoResult() {
        Gate gate;
        Trace work;
        Trace run;
        {
            RunScope scope;
            settlingVoidRun(scope, &run, gatedVoidWork(gate, &work));
            QCOMPARE(run.turns, 0);
            gate.open(0);
            QCOMPARE(run.turns, 1);
            QVERIFY(run.frameGone && work.frameGone);
        }
        work = {};
        run = {};
        {
            RunScope scope;
            settlingVoidRun(scope, &run, gatedVoidWork(gate, &work));
        }
        QCOMPARE(run.turns, -1);
        QVERIFY(run.frameGone);
        QVERIFY(!work.frameGone);
        gate.open(0);
        QVERIFY(work.frameGone);
    }
};

VIVEVOD_REGISTER_TEST(RunScopeTest);
#include "RunScopeTest.moc"
