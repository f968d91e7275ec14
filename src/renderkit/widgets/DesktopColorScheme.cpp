/*
 * Passes the desktop's light or dark wish to the shared palette appearance, at the first call and
 * again on each preference change; a desktop without a preference passes on nothing.
 */
#include "renderkit/widgets/DesktopColorScheme.h"

#include "platform/DesktopAppearance.h"
#include "renderkit/PaletteAppearance.h"

namespace vivevod {
namespace {

std::optional<Appearance> appearanceOf(std::optional<bool> prefersDark) {
    if (!prefersDark) {
        return std::nullopt;
    }
    return *prefersDark ? Appearance::dark : Appearance::light;
}

}  // namespace

void DesktopColorScheme::follow() {
    static bool following = false;
    if (following) {
        return;
    }
    // Set before connecting, so that a second call cannot add a second connection.
    following = true;
    DesktopAppearance& desktop = DesktopAppearance::shared();
    PaletteAppearance& shared = PaletteAppearance::shared();
    shared.setPreference(appearanceOf(desktop.prefersDark()));
    QObject::connect(&desktop, &DesktopAppearance::preferenceChanged, &shared, [&desktop] {
        PaletteAppearance::shared().setPreference(appearanceOf(desktop.prefersDark()));
    });
}

}  // namespace vivevod
