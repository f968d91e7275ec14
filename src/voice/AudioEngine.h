#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <optional>
#include <utility>

namespace vivevod {

// How the playing of one clip ended.
struct ClipOutcome {
    enum class Kind {
        played,       // the clip played to its end
        interrupted,  // stopped, or replaced by another clip
        failed,       // the clip started but could not be played through (decoding, output)
        unreadable,   // the clip file could not be opened
    };
    Kind kind = Kind::played;
    QString detail;  // a readable reason for `failed` and `unreadable`

    friend bool operator==(const ClipOutcome&, const ClipOutcome&) = default;
};

// Plays table-read clips one at a time. Every operation is called on the thread that owns the
// engine (the main thread). A pending play() and a pending wait() each end exactly once; stop()
// ends both (play as interrupted, wait with false), and so does destroying the engine.
class AudioEngine {
  public:
    virtual ~AudioEngine() = default;

    // Plays the clip at `path` to its end at `rate` (the pitch is kept). Starting a clip
    // interrupts the one before.
    virtual QCoro::Task<ClipOutcome> play(QString path, double rate) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    // Sleeps; true unless stop() came first (or came since the last play()).
    virtual QCoro::Task<bool> wait(double seconds) = 0;
    // The position in the loaded clip, in seconds; nothing without a clip.
    virtual std::optional<double> currentTime() const = 0;
    virtual void setRate(double rate) = 0;
    // For the clip playing and every later clip; 0...1.
    virtual void setVolume(double volume) = 0;
};

// A one-shot hand-over point between an engine and the coroutine waiting on it: the waiter
// suspends with `co_await slot.wait()` and whoever completes it calls complete(value) once.
// Completing a slot nobody waits on does nothing.
template <typename T>
class OneShot {
  public:
    struct Awaiter {
        OneShot* slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { slot->m_handle = handle; }
        T await_resume() noexcept { return std::move(*slot->m_value); }
    };

    Awaiter wait() {
        m_value.reset();
        return Awaiter{this};
    }
    bool isPending() const { return bool(m_handle); }
    void complete(T value) {
        if (auto handle = std::exchange(m_handle, {})) {
            m_value = std::move(value);
            handle.resume();
        }
    }

  private:
    std::coroutine_handle<> m_handle;
    std::optional<T> m_value;
};

}  // namespace vivevod
