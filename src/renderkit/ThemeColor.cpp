/*
 * Represents a colour that is fixed, a light and dark pair, or a named role, and turns it into a
 * QColor on demand. The factories only record the kind and its data; resolve() does the choosing,
 * so dynamic and semantic colours can follow a change of appearance, provided callers resolve
 * again instead of keeping the result.
 */
#include "renderkit/ThemeColor.h"

#include "renderkit/AppearancePalette.h"

#include <QHashFunctions>

namespace vivevod {

ThemeColor::ThemeColor(const QColor& fixed) : m_light(fixed), m_dark(fixed) {}

ThemeColor ThemeColor::rgb(unsigned hex, qreal alpha) {
    // Reads 0xRRGGBB: 0x2E4C2D gives 46, 76, 45. Bits above the lowest 24 are ignored; opacity
    // comes from `alpha` alone.
    QColor color((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
    color.setAlphaF(float(alpha));
    return ThemeColor(color);
}

ThemeColor ThemeColor::sRGB(qreal red, qreal green, qreal blue, qreal alpha) {
    return ThemeColor(QColor::fromRgbF(float(red), float(green), float(blue), float(alpha)));
}

ThemeColor ThemeColor::dynamic(const QColor& light, const QColor& dark) {
    ThemeColor color;
    color.m_kind = Kind::dynamic;
    color.m_light = light;
    color.m_dark = dark;
    return color;
}

ThemeColor ThemeColor::semantic(Role role, std::optional<qreal> alpha) {
    ThemeColor color;
    color.m_kind = Kind::semantic;
    color.m_role = role;
    color.m_alpha = alpha;
    return color;
}

QColor ThemeColor::resolve(Appearance appearance) const {
    const bool dark = appearance == Appearance::dark;
    switch (m_kind) {
        case Kind::fixed:
            return m_light;
        case Kind::dynamic:
            return dark ? m_dark : m_light;
        case Kind::semantic:
            break;
    }
    // Only semantic colours get this far, so the other kinds never build or fetch a palette.
    const QPalette palette = AppearancePalette::palette(appearance);
    // Always the Active group, so colours do not change when a window loses focus.
    const auto role = [&](QPalette::ColorRole r) { return palette.color(QPalette::Active, r); };
    const auto withAlpha = [](QColor c, qreal a) {
        c.setAlphaF(float(a));
        return c;
    };
    QColor color;
    switch (m_role) {
        case Role::textBackground:
            color = role(QPalette::Base);
            break;
        case Role::underPageBackground:
            color = role(QPalette::Dark);
            break;
        case Role::windowBackground:
            color = role(QPalette::Window);
            break;
        case Role::label:
            color = role(QPalette::WindowText);
            break;
        case Role::secondaryLabel:
            // Muted labels are the window text at reduced opacity, so they blend with whatever
            // lies behind them.
            color = withAlpha(role(QPalette::WindowText), dark ? 0.55 : 0.5);
            break;
        case Role::tertiaryLabel:
            color = withAlpha(role(QPalette::WindowText), dark ? 0.25 : 0.26);
            break;
        case Role::separator:
            color = withAlpha(role(QPalette::WindowText), 0.1);
            break;
        case Role::selectedTextBackground:
        case Role::controlAccent:
            color = role(QPalette::Highlight);
            break;
        case Role::systemYellow:
            // QPalette has no yellow or orange role, so these are constants for each appearance.
            color = dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
            break;
        case Role::systemOrange:
            color = dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
            break;
    }
    if (m_alpha) {
        // Replaces the role's own opacity rather than multiplying it: secondaryLabel with alpha
        // 0.8 ends at 0.8, not 0.4.
        color.setAlphaF(float(*m_alpha));
    }
    return color;
}

QColor ThemeColor::resolved() const {
    // A fixed colour needs no appearance, so it resolves without touching the shared source.
    if (m_kind == Kind::fixed) {
        return m_light;
    }
    return resolve(SystemAppearance::shared().appearance());
}

std::size_t qHash(const ThemeColor& color, std::size_t seed) {
    // Colours are reduced to 8 bits a channel, so finer differences collide. An absent alpha
    // hashes as -1, outside the range of real opacities, which keeps it apart from an explicit 0.
    return qHashMulti(seed, int(color.m_kind), color.m_light.rgba64().toArgb32(),
                      color.m_dark.rgba64().toArgb32(), int(color.m_role),
                      color.m_alpha.value_or(-1.0));
}

}  // namespace vivevod
