/*
 * Turns the index of a character into a colour: hue() folds the index into the repeating period
 * and color() joins that hue to the ramp of the paper. The two presets are built on first use and
 * shared by later callers. Equality and qHash cover the same seven values, so equal tints hash
 * alike.
 */
#include "renderkit/AuthorshipTint.h"

#include <QHashFunctions>

#include <algorithm>

namespace vivevod {

AuthorshipTint::AuthorshipTint(qreal hueStart, qreal hueEnd, int period, Ramp onLightPaper,
                               Ramp onDarkPaper)
    : m_hueStart(hueStart),
      m_hueEnd(hueEnd),
      m_period(std::max(period, 2)),
      m_onLightPaper(onLightPaper),
      m_onDarkPaper(onDarkPaper) {}

const AuthorshipTint& AuthorshipTint::ai() {
    static const AuthorshipTint tint(0, 1, 80, {0.62, 0.68}, {0.55, 0.92});
    return tint;
}

const AuthorshipTint& AuthorshipTint::aiSepia() {
    static const AuthorshipTint tint(0, 1, 80, {0.62, 0.58}, {0.55, 0.92});
    return tint;
}

bool AuthorshipTint::wrapsWheel() const {
    return m_hueStart <= 0 && m_hueEnd >= 1;
}

// The second modulo lifts negative indices into the period: with period 80, index -1 becomes 79. A
// partial range is walked as a triangle, so it has no jump at the seam: t = 0.25 and t = 0.75 both
// give u = 0.5.
qreal AuthorshipTint::hue(int characterIndex) const {
    const int m = ((characterIndex % m_period) + m_period) % m_period;
    const qreal t = qreal(m) / qreal(m_period);
    if (wrapsWheel()) {
        return t;
    }
    const qreal u = t < 0.5 ? 2 * t : 2 * (1 - t);
    return m_hueStart + (m_hueEnd - m_hueStart) * u;
}

QColor AuthorshipTint::color(int characterIndex, bool onDarkPaper) const {
    const Ramp ramp = onDarkPaper ? m_onDarkPaper : m_onLightPaper;
    const qreal h = std::clamp<qreal>(hue(characterIndex), 0, 1);
    return QColor::fromHsvF(float(h), float(std::clamp<qreal>(ramp.saturation, 0, 1)),
                            float(std::clamp<qreal>(ramp.brightness, 0, 1)), 1.0f);
}

std::size_t qHash(const AuthorshipTint& tint, std::size_t seed) {
    return qHashMulti(seed, tint.m_hueStart, tint.m_hueEnd, tint.m_period,
                      tint.m_onLightPaper.saturation, tint.m_onLightPaper.brightness,
                      tint.m_onDarkPaper.saturation, tint.m_onDarkPaper.brightness);
}

}  // namespace vivevod
