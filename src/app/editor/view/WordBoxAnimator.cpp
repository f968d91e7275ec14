/*
 * Turns a jump between word rectangles into motion that is computed frame by frame. retarget()
 * only sets goals and, where the box must start afresh, its starting values; step() then moves the
 * four axes and the opacity toward those goals, and sanitizedRect() reads the result for drawing.
 * Once isAnimating() finds every remaining difference below its threshold, step() snaps to the
 * goals.
 */
#include "editor/view/WordBoxAnimator.h"

#include <algorithm>
#include <cmath>

namespace vivevod {

bool WordBoxAnimator::isFiniteRect(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

std::optional<QRectF> WordBoxAnimator::sanitizedRect() const {
    // The negated comparison also rejects an alpha that is not a number.
    if (!(alpha > minDrawableAlpha) || !std::isfinite(x.value) || !std::isfinite(y.value)) {
        return std::nullopt;
    }
    const QRectF rect(x.value, y.value, std::max(0.0, w.value), std::max(0.0, h.value));
    if (!isFiniteRect(rect)) {
        return std::nullopt;
    }
    return rect;
}

void WordBoxAnimator::retarget(const std::optional<QRectF>& rect, bool animated) {
    if (!rect || !isFiniteRect(*rect)) {
        // The axes keep their values and targets, so a fading box finishes its motion while it
        // vanishes.
        target.reset();
        alphaTarget = 0;
        if (!animated) {
            alpha = 0;
        }
        return;
    }
    const QRectF r = *rect;
    target = r;
    const std::optional<QRectF> shown = sanitizedRect();
    const auto aim = [&](const QRectF& from, bool keepMotion) {
        const double values[] = {from.x(), from.y(), from.width(), from.height()};
        const double targets[] = {r.x(), r.y(), r.width(), r.height()};
        Axis* axes[] = {&x, &y, &w, &h};
        for (int i = 0; i < 4; ++i) {
            axes[i]->target = targets[i];
            if (!keepMotion) {
                axes[i]->value = values[i];
                axes[i]->velocity = 0;
            }
        }
    };
    if (animated && shown && std::abs(shown->center().y() - r.center().y()) <= r.height() * 0.5 &&
        alpha >= minGlideAlpha) {
        aim(r, true);  // glide: values and velocities go on
        alphaTarget = 1;
    } else if (animated) {
        // Half the shrink comes off each side, so the centre stays put: a word 100 wide loses 7
        // left and right and starts at 86.
        const double dx = r.width() * entryShrink / 2;
        const double dy = r.height() * entryShrink / 2;
        aim(r.adjusted(dx, dy, -dx, -dy), false);
        alpha = 0;
        alphaTarget = 1;
    } else {
        aim(r, false);
        alpha = 1;
        alphaTarget = 1;
    }
}

bool WordBoxAnimator::step(double seconds) {
    const double t = std::clamp(seconds, 0.0, maxTimeStep);
    const double d = std::exp(-omega * t);
    for (Axis* axis : {&x, &y, &w, &h}) {
        const double p = axis->value;
        const double q = axis->velocity;
        const double a = axis->target;
        const double e = p - a;
        // This is the exact solution for a critically damped spring, not a numeric approximation,
        // so splitting a time step in two gives the same motion. Both lines need the old p and q,
        // hence the copies.
        axis->value = (e + t * (e * omega + q)) * d + a;
        axis->velocity = ((e * omega + q) * (-omega) * t + q) * d;
    }
    alpha += (1 - std::exp(-t / alphaTimeConstant)) * (alphaTarget - alpha);
    if (!isAnimating()) {
        for (Axis* axis : {&x, &y, &w, &h}) {
            axis->value = axis->target;
            axis->velocity = 0;
        }
        alpha = alphaTarget;
        return false;
    }
    return true;
}

bool WordBoxAnimator::isAnimating() const {
    for (const Axis* axis : {&x, &y, &w, &h}) {
        if (!(std::abs(axis->value - axis->target) < settledPosition) ||
            !(std::abs(axis->velocity) < settledVelocity)) {
            return true;
        }
    }
    return !(std::abs(alpha - alphaTarget) < settledAlpha);
}

}  // namespace vivevod
