#include "ThemeColor.h"

#include "AppearancePalette.h"

#include <QHashFunctions>

namespace vivevod {

ThemeColor::ThemeColor(const QColor& fixed) : light_(fixed), dark_(fixed) {}

ThemeColor ThemeColor::rgb(unsigned hex, qreal alpha) {
    QColor color((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
    color.setAlphaF(float(alpha));
    return ThemeColor(color);
}

ThemeColor ThemeColor::sRGB(qreal red, qreal green, qreal blue, qreal alpha) {
    return ThemeColor(QColor::fromRgbF(float(red), float(green), float(blue), float(alpha)));
}

ThemeColor ThemeColor::dynamic(const QColor& light, const QColor& dark) {
    ThemeColor color;
    color.kind_ = Kind::dynamic;
    color.light_ = light;
    color.dark_ = dark;
    return color;
}

ThemeColor ThemeColor::semantic(Role role, std::optional<qreal> alpha) {
    ThemeColor color;
    color.kind_ = Kind::semantic;
    color.role_ = role;
    color.alpha_ = alpha;
    return color;
}

QColor ThemeColor::resolve(Appearance appearance) const {
    const bool dark = appearance == Appearance::dark;
    switch (kind_) {
        case Kind::fixed:
            return light_;
        case Kind::dynamic:
            return dark ? dark_ : light_;
        case Kind::semantic:
            break;
    }
    const QPalette palette = AppearancePalette::palette(appearance);
    const auto role = [&](QPalette::ColorRole r) { return palette.color(QPalette::Active, r); };
    const auto withAlpha = [](QColor c, qreal a) {
        c.setAlphaF(float(a));
        return c;
    };
    QColor color;
    switch (role_) {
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
            color = dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
            break;
        case Role::systemOrange:
            color = dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
            break;
    }
    if (alpha_) {
        color.setAlphaF(float(*alpha_));
    }
    return color;
}

QColor ThemeColor::resolved() const {
    if (kind_ == Kind::fixed) {
        return light_;
    }
    return resolve(SystemAppearance::shared().appearance());
}

std::size_t qHash(const ThemeColor& color, std::size_t seed) {
    return qHashMulti(seed, int(color.kind_), color.light_.rgba64().toArgb32(),
                      color.dark_.rgba64().toArgb32(), int(color.role_),
                      color.alpha_.value_or(-1.0));
}

}  // namespace vivevod
