#include "SystemAppearance.h"

#include "DesktopAppearance.h"

namespace vivevod {

SystemAppearance& SystemAppearance::shared() {
    // Kept for the life of the process, like the theme store that follows it.
    static DesktopAppearance* appearance = new DesktopAppearance();
    return *appearance;
}

}  // namespace vivevod
