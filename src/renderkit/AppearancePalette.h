#pragma once

#include "renderkit/SystemAppearance.h"

#include <QPalette>

namespace vivevod {

// The palettes of the light and dark appearances, which the semantic theme colours are read
// from.
struct AppearancePalette {
    AppearancePalette() = delete;

    // The application palette when its own lightness agrees with `appearance`, else the
    // built-in palette of that appearance.
    static QPalette palette(Appearance appearance);
    static QPalette builtInPalette(Appearance appearance);
};

}  // namespace vivevod
