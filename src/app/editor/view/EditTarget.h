#pragma once

namespace vivevod {

class EditorController;
class EditorEngine;
class RepaintSink;

// What an editing command of a view acts through: the document it changes, the view's repaint
// sink and the view's controller (none in a view without one), which the command tells of the
// change.
struct EditTarget {
    EditorEngine& document;
    RepaintSink& repaints;
    EditorController* controller = nullptr;
};

}  // namespace vivevod
