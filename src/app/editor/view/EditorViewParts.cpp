/*
 * Bridges the view's class and the code that works with its parts: a view is made over a document,
 * its parts are gathered into one value of plain pointers, and a selection made through that value
 * reaches the document.
 */
#include "editor/view/EditorViewParts.h"

#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorCanvasParts.h"
#include "editor/view/EditorRepaints.h"

namespace vivevod {

EditorViewParts partsOf(EditorCanvas& view) {
    // The value is a snapshot that owns nothing: a part still null here stays null in it, whereas
    // collaborators installed later show through, since their struct is passed by address.
    return EditorViewParts{.view = &view,
                           .document = &view.m_engine,
                           .selection = &view.m_parts->selection,
                           .viewport = view.m_parts->place.get(),
                           .repaints = view.m_parts->repaints.get(),
                           .navigator = view.m_parts->navigator.get(),
                           .find = view.m_parts->findSupport.get(),
                           .collaborators = &view.m_parts->collaborators,
                           .commands = view.m_parts->commands.get(),
                           .pages = view.m_parts->pages.get(),
                           .motion = &view.m_parts->motion,
                           .setup = &view,
                           .loads = view.m_parts->loads.get(),
                           .spellcheck = view.m_parts->ownSpellcheck.get(),
                           .readAloud = view.m_parts->readAloud.get(),
                           .markerHover = view.m_markHover,
                           .delegate = view.m_parts->delegate.get(),
                           .input = view.m_parts->input.get(),
                           .marks = view.m_parts->marks.get(),
                           .clipboard = view.m_parts->clipboard.get(),
                           .overlays = view.m_parts->overlays.get(),
                           .characterColors = view.m_parts->characterColors.get()};
}

void EditorViewParts::select(qsizetype from, qsizetype to) const {
    // Activated first, so that the range is not set while another view's selection is active.
    // Neither pointer is checked: call this only while isLive() holds.
    document->selection().setActive(selection);
    document->selection().select(from, to);
}

EditorCanvas* makeEditorView(EditorEngine& document) {
    // The caller owns the result until a Qt parent takes it over.
    return new EditorCanvas(document);
}

}  // namespace vivevod
