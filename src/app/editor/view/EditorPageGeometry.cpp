/*
 * Keeps the zoom and insets of the page column and converts between view points and viewport
 * pixels. Both mapping directions use one transform, built from this state and the caller's scroll
 * values. The setters clean their input where needed and return false when nothing changed.
 */
#include "editor/view/EditorPageGeometry.h"

#include <algorithm>
#include <cmath>

namespace vivevod {

std::optional<double> EditorPageGeometry::sanitizedZoom(double zoom) {
    // Written as a negated test so that NaN, which fails every comparison, is refused too.
    if (!(zoom > 0) || !std::isfinite(zoom)) {
        return std::nullopt;
    }
    return std::clamp(zoom, minimumZoom, maximumZoom);
}

bool EditorPageGeometry::setZoom(double zoom) {
    const std::optional<double> clamped = sanitizedZoom(zoom);
    // The comparison follows the clamping, so asking for 4 when the zoom is already 2.5 reports no
    // change.
    if (!clamped || std::abs(*clamped - m_zoom) < 1e-9) {
        return false;
    }
    m_zoom = *clamped;
    return true;
}

bool EditorPageGeometry::setTitlePageShown(bool shown) {
    const double wanted = shown ? titlePageVerticalInset : bodyVerticalInset;
    // Exact comparison works here because the inset only ever holds one of these two constants.
    if (wanted == m_verticalInset) {
        return false;
    }
    m_verticalInset = wanted;
    return true;
}

bool EditorPageGeometry::setContentInsets(int top, int bottom) {
    top = std::max(0, top);
    bottom = std::max(0, bottom);
    if (top == m_topInset && bottom == m_bottomInset) {
        return false;
    }
    m_topInset = top;
    m_bottomInset = bottom;
    return true;
}

double EditorPageGeometry::sheetHeight(double documentHeight) const {
    return std::max(minimumViewHeight, documentHeight + 2 * m_verticalInset);
}

QRectF EditorPageGeometry::paperRect(double sheetHeight) {
    // The offset also comes off the height, so a column of 1000 has its sheet from y 20 to 1000.
    return QRectF(0, paperTopOffset, viewWidth, sheetHeight - paperTopOffset);
}

bool EditorPageGeometry::titlePageAreaContains(QPointF viewPoint) {
    return viewPoint.x() >= 0 && viewPoint.x() <= viewWidth && viewPoint.y() >= 0 &&
           viewPoint.y() < titlePageAreaHeight;
}

QSize EditorPageGeometry::contentSize(double sheetHeight) const {
    return QSize(int(std::ceil(viewWidth * m_zoom)),
                 int(std::ceil(m_topInset + sheetHeight * m_zoom + m_bottomInset)));
}

double EditorPageGeometry::pageOffsetX(const Viewport& viewport) const {
    const double available = viewport.size.width();
    const double page = viewWidth * m_zoom;
    if (available > page) {
        return std::floor((available - page) * 0.5);
    }
    return -double(viewport.scrollX);
}

QTransform EditorPageGeometry::viewToViewport(const Viewport& viewport) const {
    QTransform t;
    // Points are scaled first and then moved, so the inset and scroll stay in pixels: at zoom 2,
    // inset 10 and scroll 50, view y 100 lands at 160.
    t.translate(pageOffsetX(viewport), double(m_topInset) - double(viewport.scrollY));
    t.scale(m_zoom, m_zoom);
    return t;
}

QPointF EditorPageGeometry::mapToView(const Viewport& viewport, QPointF viewportPosition) const {
    return viewToViewport(viewport).inverted().map(viewportPosition);
}

QPointF EditorPageGeometry::mapFromView(const Viewport& viewport, QPointF viewPoint) const {
    return viewToViewport(viewport).map(viewPoint);
}

int EditorPageGeometry::scrollValueForViewY(double y) const {
    // The top inset is not included; at zoom 2, y 30.3 gives 61, and a negative y gives 0.
    return int(std::lround(std::max(0.0, y) * m_zoom));
}

}  // namespace vivevod
