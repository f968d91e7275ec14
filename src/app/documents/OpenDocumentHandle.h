#pragma once

#include <functional>

namespace vivevod {

// What sync may ask of the windows holding one file: whether any of them has unsaved edits (at
// the moment of the lookup), and a reload of all of them from disk.
struct OpenDocumentHandle {
    bool hasUnsavedEdits = false;
    std::function<void()> reloadFromDisk;
};

}  // namespace vivevod
