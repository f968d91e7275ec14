#pragma once

#include "editor/view/EditorViewParts.h"

namespace vivevod {

// The editor view of the focused document window, held weakly, for code outside the windows
// (system shortcuts, keyboard monitors, the assistant's proposal overlays). It follows the key
// document window; after that window's editor is gone it yields none until another document
// window becomes key. Main thread only.
struct ContentViewHostBridge {
    ContentViewHostBridge() = delete;

    // The parts of that view; none (not live) when there is none.
    static EditorViewParts current();
    static void setCurrent(const EditorViewParts& view);
};

}  // namespace vivevod
