#pragma once

#include "renderkit/SystemAppearance.h"

#include <QColor>

#include <cstddef>
#include <optional>

namespace vivevod {

// One colour of a theme palette: a fixed colour, a pair that follows the light or dark
// appearance, or a semantic colour of the platform (the desktop palette's roles) that follows the
// appearance by itself. Resolve it for an appearance, or for the appearance in force.
class ThemeColor {
  public:
    // Semantic colours and the palette roles that stand in for them.
    enum class Role {
        textBackground,          // Base
        underPageBackground,     // Dark
        windowBackground,        // Window
        label,                   // WindowText
        secondaryLabel,          // WindowText, half transparent
        tertiaryLabel,           // WindowText, a quarter opaque
        separator,               // WindowText, a tenth opaque
        selectedTextBackground,  // Highlight
        controlAccent,           // Highlight
        systemYellow,            // the system yellow of the appearance
        systemOrange,            // the system orange of the appearance
    };

    ThemeColor() = default;
    ThemeColor(const QColor& fixed);  // NOLINT: a fixed colour is a theme colour

    // #RRGGBB with an alpha.
    static ThemeColor rgb(unsigned hex, qreal alpha = 1);
    static ThemeColor sRGB(qreal red, qreal green, qreal blue, qreal alpha = 1);
    // `dark` in a dark appearance, `light` otherwise.
    static ThemeColor dynamic(const QColor& light, const QColor& dark);
    // The platform colour of `role`, with its alpha replaced when `alpha` is given.
    static ThemeColor semantic(Role role, std::optional<qreal> alpha = std::nullopt);
    static ThemeColor platformSeparator() { return semantic(Role::separator); }
    static ThemeColor platformWindowBackground() { return semantic(Role::windowBackground); }
    static ThemeColor platformTextBackground() { return semantic(Role::textBackground); }

    QColor resolve(Appearance appearance) const;
    // For the appearance in force (SystemAppearance::shared(); fixed colours never consult it).
    QColor resolved() const;
    operator QColor() const { return resolved(); }  // NOLINT

    bool followsAppearance() const { return m_kind != Kind::fixed; }

    friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
    friend std::size_t qHash(const ThemeColor& color, std::size_t seed);

  private:
    enum class Kind { fixed, dynamic, semantic };
    Kind m_kind = Kind::fixed;
    QColor m_light;
    QColor m_dark;
    Role m_role = Role::label;
    std::optional<qreal> m_alpha;
};

std::size_t qHash(const ThemeColor& color, std::size_t seed = 0);

}  // namespace vivevod
