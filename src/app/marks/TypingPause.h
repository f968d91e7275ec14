#pragma once

#include <QObject>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <utility>

namespace vivevod {

// Waits for a pause in typing: each input action restarts the wait and leaves its place, and
// `paused` runs once pauseMs have gone by without another. The marks that settle at a pause
// share this one length, so they land together.
//
// GUI thread only.
class TypingPause {
  public:
    static constexpr int pauseMs = 200;

    explicit TypingPause(std::function<void()> paused) : m_paused(std::move(paused)) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(pauseMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_paused(); });
    }
    TypingPause(const TypingPause&) = delete;
    TypingPause& operator=(const TypingPause&) = delete;

    // An input action at `location`.
    void typed(qsizetype location) {
        m_location = location;
        m_timer.start();
    }
    // Waits anew from now, keeping the last place.
    void restart() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    // Where the last input action was.
    qsizetype location() const { return m_location; }

  private:
    std::function<void()> m_paused;
    QTimer m_timer;
    qsizetype m_location = 0;
};

}  // namespace vivevod
