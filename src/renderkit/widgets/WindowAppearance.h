#pragma once

#include "renderkit/SystemAppearance.h"

#include <optional>

class QWidget;

namespace vivevod {

// The light or dark look of a window, as a palette (AppearancePalette). A window either follows
// the system (its palette inherits the application's) or is held to one appearance with a
// palette of its own.
struct WindowAppearance {
    WindowAppearance() = delete;

    // Holds `window` to `appearance`, or, when none is given, lets it follow the system, whose
    // appearance is now `system`: the window inherits the application palette again when that
    // palette agrees with `system`, else it takes the built-in palette of `system`.
    static void apply(QWidget* window, std::optional<Appearance> appearance, Appearance system);
    // The appearance `window` is held to; none when it follows the system.
    static std::optional<Appearance> of(const QWidget* window);
};

}  // namespace vivevod
