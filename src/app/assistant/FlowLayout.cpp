/*
 * Wraps a row of items into lines. The static arrange() does all the wrapping from sizes alone,
 * and the size hint, the height for a width and the final placement all go through it, so they
 * agree on where lines break. Margins stay outside arrange(): its callers take them off the width
 * or add them to the result. Frames are matched to items by index, so itemSizes() must give one
 * size per item.
 */
#include "assistant/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <climits>

namespace vivevod {

FlowLayout::FlowLayout(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // Items still held are owned here; one handed out by takeAt() has left m_items and is the
    // caller's to delete.
    for (QLayoutItem* item : m_items) {
        delete item;
    }
}

FlowLayout::Arrangement FlowLayout::arrange(const std::vector<QSize>& sizes, int maxWidth,
                                            int spacing, int lineSpacing) {
    Arrangement result;
    result.frames.reserve(sizes.size());
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (const QSize& size : sizes) {
        const int w = size.width();
        const int h = size.height();
        // 64-bit sum: an unlimited width is INT_MAX.
        if (x > 0 && qint64(x) + w > maxWidth) {
            // Three items of 40x20 with a width of 100 and gaps of 6: the third would run from 92
            // to 132, so it goes to x 0, y 26, and the result is 86 wide and 46 high.
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        result.frames.emplace_back(x, y, w, h);
        result.width = std::max(result.width, x + w);
        x += w + spacing;
        lineHeight = std::max(lineHeight, h);
    }
    result.height = sizes.empty() ? 0 : y + lineHeight;
    return result;
}

FlowLayout::Arrangement FlowLayout::arrange(int maxWidth) const {
    return arrange(itemSizes(), maxWidth, m_spacing, m_lineSpacing);
}

std::vector<QSize> FlowLayout::itemSizes() const {
    std::vector<QSize> sizes;
    sizes.reserve(m_items.size());
    for (QLayoutItem* item : m_items) {
        // An empty item keeps its place with a zero size; skipping it would shift the later frames
        // onto the wrong items.
        sizes.push_back(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    }
    return sizes;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.push_back(item);
    invalidate();
}

int FlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    invalidate();
    return item;
}

QSize FlowLayout::sizeHint() const {
    const Arrangement line = arrange(INT_MAX);
    const QMargins m = contentsMargins();
    return QSize(line.width + m.left() + m.right(), line.height + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
    QSize widest(0, 0);
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty()) {
            widest = widest.expandedTo(item->minimumSize());
        }
    }
    const QMargins m = contentsMargins();
    return QSize(widest.width() + m.left() + m.right(), widest.height() + m.top() + m.bottom());
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return arrange(std::max(0, width - m.left() - m.right())).height + m.top() + m.bottom();
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Arrangement placed = arrange(area.width());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        QRect frame = placed.frames[i];
        // Only the first item of a line can be wider than the line.
        if (frame.right() >= area.width()) {
            // In a line of 100, an item asking for 140 gets 100 if its minimum is 60, but 120 if
            // its minimum is 120.
            frame.setWidth(std::max(m_items[i]->minimumSize().width(), area.width() - frame.x()));
        }
        m_items[i]->setGeometry(frame.translated(area.topLeft()));
    }
}

}  // namespace vivevod
