/*
 * Records a window's held appearance in a dynamic property next to the palette it sets, so that
 * of() can read back what apply() decided without inspecting colours.
 */
#include "renderkit/widgets/WindowAppearance.h"

#include "renderkit/AppearancePalette.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWidget>

namespace vivevod {
namespace {

const char* const appearanceProperty = "vivevod.appearance";

}  // namespace

void WindowAppearance::apply(QWidget* window, std::optional<Appearance> appearance,
                             Appearance system) {
    if (!window) {
        return;
    }
    if (appearance) {
        window->setProperty(appearanceProperty, *appearance == Appearance::dark
                                                    ? QStringLiteral("dark")
                                                    : QStringLiteral("light"));
        window->setPalette(AppearancePalette::palette(*appearance));
    } else {
        // An invalid QVariant removes the dynamic property, so of() then reads an empty string and
        // reports no held appearance.
        window->setProperty(appearanceProperty, QVariant());
        // The application palette can differ from the given system appearance; inheriting it then
        // would show the wrong look. Without an application object there is nothing to compare,
        // which counts as agreement.
        const bool applicationAgrees =
            !qGuiApp || SystemAppearance::ofPalette(QGuiApplication::palette()) == system;
        // A palette with no roles set inherits every role from the application again.
        window->setPalette(applicationAgrees ? QPalette()
                                             : AppearancePalette::builtInPalette(system));
    }
}

std::optional<Appearance> WindowAppearance::of(const QWidget* window) {
    const QString value = window ? window->property(appearanceProperty).toString() : QString();
    if (value == u"dark") {
        return Appearance::dark;
    }
    if (value == u"light") {
        return Appearance::light;
    }
    return std::nullopt;
}

}  // namespace vivevod
