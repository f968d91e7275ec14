/*
 * Answers questions about the page column by combining the page geometry with the current state of
 * the scroll area and the document. The coordinate mappings read the viewport size and scroll
 * values afresh on each call, so they follow scrolling without being told. The scroll bars' ranges
 * do not: they are computed from the document's height and the geometry when asked, and need
 * refitting after either changes.
 */
#include "editor/view/PageViewport.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/LivePagination.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewSettings.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace vivevod {

QTransform PageViewport::viewToViewport() const {
    return m_geometry.viewToViewport(viewportState());
}

QPointF PageViewport::mapToView(QPointF viewportPosition) const {
    return m_geometry.mapToView(viewportState(), viewportPosition);
}

QPointF PageViewport::mapFromView(QPointF viewPoint) const {
    return m_geometry.mapFromView(viewportState(), viewPoint);
}

double PageViewport::viewHeight() const {
    return m_geometry.sheetHeight(
        TextLayoutQueries::documentHeight(*m_document.textStorage().document()));
}

QRectF PageViewport::caretRect() const {
    // For a selection this is its end, whichever way it was made.
    const qsizetype caret = m_document.selection().range().end();
    return TextLayoutQueries::caretRect(*m_document.textStorage().document(), caret,
                                        m_document.elementTypes().blankLineTypingStyle(caret));
}

std::vector<PageBreak> PageViewport::pageBreaks() const {
    // When live pagination is attached its list is used even if empty; the controller's breaks are
    // used only without it, and with neither the list is empty.
    if (const LivePagination* pagination = m_document.attachments().pagination()) {
        return pagination->pageBreaks();
    }
    const EditorController* controller = m_collaborators.controller;
    return controller ? controller->pageBreaks() : std::vector<PageBreak>{};
}

// Needs both the switch turned on and something to show; without a controller or metadata the
// answer is no.
bool PageViewport::showsTitlePage() const {
    const EditorController* controller = m_collaborators.controller;
    if (!controller || !controller->scriptMetadata()) {
        return false;
    }
    const ScriptMetadata& m = *controller->scriptMetadata();
    // The script's own choice wins over the view setting, which applies only when the script has
    // none: a stored false hides the page even if the setting is true.
    const bool on = m.showTitlePageInEditor.value_or(m_settings.titlePageVisible);
    if (!on) {
        return false;
    }
    for (const auto* field : {&m.title, &m.credit, &m.author, &m.source, &m.storyBy, &m.draftDate,
                              &m.contact, &m.copyright}) {
        if (field->has_value() && !(*field)->isEmpty()) {
            return true;
        }
    }
    // Custom fields count by their presence; their contents are not looked at here.
    return m.customFields.has_value() && !m.customFields->empty();
}

void PageViewport::updateScrollBars() {
    const QSize content = m_geometry.contentSize(viewHeight());
    const QSize shown = m_area.viewport()->size();
    // The largest value is the part that does not fit: content 1200 high in a viewport of 800
    // scrolls from 0 to 400, and shorter content gets an empty range. Narrowing the range also
    // pulls the current value inside it.
    m_area.verticalScrollBar()->setRange(0, std::max(0, content.height() - shown.height()));
    // Kept at 1 or more for a viewport that has no height yet.
    m_area.verticalScrollBar()->setPageStep(std::max(1, shown.height()));
    m_area.horizontalScrollBar()->setRange(0, std::max(0, content.width() - shown.width()));
    m_area.horizontalScrollBar()->setPageStep(std::max(1, shown.width()));
}

EditorPageGeometry::Viewport PageViewport::viewportState() const {
    const QAbstractScrollArea& area = m_area;
    return EditorPageGeometry::Viewport{QSizeF(area.viewport()->size()),
                                        area.horizontalScrollBar()->value(),
                                        area.verticalScrollBar()->value()};
}

}  // namespace vivevod
