#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace vivevod {

// How far the float panel has come in from its edge of the window: 0 hidden at the edge, 1 in
// place. A spring (response 0.35 s, damping fraction 0.86) carries it toward its target, ticked
// by the display's frame timer; the host moves and fades the panel by progress(). Unanimated, it
// jumps to the target at once.
//
// Main thread only.
class TableReadPanelSlide : public QObject {
    Q_OBJECT
  public:
    static constexpr double response = 0.35;
    static constexpr double dampingFraction = 0.86;

    explicit TableReadPanelSlide(QObject* parent = nullptr);

    // Moves toward shown (1) or hidden (0), from where the panel is now and at its current
    // speed, so a reversal mid-way is smooth.
    void setShown(bool shown, bool animated);
    bool isShown() const { return m_target == 1; }
    double progress() const { return m_value; }
    bool isSettled() const { return !m_timer.isActive(); }
    // Advances the spring by some seconds of time.
    void step(double seconds);

  signals:
    void progressed();
    // The panel came to rest at its target.
    void settled();

  private:
    void tick();
    void settle();

    double m_value = 0;
    double m_velocity = 0;
    double m_target = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

}  // namespace vivevod
