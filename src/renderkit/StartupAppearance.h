#pragma once

#include "renderkit/ThemeColor.h"

namespace vivevod {

// How the start window looks under a theme: the tint of its action icons.
struct StartupAppearance {
    ThemeColor actionIconTint;
    friend bool operator==(const StartupAppearance&, const StartupAppearance&) = default;
};

}  // namespace vivevod
