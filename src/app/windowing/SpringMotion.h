#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace vivevod {

// A value carried toward its target by a damped spring, the way the interface's spring
// animations move things: `response` is the spring's undamped period in seconds and
// `dampingFraction` its damping (1 is critical; below 1 it overshoots a little and settles).
// A frame timer ticks it while it moves; a new target starts from the value and the speed it
// has now, so a change of mind mid-way is smooth. Tests step it by hand.
//
// Main thread only.
class SpringMotion : public QObject {
    Q_OBJECT
  public:
    SpringMotion(double response, double dampingFraction, QObject* parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isMoving() const { return m_timer.isActive(); }

    // Starts toward `target` (nothing moves when the value rests there already).
    void animateTo(double target);
    // Puts the value at `value` at once, at rest.
    void jumpTo(double value);
    // Advances the spring by some seconds of time (only while it moves).
    void step(double seconds);

  signals:
    void progressed();
    // The value came to rest at its target.
    void settled();

  private:
    void tick();
    void settle();

    double m_response;
    double m_dampingFraction;
    double m_value = 0;
    double m_velocity = 0;
    double m_target = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

}  // namespace vivevod
