/*
 * Moves a number toward a target with a simulated damped spring. A frame timer calls tick(), which
 * measures the time since the last frame and hands it to step(); that integrates the motion in
 * small slices and either announces progress or settles. The timer doubles as the moving flag, so
 * step() does nothing until animateTo() has started it.
 */
#include "windowing/SpringMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vivevod {
namespace {

constexpr int kFrameMilliseconds = 16;
// Integration step: small enough for a stiff spring at any frame rate.
constexpr double kSubstep = 1.0 / 240;
// A frame that arrives late (a busy main thread) advances no more than this.
constexpr double kLongestFrame = 0.05;
constexpr double kRestDistance = 0.001;
constexpr double kRestSpeed = 0.01;

}  // namespace

SpringMotion::SpringMotion(double response, double dampingFraction, QObject* parent)
    : QObject(parent), m_response(response), m_dampingFraction(dampingFraction) {
    m_timer.setInterval(kFrameMilliseconds);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SpringMotion::tick);
}

void SpringMotion::animateTo(double target) {
    m_target = target;
    if (m_value == m_target && m_velocity == 0) {
        m_timer.stop();
        return;
    }
    // A running timer and clock are left alone, so a new target mid-flight keeps the current
    // velocity and the time already elapsed in this frame.
    if (!m_timer.isActive()) {
        m_clock.start();
        m_timer.start();
    }
}

void SpringMotion::jumpTo(double value) {
    m_value = value;
    m_target = value;
    m_velocity = 0;
    m_timer.stop();
    emit progressed();
}

void SpringMotion::tick() {
    const double seconds = double(m_clock.restart()) / 1000;
    step(std::min(seconds, kLongestFrame));
}

void SpringMotion::step(double seconds) {
    if (!m_timer.isActive() || seconds <= 0) {
        return;
    }
    // A unit mass on a spring whose undamped period is the response time.
    const double stiffness = std::pow(2 * std::numbers::pi / m_response, 2);
    // With w = 2 * pi / response, this is 2 * fraction * w for a unit mass, so a fraction of 1 is
    // critical damping.
    const double damping = 4 * std::numbers::pi * m_dampingFraction / m_response;
    double left = seconds;
    while (left > 0) {
        // The last slice takes the remainder: 16 ms runs as three slices of about 4.17 ms and one
        // of 3.5 ms.
        const double h = std::min(left, kSubstep);
        const double acceleration = -stiffness * (m_value - m_target) - damping * m_velocity;
        // The velocity is updated first and the new one moves the value; using the old velocity
        // would feed energy into the spring.
        m_velocity += acceleration * h;
        m_value += m_velocity * h;
        left -= h;
    }
    // Tolerances grow with large targets: at 500 the value rests within 0.5 and below a speed of
    // 5, while targets within 1 of zero use the plain limits.
    const double scale = std::max(1.0, std::abs(m_target));
    if (std::abs(m_value - m_target) < kRestDistance * scale &&
        std::abs(m_velocity) < kRestSpeed * scale) {
        settle();
        return;
    }
    emit progressed();
}

void SpringMotion::settle() {
    m_value = m_target;
    m_velocity = 0;
    // Stopped before the signals, so their receivers already see isMoving() as false.
    m_timer.stop();
    emit progressed();
    emit settled();
}

}  // namespace vivevod
