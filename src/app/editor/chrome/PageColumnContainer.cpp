/*
 * Places the scroll area and the optional map next to each other. The setters and resizeEvent all
 * end in layoutColumns, which works out both frames from the current size, map width and insets,
 * so nothing else has to position the two children.
 */
#include "editor/chrome/PageColumnContainer.h"

#include <cmath>

namespace vivevod {

namespace {

bool differs(double a, double b) {
    return std::isnan(a) || std::isnan(b) || a != b;
}

}  // namespace

PageColumnContainer::PageColumnContainer(QWidget* scrollArea, QWidget* scrollMap, double mapWidth,
                                         QWidget* parent)
    : QWidget(parent), m_scrollArea(scrollArea), m_scrollMap(scrollMap), m_mapWidth(mapWidth) {
    // Both widgets become children of the container, which then deletes them with itself.
    m_scrollArea->setParent(this);
    if (m_scrollMap) {
        m_scrollMap->setParent(this);
    }
    layoutColumns();
}

void PageColumnContainer::setMapWidth(double width) {
    if (differs(width, m_mapWidth)) {
        m_mapWidth = width;
        layoutColumns();
    }
}

void PageColumnContainer::setMapTopInset(double inset) {
    if (differs(inset, m_mapTopInset)) {
        m_mapTopInset = inset;
        layoutColumns();
    }
}

void PageColumnContainer::setMapBottomInset(double inset) {
    if (differs(inset, m_mapBottomInset)) {
        m_mapBottomInset = inset;
        layoutColumns();
    }
}

void PageColumnContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutColumns();
}

void PageColumnContainer::layoutColumns() {
    // A width of 500 with a map of 18 leaves 482 for the scroll area; a container narrower than
    // the map leaves 0, not a negative width.
    const int columnWidth = std::max(0, int(std::lround(width() - m_mapWidth)));
    const QRect scrollFrame(0, 0, columnWidth, height());
    if (m_scrollArea->geometry() != scrollFrame) {
        m_scrollArea->setGeometry(scrollFrame);
    }
    if (m_scrollMap) {
        // Our y grows downwards: the top inset is measured from the top edge.
        const int mapHeight =
            std::max(0, int(std::lround(height() - m_mapTopInset - m_mapBottomInset)));
        // The map starts where the scroll area ends, so rounding leaves no gap between them.
        const QRect mapFrame(columnWidth, int(std::lround(m_mapTopInset)),
                             int(std::lround(m_mapWidth)), mapHeight);
        if (m_scrollMap->geometry() != mapFrame) {
            m_scrollMap->setGeometry(mapFrame);
        }
    }
}

}  // namespace vivevod
