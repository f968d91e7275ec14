#include "window/ContentViewHostBridge.h"

#include "editor/view/EditorCanvas.h"

namespace vivevod {

namespace {

QPointer<EditorCanvas>& slot() {
    static QPointer<EditorCanvas> view;
    return view;
}

}  // namespace

EditorCanvas* ContentViewHostBridge::current() {
    return slot().data();
}

void ContentViewHostBridge::setCurrent(EditorCanvas* view) {
    slot() = view;
}

}  // namespace vivevod
