#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

namespace vivevod {

class EditorEngine;
class EditorFindSupport;
class EditorNavigator;
class EditorViewport;
class RepaintSink;
struct EditorViewCollaborators;

// The parts of one editor view that the tools beside it (find, completion, the go-to sheets)
// work with, without the view's class. `view` guards the rest: the parts live exactly as long as
// the view, so every pointer is usable while `view` is set, and none once it is null. A
// default-constructed value names no view.
struct EditorViewParts {
    QPointer<QAbstractScrollArea> view;
    EditorEngine* document = nullptr;
    EditorViewport* viewport = nullptr;
    RepaintSink* repaints = nullptr;
    EditorNavigator* navigator = nullptr;
    EditorFindSupport* find = nullptr;
    EditorViewCollaborators* collaborators = nullptr;

    // Whether the view still exists.
    bool isLive() const { return !view.isNull(); }
};

}  // namespace vivevod
