#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vivevod {

// The runs of one object: the coroutines it starts and never awaits (a table read's generation,
// a player's playing, an index's scheduled pass), each holding the object by a plain pointer.
//
// The rule every run keeps: it never outlives its owner, and its frame is always destroyed. QCoro
// destroys the frame of a coroutine nobody awaits only when the coroutine returns, and a suspended
// frame cannot be destroyed from outside (what it awaits would later resume freed memory), so an
// owner ends its runs rather than dropping them:
//  - a run waits only on its scope (nextTurn(), sleep(), settle()), on a coroutine of its own
//    that keeps this rule, or on an awaitable its owner ends in its destructor (an audio engine's
//    stop(), a OneShot it completes); never directly on a timer, a signal or outside work, which
//    may not come back once the owner is gone or the event loop has stopped;
//  - the owner's destructor calls end() before it takes anything down: every run waiting on the
//    scope is resumed there and then, and every later wait on the scope returns at once;
//  - after each co_await a run checks isEnded() (or a flag its owner sets in the same
//    destructor) before it touches its owner, and returns when the owner is going.
// A scope still alive when the application object goes (an owner that lives as long as the
// process) ends then: its event loop will not turn again. So every run has returned, and its
// frame is gone, by the end of its owner's destructor or of the application, whichever is first.
//
// GUI thread only: scopes are made, waited on, ended and destroyed there.
class RunScope {
  public:
    RunScope();
    // Ends the scope, for an owner that has not.
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    bool isEnded() const { return m_ended; }
    // Resumes every run waiting on the scope, in the order they began to wait.
    void end();
    // The runs waiting on the scope now: a wait leaves the scope when it resumes, so an owner
    // that waits again and again keeps no trace of the waits that are over.
    std::size_t waitingRuns() const { return m_waiting.size(); }

  private:
    struct Wait {
        std::coroutine_handle<> handle;  // null once resumed
        RunScope* scope = nullptr;       // the scope it waits on; used only while `handle` is set
    };

  public:
    struct SleepAwaiter {
        RunScope* scope;
        std::chrono::milliseconds delay;
        bool await_ready() const noexcept { return scope->m_ended; }
        void await_suspend(std::coroutine_handle<> handle) { scope->sleepFor(delay, handle); }
        void await_resume() const noexcept {}
    };
    // Resumes the run once `delay` has passed on the event loop, or at end(), whichever comes
    // first.
    SleepAwaiter sleep(std::chrono::milliseconds delay) { return SleepAwaiter{this, delay}; }
    // Resumes the run on the event loop's next turn (after the command that started it has
    // returned), or at end().
    SleepAwaiter nextTurn() { return sleep(std::chrono::milliseconds(0)); }

    // What settle() gives for work of type T: the value, or nothing; for work that gives no value,
    // whether it ended (std::monostate) or the scope ended first (nothing).
    template <typename T>
    using Settled = std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>>;

    template <typename T>
    struct SettleAwaiter {
        RunScope* scope;
        QCoro::Task<T> work;
        std::shared_ptr<Settled<T>> value = std::make_shared<Settled<T>>();
        std::shared_ptr<Wait> wait = std::make_shared<Wait>();

        bool await_ready() const noexcept { return scope->m_ended; }
        bool await_suspend(std::coroutine_handle<> handle) {
            relay(std::move(work), value, wait);
            if (value->has_value()) {
                return false;  // the work was done at once
            }
            wait->handle = handle;
            wait->scope = scope;
            scope->m_waiting.push_back(wait);
            return true;
        }
        Settled<T> await_resume() { return std::move(*value); }
    };
    // Awaits `work`, or the end of the scope, whichever comes first: the work's result (for work
    // with no result, a value that only says it ended), or nothing when the scope ended first (or
    // had ended). Keep the result in a named value before testing it, and keep conditionals out of
    // the operand: g++ 12 destroys the awaiter of `if (!co_await scope.settle(...))` twice, and
    // hangs on `co_await scope.settle(c ? a() : b())`. Work the scope leaves behind goes on to
    // its own end; it must hold what it needs and never use the owner.
    template <typename T>
    SettleAwaiter<T> settle(QCoro::Task<T> work) {
        return SettleAwaiter<T>{this, std::move(work)};
    }

  private:
    template <typename T>
    static QCoro::Task<void> relay(QCoro::Task<T> work, std::shared_ptr<Settled<T>> value,
                                   std::shared_ptr<Wait> wait) {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            *value = std::monostate{};
        } else {
            *value = co_await std::move(work);
        }
        // A wait still holding its run is in its scope's list, and the scope is alive: end(), which
        // every scope runs before it goes, takes every run out of its waits.
        if (const std::coroutine_handle<> handle = std::exchange(wait->handle, {})) {
            std::erase(wait->scope->m_waiting, wait);
            handle.resume();
        }
    }

    void sleepFor(std::chrono::milliseconds delay, std::coroutine_handle<> handle);
    static void endAll();

    bool m_ended = false;
    std::vector<std::shared_ptr<Wait>> m_waiting;
    // Receives the timers; one still pending when the scope goes is dropped with it.
    QObject m_context;
};

}  // namespace vivevod
