/*
 * Moves a value between 0 and 1 with a damped spring, integrated in small substeps. The timer
 * calls tick(), which measures the real time since the last frame and passes it to step(). step()
 * does nothing while the timer is stopped, so setShown() must start the slide first.
 */
#include "tableread/TableReadPanelSlide.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vivevod {
namespace {

constexpr int kSlideFrameMilliseconds = 16;
// Integration step: small enough for the spring's stiffness at any frame rate.
constexpr double kSlideSubstep = 1.0 / 240;
// A frame that arrives late (a busy main thread) advances no more than this.
constexpr double kSlideLongestFrame = 0.05;
// Both limits must hold, since the panel can pass its target while still moving fast.
constexpr double kSlideRestDistance = 0.001;
constexpr double kSlideRestSpeed = 0.01;

}  // namespace

TableReadPanelSlide::TableReadPanelSlide(QObject* parent) : QObject(parent) {
    m_timer.setInterval(kSlideFrameMilliseconds);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TableReadPanelSlide::tick);
}

void TableReadPanelSlide::setShown(bool shown, bool animated) {
    m_target = shown ? 1 : 0;
    if (!animated) {
        m_value = m_target;
        m_velocity = 0;
        m_timer.stop();
        emit progressed();
        emit settled();
        return;
    }
    if (m_value == m_target && m_velocity == 0) {
        m_timer.stop();
        emit settled();
        return;
    }
    // A slide already running keeps its clock, so a reversal loses no time between ticks.
    if (!m_timer.isActive()) {
        m_clock.start();
        m_timer.start();
    }
}

void TableReadPanelSlide::tick() {
    const double seconds = double(m_clock.restart()) / 1000;
    step(std::min(seconds, kSlideLongestFrame));
}

void TableReadPanelSlide::step(double seconds) {
    if (!m_timer.isActive() || seconds <= 0) {
        return;
    }
    // A unit mass on a spring whose undamped period is the response time.
    const double stiffness = std::pow(2 * std::numbers::pi / response, 2);
    // With response 0.35 and fraction 0.86, stiffness is about 322 and damping about 30.9.
    const double damping = 4 * std::numbers::pi * dampingFraction / response;
    double left = seconds;
    // A 0.016 s frame takes three full substeps and one of 0.0035 s.
    while (left > 0) {
        const double h = std::min(left, kSlideSubstep);
        const double acceleration = -stiffness * (m_value - m_target) - damping * m_velocity;
        m_velocity += acceleration * h;
        m_value += m_velocity * h;
        left -= h;
    }
    if (std::abs(m_value - m_target) < kSlideRestDistance &&
        std::abs(m_velocity) < kSlideRestSpeed) {
        settle();
        return;
    }
    emit progressed();
}

// State is final and the timer stopped before the signals, so a slot sees isSettled() as true.
void TableReadPanelSlide::settle() {
    m_value = m_target;
    m_velocity = 0;
    m_timer.stop();
    emit progressed();
    emit settled();
}

}  // namespace vivevod
