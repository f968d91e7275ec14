/*
 * Chooses the process-wide appearance source, an installed one before the palette-based one, and
 * classifies palettes as light or dark.
 */
#include "renderkit/SystemAppearance.h"

#include "renderkit/PaletteAppearance.h"

#include <QPalette>

namespace vivevod {
namespace {

SystemAppearance* installed = nullptr;

}  // namespace

SystemAppearance& SystemAppearance::shared() {
    if (installed) {
        return *installed;
    }
    return PaletteAppearance::shared();
}

void SystemAppearance::install(SystemAppearance* appearance) {
    // Ownership stays with the caller, and null brings back the palette-based source. No
    // appearanceChanged() is emitted here.
    installed = appearance;
}

Appearance SystemAppearance::ofPalette(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? Appearance::dark
                                                                                : Appearance::light;
}

}  // namespace vivevod
