/*
 * A timer flips the caret's visibility and requests a repaint of its line band, measured afresh on
 * each tick from the selection's end and shifted by the container's origin into the view.
 */
#include "editor/view/CaretBlink.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSelection.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorRepaints.h"
#include "editor/view/EditorViewport.h"

namespace vivevod {

CaretBlink::CaretBlink(EditorEngine& document, const EditorSelection& selection,
                       const EditorViewport& place, EditorRepaints& repaints)
    : m_document(document), m_selection(selection), m_place(place), m_repaints(repaints) {
    m_timer.setInterval(530);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        m_visible = !m_visible;
        // Only the caret's line band changes.
        const QRectF caret = TextLayoutQueries::caretRect(*m_document.textStorage().document(),
                                                          m_selection.range().end(), false)
                                 .translated(m_place.geometry().containerOrigin());
        m_repaints.invalidateViewBand(caret.top(), caret.bottom());
    });
}

void CaretBlink::focusChanged(bool focused) {
    if (focused) {
        m_visible = true;
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

void CaretBlink::caretMoved() {
    m_visible = true;
    if (m_timer.isActive()) {
        // Starting a running timer restarts its interval, so the caret stays shown for a full
        // period after each move. The check above keeps an unfocused view from starting to blink.
        m_timer.start();
    }
}

}  // namespace vivevod
