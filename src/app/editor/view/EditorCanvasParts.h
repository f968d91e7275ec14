#pragma once

#include "editor/engine/EditorSelection.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/ViewMotion.h"

#include <memory>

namespace vivevod {

// The parts of one editor view, owned together. The constructor makes them in the order they
// need each other, hands each the others it works with, gives the document the view's layout
// hooks, marks and timings and makes the view's selection the one the document edits through;
// the destructor detaches them from the document again. The members are let go in the reverse
// of their order here. The view holds one (EditorCanvas::m_parts) and reaches its parts through
// it; everything beside the view reaches them through partsOf().
//
// GUI thread only.
struct EditorCanvas::Parts {
    Parts(EditorCanvas& view, EditorEngine& document);
    ~Parts();
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    EditorEngine& document;
    EditorSelection selection;
    std::unique_ptr<PageViewport> place;
    // The view's own timings, passed on to collaborators.perf.
    std::unique_ptr<ViewTimings> timings;
    std::unique_ptr<EngineHooks> engineHooks;
    // The view as its marks see it (declared before them: they refer to it).
    std::unique_ptr<MarkBridge> markView;
    std::unique_ptr<ViewMarks> marks;
    std::unique_ptr<EditorNavigator> navigator;
    std::unique_ptr<TextViewDelegate> delegate;
    std::unique_ptr<EditorInputHandler> input;
    std::unique_ptr<EditorCommands> commands;
    std::unique_ptr<EditorFindSupport> findSupport;
    std::unique_ptr<EditorPainter> painter;
    std::unique_ptr<EditorRepaints> repaints;
    std::unique_ptr<SceneNumberCache> sceneNumbers;
    std::unique_ptr<CharacterColors> characterColors;
    std::unique_ptr<EditorOverlays> overlays;
    std::unique_ptr<EditorSpellcheck> ownSpellcheck;
    std::unique_ptr<EditorClipboard> clipboard;
    std::unique_ptr<ContinuedCues> continuedCues;
    // Emits the scroll and zoom changes (declared before the parts that emit through it).
    ViewMotion motion;
    std::unique_ptr<PageColumnControls> pages;
    std::unique_ptr<ReadAloudLayers> readAloud;

    Collaborators collaborators;
    std::unique_ptr<EditorBroadcasts> broadcasts;

    Settings settings;
    // Completed edit passes of the view's text since creation, loads included.
    quint64 textEditVersion = 0;
    std::unique_ptr<DocumentLoadFollower> loads;
    std::unique_ptr<CaretBlink> caret;
};

}  // namespace vivevod
