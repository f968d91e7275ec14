#include "editor/view/EditorViewParts.h"

#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorRepaints.h"

namespace vivevod {

EditorViewParts partsOf(EditorCanvas& view) {
    return EditorViewParts{.view = &view,
                           .document = &view.m_engine,
                           .selection = &view.m_selection,
                           .viewport = view.m_place.get(),
                           .repaints = view.m_repaints.get(),
                           .navigator = view.m_navigator.get(),
                           .find = view.m_findSupport.get(),
                           .collaborators = &view.m_collaborators,
                           .commands = view.m_commands.get(),
                           .pages = view.m_pages.get(),
                           .motion = &view.m_motion,
                           .setup = &view,
                           .loads = view.m_loads.get(),
                           .spellcheck = view.m_ownSpellcheck.get(),
                           .readAloud = view.m_readAloud.get(),
                           .markerHover = view.m_markHover,
                           .delegate = view.m_delegate.get(),
                           .input = view.m_input.get(),
                           .marks = view.m_marks.get(),
                           .clipboard = view.m_clipboard.get(),
                           .overlays = view.m_overlays.get(),
                           .characterColors = view.m_characterColors.get()};
}

void EditorViewParts::select(qsizetype from, qsizetype to) const {
    document->selection().setActive(selection);
    document->selection().select(from, to);
}

EditorCanvas* makeEditorView(EditorEngine& document) {
    return new EditorCanvas(document);
}

}  // namespace vivevod
