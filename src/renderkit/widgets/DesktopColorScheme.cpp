#include "DesktopColorScheme.h"

#include "DesktopAppearance.h"
#include "PaletteAppearance.h"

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
    static DesktopAppearance* desktop = nullptr;
    if (desktop) {
        return;
    }
    // Kept for the life of the process, like the shared appearance it feeds.
    desktop = new DesktopAppearance();
    PaletteAppearance& shared = PaletteAppearance::shared();
    shared.setPreference(appearanceOf(desktop->prefersDark()));
    QObject::connect(desktop, &DesktopAppearance::preferenceChanged, &shared, [] {
        PaletteAppearance::shared().setPreference(appearanceOf(desktop->prefersDark()));
    });
}

}  // namespace vivevod
