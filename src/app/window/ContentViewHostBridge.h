#pragma once

#include <QPointer>

namespace vivevod {

class EditorCanvas;

// The editor view of the focused document window, held weakly, for code outside the windows
// (system shortcuts, keyboard monitors, the assistant's proposal overlays). It follows the key
// document window; after that window's editor is gone it yields none until another document
// window becomes key. Main thread only.
struct ContentViewHostBridge {
    ContentViewHostBridge() = delete;

    static EditorCanvas* current();
    static void setCurrent(EditorCanvas* view);
};

}  // namespace vivevod
