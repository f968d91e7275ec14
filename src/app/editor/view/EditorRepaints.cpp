#include "editor/view/EditorRepaints.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSelection.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorPainter.h"
#include "editor/view/EditorViewport.h"

#include <QAbstractScrollArea>

#include <cmath>

namespace vivevod {

void EditorRepaints::setNeedsDisplay() {
    m_viewport.scrollArea().viewport()->update();
}

void EditorRepaints::setNeedsDisplay(const std::vector<TextRange>& ranges) {
    // Past a handful of stretches the bands cost more to find than the viewport to paint.
    if (ranges.size() > 8) {
        setNeedsDisplay();
        return;
    }
    for (const TextRange range : ranges) {
        invalidateText(range);
    }
}

void EditorRepaints::invalidateViewBand(double top, double bottom) {
    QWidget* viewport = m_viewport.scrollArea().viewport();
    if (!(bottom >= top) || !std::isfinite(top) || !std::isfinite(bottom)) {
        viewport->update();
        return;
    }
    const QTransform transform = m_viewport.viewToViewport();
    const double y0 = transform.map(QPointF(0, top)).y();
    const double y1 = transform.map(QPointF(0, bottom)).y();
    const double height = viewport->height();
    if (y1 < -4 || y0 > height + 4) {
        return;
    }
    // A couple of pixels either side for antialiased glyph edges and the caret's rounding.
    const int from = int(std::floor(std::max(-4.0, y0))) - 2;
    const int to = int(std::ceil(std::min(height + 4, y1))) + 2;
    viewport->update(QRect(0, from, viewport->width(), to - from));
}

void EditorRepaints::invalidateText(TextRange range) {
    const QTextDocument& document = *m_document.document();
    const QRectF band = TextLayoutQueries::paragraphBand(
        document, range.clamped(qsizetype(document.characterCount()) - 1));
    if (band.isNull()) {
        m_viewport.scrollArea().viewport()->update();
        return;
    }
    const double top = m_viewport.geometry().containerOrigin().y();
    invalidateViewBand(band.top() + top, band.bottom() + top);
}

QRectF EditorRepaints::selectionBand() const {
    const TextRange selection = m_selection.range();
    const QTextDocument& document = *m_document.document();
    const QRectF band = selection.isEmpty()
                            ? TextLayoutQueries::caretRect(document, selection.end(), false)
                            : TextLayoutQueries::paragraphBand(document, selection);
    return band.isNull() ? band : band.translated(m_viewport.geometry().containerOrigin());
}

void EditorRepaints::invalidateSelection() {
    if (!m_paintedSelectionBand.isNull()) {
        invalidateViewBand(m_paintedSelectionBand.top(), m_paintedSelectionBand.bottom());
    }
    const QRectF now = selectionBand();
    if (!now.isNull()) {
        invalidateViewBand(now.top(), now.bottom());
    }
}

void EditorRepaints::documentHeightChanged(double height) {
    const double low = std::min(height, m_lastDocumentHeight);
    const double high = std::max(height, m_lastDocumentHeight);
    m_lastDocumentHeight = height;
    invalidateViewBand(low + m_viewport.geometry().verticalInset(),
                       m_viewport.geometry().sheetHeight(high) + EditorPainter::shadowReach + 2);
}

void EditorRepaints::didPaint() {
    m_paintedSelectionBand = selectionBand();
}

}  // namespace vivevod
