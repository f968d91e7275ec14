/*
 * Turns a sideways drag into column widths: a press records the width and the pointer's x, each
 * move derives a new width from those two, and the release ends the drag.
 */
#include "outline/ResizeHandle.h"

#include <QMouseEvent>

#include <algorithm>

namespace vivevod {

ResizeHandle::ResizeHandle(HorizontalEdge edge, std::function<double()> width,
                           std::function<void(double)> setWidth, QWidget* parent)
    : QWidget(parent), m_edge(edge), m_width(std::move(width)), m_setWidth(std::move(setWidth)) {
    setObjectName(QStringLiteral("resizeHandle"));
    setFixedWidth(handleWidth);
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
    m_dragStartWidth = m_width ? m_width() : 0.0;
    m_startX = event->scenePosition().x();
    event->accept();  // never passed on: the window does not move
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_dragStartWidth) {
        return;
    }
    const double distance = event->scenePosition().x() - m_startX;
    // Clamping loses no distance, since nothing accumulates between moves: from 300, a pull of 300
    // to the right on a trailing handle gives 600 and writes 520; moving back by 100 gives 500.
    const double width = m_edge == HorizontalEdge::trailing ? *m_dragStartWidth + distance
                                                            : *m_dragStartWidth - distance;
    if (m_setWidth) {
        m_setWidth(std::clamp(width, minimumWidth, maximumWidth));
    }
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    m_dragStartWidth.reset();
}

}  // namespace vivevod
