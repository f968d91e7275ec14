#pragma once

#include <QRectF>

#include <optional>

namespace vivevod {

// Moves the rounded box that the editor draws over the word being spoken during a table read:
// the box's rectangle as four independently animated numbers (x, y, width, height) plus an
// opacity. A new target is accepted whenever the spoken word changes; each display frame
// advances the rectangle with a critically damped spring (angular frequency 12.5 pi per second)
// and the opacity with an exponential approach (time constant 0.07 s). On the same line a visible
// box glides to the next word; on a new line, or when no box shows, it grows in from 86 % of the
// word's size while fading in.
//
// The owner (the table read's word box) sets the first value, feeds it rectangles, steps it once
// per frame until step() answers false and draws sanitizedRect() at `alpha`. A zero animator
// with no target draws nothing.
//
// A plain value; no thread affinity.
struct WordBoxAnimator {
    struct Axis {
        double value = 0;
        double velocity = 0;  // points per second
        double target = 0;
        friend bool operator==(const Axis&, const Axis&) = default;
    };

    static constexpr double omega = 39.269908169872416;  // 12.5 pi
    static constexpr double alphaTimeConstant = 0.07;
    static constexpr double maxTimeStep = 0.25;
    static constexpr double settledPosition = 0.1;
    static constexpr double settledVelocity = 0.5;
    static constexpr double settledAlpha = 0.01;
    static constexpr double minDrawableAlpha = 0.001;
    static constexpr double minGlideAlpha = 0.05;
    static constexpr double entryShrink = 0.14;

    Axis x;
    Axis y;
    Axis w;
    Axis h;
    double alpha = 0;
    double alphaTarget = 0;
    std::optional<QRectF> target;

    // A finite origin and a finite, positive width and height.
    static bool isFiniteRect(const QRectF& rect);
    // The rectangle to draw now: none while the box is (nearly) transparent or not finite.
    std::optional<QRectF> sanitizedRect() const;
    // Accepts the next word's rectangle (none, or one that is not a finite positive rectangle,
    // sends the box away: at once when not animated, fading otherwise).
    void retarget(const std::optional<QRectF>& rect, bool animated);
    // Advances by `seconds` (clamped into 0 ... 0.25); settles exactly and answers false once
    // nothing moves any more.
    bool step(double seconds);
    bool isAnimating() const;

    friend bool operator==(const WordBoxAnimator&, const WordBoxAnimator&) = default;
};

}  // namespace vivevod
