#pragma once

#include <QString>

namespace vivevod {

// The view settings an editor view reads (user defaults of the window). The view holds them;
// its parts read them through a reference that stays valid for the view's life.
struct EditorViewSettings {
    bool tabCyclesElementType = true;  // "vivevod.tabCyclesElementType"
    bool showFountainMarkers = true;   // "vivevod.showFountainMarkers"
    bool focusModeEnabled = false;     // "vivevod.focusModeEnabled"
    bool titlePageVisible = true;      // "vivevod.titlePageVisible"
    bool typewriterScrolling = false;  // "vivevod.typewriterScrolling"
    // "vivevod.focusScope": "element" dims by element block and scene, anything else by
    // paragraph.
    QString focusScope = QStringLiteral("paragraph");
    bool spellcheckEnabled = true;  // "vivevod.spellcheckEnabled"
    friend bool operator==(const EditorViewSettings&, const EditorViewSettings&) = default;
};

}  // namespace vivevod
