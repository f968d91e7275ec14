#include "editor/view/EditorRepaints.h"

#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSelection.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorPainter.h"
#include "editor/view/EditorViewport.h"

#include <QAbstractScrollArea>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// How far above and below its rule a page break draws (its pill with the pill's shadow).
constexpr double pageRuleReach = 20;

}  // namespace

EditorRepaints::EditorRepaints(EditorEngine& document, const EditorSelection& selection,
                               EditorViewport& viewport)
    : m_document(document), m_selection(selection), m_viewport(viewport) {
    m_refine.setSingleShot(true);
    QObject::connect(&m_refine, &QTimer::timeout, &m_refine, [this] { refineNextBand(); });
}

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
    const QTextDocument& document = *m_document.textStorage().document();
    const qsizetype length = qsizetype(document.characterCount()) - 1;
    range = range.clamped(length);
    // The whole text: the whole viewport, without finding the band of every paragraph (which
    // would lay out what a load leaves for later).
    if (range.location == 0 && range.end() >= length) {
        setNeedsDisplay();
        return;
    }
    const QRectF band = TextLayoutQueries::paragraphBand(document, range);
    if (band.isNull()) {
        m_viewport.scrollArea().viewport()->update();
        return;
    }
    const double top = m_viewport.geometry().containerOrigin().y();
    invalidateViewBand(band.top() + top, band.bottom() + top);
}

void EditorRepaints::invalidateTextLines(TextRange range) {
    const QTextDocument& document = *m_document.textStorage().document();
    range = range.clamped(qsizetype(document.characterCount()) - 1);
    // The line of the last character, not the one after it (which may start the next line).
    const QRectF first = TextLayoutQueries::caretRect(document, range.location, false);
    const QRectF last =
        TextLayoutQueries::caretRect(document, std::max(range.location, range.end() - 1), false);
    const double top = m_viewport.geometry().containerOrigin().y();
    invalidateViewBand(std::min(first.top(), last.top()) + top,
                       std::max(first.bottom(), last.bottom()) + top);
}

void EditorRepaints::invalidateTextLines(const std::vector<TextRange>& ranges) {
    if (ranges.size() > 8) {
        qsizetype from = ranges.front().location;
        qsizetype to = ranges.front().end();
        for (const TextRange range : ranges) {
            from = std::min(from, range.location);
            to = std::max(to, range.end());
        }
        invalidateTextLines(TextRange{from, to - from});
        return;
    }
    for (const TextRange range : ranges) {
        invalidateTextLines(range);
    }
}

QRectF EditorRepaints::selectionBand() const {
    const TextRange selection = m_selection.range();
    const QTextDocument& document = *m_document.textStorage().document();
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

void EditorRepaints::contentMoved(double from, double by) {
    QWidget* viewport = m_viewport.scrollArea().viewport();
    const QTransform transform = m_viewport.viewToViewport();
    const double y0 = transform.map(QPointF(0, from)).y();
    const double shift = transform.map(QPointF(0, from + by)).y() - y0;
    const int height = viewport->height();
    const double top = std::min(y0, y0 + shift);
    if (top >= height + 4) {
        return;
    }
    // Pixels move only by whole pixels, and only inside the sheet above its foot's shadow,
    // which stays where the sheet's height puts it (all below is painted again).
    const double footShadow = m_viewport.geometry().sheetHeight(
                                  std::min(m_lastDocumentHeight, m_lastDocumentHeight + by)) -
                              EditorPainter::shadowReach;
    const int moveTop = std::max(0, int(std::ceil(top)));
    const int moveBottom =
        std::min(height, int(std::floor(transform.map(QPointF(0, footShadow)).y())));
    const int dy = int(std::lround(shift));
    if (!viewport->isVisible() || dy == 0 || moveBottom - moveTop <= std::abs(dy)) {
        const int repaintTop = std::max(0, int(std::floor(top)) - 2);
        viewport->update(QRect(0, repaintTop, viewport->width(), height - repaintTop));
        return;
    }
    const QRect moved(0, moveTop, viewport->width(), moveBottom - moveTop);
    viewport->scroll(0, dy, moved);
    // Stretches still waiting to be painted afresh move with their pixels.
    const QRegion inside = m_approximate.intersected(moved);
    if (!inside.isEmpty()) {
        m_approximate -= inside;
        m_approximate += inside.translated(0, dy).intersected(moved);
    }
    if (std::abs(shift - dy) > 1e-3) {
        m_approximate += moved.translated(0, dy).intersected(moved);
        // Restarted by each such edit: the fresh paint waits for a pause.
        m_refine.start(refineDelayMs);
    }
    if (moveBottom < height) {
        viewport->update(QRect(0, moveBottom - std::abs(dy) - 2, viewport->width(),
                               height - (moveBottom - std::abs(dy) - 2)));
    }
    // What was drawn over the moved text and stays where it was: the caret or selection as last
    // painted, and the page rules with their pills (drawn where the last pagination put them).
    const auto repaintBoth = [&](double viewTop, double viewBottom) {
        if (viewBottom < from) {
            return;
        }
        invalidateViewBand(viewTop, viewBottom);
        invalidateViewBand(viewTop + by, viewBottom + by);
    };
    if (!m_paintedSelectionBand.isNull()) {
        repaintBoth(m_paintedSelectionBand.top(), m_paintedSelectionBand.bottom());
    }
    const double inset = m_viewport.geometry().verticalInset();
    for (const PageBreak& pageBreak : m_viewport.pageBreaks()) {
        const double y = pageBreak.yPosition + inset;
        repaintBoth(y - pageRuleReach, y + pageRuleReach);
    }
}

void EditorRepaints::documentHeightChanged(double height) {
    const double low = std::min(height, m_lastDocumentHeight);
    const double high = std::max(height, m_lastDocumentHeight);
    m_lastDocumentHeight = height;
    invalidateViewBand(low + m_viewport.geometry().verticalInset(),
                       m_viewport.geometry().sheetHeight(high) + EditorPainter::shadowReach + 2);
}

void EditorRepaints::viewportScrolled(int dx, int dy) {
    if (m_approximate.isEmpty()) {
        return;
    }
    const QWidget* viewport = m_viewport.scrollArea().viewport();
    m_approximate = m_approximate.translated(dx, dy).intersected(viewport->rect());
}

void EditorRepaints::refineNextBand() {
    QWidget* viewport = m_viewport.scrollArea().viewport();
    m_approximate &= viewport->rect();
    if (m_approximate.isEmpty()) {
        return;
    }
    const QRect bounds = m_approximate.boundingRect();
    const QRegion band = m_approximate.intersected(
        QRect(bounds.left(), bounds.top(), bounds.width(), refineBandHeight));
    viewport->update(band);
    m_approximate -= band;
    if (!m_approximate.isEmpty()) {
        m_refine.start(0);
    }
}

void EditorRepaints::didPaint(const QRegion& region) {
    m_paintedSelectionBand = selectionBand();
    m_approximate -= region;
}

}  // namespace vivevod
