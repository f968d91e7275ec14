/*
 * Keeps one EditorViewParts for the whole process, which setCurrent() overwrites and current()
 * copies out while it is live.
 */
#include "window/ContentViewHostBridge.h"

namespace vivevod {

namespace {

EditorViewParts& slot() {
    static EditorViewParts view;
    return view;
}

}  // namespace

EditorViewParts ContentViewHostBridge::current() {
    return slot().isLive() ? slot() : EditorViewParts{};
}

void ContentViewHostBridge::setCurrent(const EditorViewParts& view) {
    slot() = view;
}

}  // namespace vivevod
