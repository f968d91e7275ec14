#pragma once

namespace vivevod {

// Ties the shared PaletteAppearance (SystemAppearance::shared()) to the desktop's colour-scheme
// preference (DesktopAppearance), which then outranks the palette's lightness. The application and
// the preview window call it once at start, on the main thread after the QApplication exists;
// later calls do nothing. The thumbnailer does not: it draws in the palette's appearance.
struct DesktopColorScheme {
    DesktopColorScheme() = delete;
    static void follow();
};

}  // namespace vivevod
