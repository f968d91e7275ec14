#include "AuthorshipTint.h"

#include <QHashFunctions>

#include <algorithm>

namespace vivevod {

AuthorshipTint::AuthorshipTint(qreal hueStart, qreal hueEnd, int period, Ramp onLightPaper,
                               Ramp onDarkPaper)
    : hueStart_(hueStart),
      hueEnd_(hueEnd),
      period_(std::max(period, 2)),
      onLightPaper_(onLightPaper),
      onDarkPaper_(onDarkPaper) {}

const AuthorshipTint& AuthorshipTint::ai() {
    static const AuthorshipTint tint(0, 1, 80, {0.62, 0.68}, {0.55, 0.92});
    return tint;
}

const AuthorshipTint& AuthorshipTint::aiSepia() {
    static const AuthorshipTint tint(0, 1, 80, {0.62, 0.58}, {0.55, 0.92});
    return tint;
}

bool AuthorshipTint::wrapsWheel() const {
    return hueStart_ <= 0 && hueEnd_ >= 1;
}

qreal AuthorshipTint::hue(int characterIndex) const {
    const int m = ((characterIndex % period_) + period_) % period_;
    const qreal t = qreal(m) / qreal(period_);
    if (wrapsWheel()) {
        return t;
    }
    const qreal u = t < 0.5 ? 2 * t : 2 * (1 - t);
    return hueStart_ + (hueEnd_ - hueStart_) * u;
}

QColor AuthorshipTint::color(int characterIndex, bool onDarkPaper) const {
    const Ramp ramp = onDarkPaper ? onDarkPaper_ : onLightPaper_;
    const qreal h = std::clamp<qreal>(hue(characterIndex), 0, 1);
    return QColor::fromHsvF(float(h), float(std::clamp<qreal>(ramp.saturation, 0, 1)),
                            float(std::clamp<qreal>(ramp.brightness, 0, 1)), 1.0f);
}

std::size_t qHash(const AuthorshipTint& tint, std::size_t seed) {
    return qHashMulti(seed, tint.hueStart_, tint.hueEnd_, tint.period_,
                      tint.onLightPaper_.saturation, tint.onLightPaper_.brightness,
                      tint.onDarkPaper_.saturation, tint.onDarkPaper_.brightness);
}

}  // namespace vivevod
