#pragma once

#include <QColor>

#include <cstddef>

namespace vivevod {

// The hue ramp that colours assistant-written text character by character: the hue runs from
// `hueStart` to `hueEnd` every `period` characters (once round the wheel when the range covers
// it, else there and back), at the saturation and brightness of the paper's ramp.
class AuthorshipTint {
  public:
    struct Ramp {
        qreal saturation = 0;
        qreal brightness = 0;
        friend bool operator==(const Ramp&, const Ramp&) = default;
    };

    // A period below 2 is stored as 2.
    AuthorshipTint(qreal hueStart, qreal hueEnd, int period, Ramp onLightPaper, Ramp onDarkPaper);

    // Hue 0 to 1 over 80 characters; (0.62, 0.68) on light paper, (0.55, 0.92) on dark paper.
    static const AuthorshipTint& ai();
    // The same, darker on light paper (brightness 0.58) for sepia paper.
    static const AuthorshipTint& aiSepia();

    qreal hueStart() const { return m_hueStart; }
    qreal hueEnd() const { return m_hueEnd; }
    int period() const { return m_period; }
    Ramp onLightPaper() const { return m_onLightPaper; }
    Ramp onDarkPaper() const { return m_onDarkPaper; }

    // The range covers the whole wheel (start at or below 0, end at or above 1).
    bool wrapsWheel() const;
    qreal hue(int characterIndex) const;
    QColor color(int characterIndex, bool onDarkPaper) const;

    friend bool operator==(const AuthorshipTint&, const AuthorshipTint&) = default;
    friend std::size_t qHash(const AuthorshipTint& tint, std::size_t seed);

  private:
    qreal m_hueStart;
    qreal m_hueEnd;
    int m_period;
    Ramp m_onLightPaper;
    Ramp m_onDarkPaper;
};

std::size_t qHash(const AuthorshipTint& tint, std::size_t seed = 0);

}  // namespace vivevod
