/*
 * Scrolls, hit-tests, selects, navigates and paints rows from a vector of rectangles in content
 * coordinates, which setRowRects() stores before updateGeometries() derives the scroll range.
 * Viewport and content coordinates differ by the scroll bar's value alone, so queries from outside
 * add it and answers subtract it. Point and area lookups share firstRowFrom(), which can skip rows
 * only while the rectangles are ordered. Painting runs from paintEvent() through paintRows() to
 * the delegate's paint(), which wraps the subclass's paintRow() in selection and focus ring. Focus
 * changes move the current index in and out of m_setAside.
 */
#include "RowListView.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace vivevod {

RowListView::RowListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    // The scroll value is used as a pixel offset throughout, which scrolling by item would break.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
}

void RowListView::setRowRects(std::vector<QRect> rects, int contentHeight) {
    m_rects = std::move(rects);
    m_contentHeight = contentHeight;
    // Looks for a neighbouring pair that steps back; finding none means ordered, as with zero or
    // one row. Two cards on one line with tops 0 and 0 but bottoms 40 and 30 are unordered, since
    // the second ends higher.
    m_ordered = std::adjacent_find(
                    m_rects.begin(), m_rects.end(), [](const QRect& before, const QRect& after) {
                        return after.top() < before.top() || after.bottom() < before.bottom();
                    }) == m_rects.end();
    updateGeometries();
}

void RowListView::focusInEvent(QFocusEvent* event) {
    // Back to the row the keyboard left (before the item view picks the first one itself).
    if (!currentIndex().isValid() && m_setAside.isValid() && selectionModel()) {
        // NoUpdate moves the current index alone; the selection stays as it was.
        selectionModel()->setCurrentIndex(m_setAside, QItemSelectionModel::NoUpdate);
    }
    // Dropped whether it was used or not, so an old row cannot come back at a later focus change.
    // Being persistent, it follows its row through inserts and removals, and turns invalid if the
    // row goes.
    m_setAside = QPersistentModelIndex();
    QListView::focusInEvent(event);
}

void RowListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    // Qt tells a screen reader the current row has the focus, whether the view has it or not.
    if (currentIndex().isValid() && selectionModel()) {
        // Must be saved before the next statement, which makes currentIndex() invalid. The
        // selection survives, so the row still shows as selected without the keyboard.
        m_setAside = currentIndex();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

int RowListView::scrollY() const {
    return verticalScrollBar()->value();
}

int RowListView::rowAt(QPoint viewportPoint) const {
    const QPoint content = viewportPoint + QPoint(0, scrollY());
    // With ordered rows the search can stop at the first top below the point, as no later row
    // starts higher. Unordered rows are searched to the end.
    for (auto it = m_rects.begin() + std::ptrdiff_t(firstRowFrom(content.y()));
         it != m_rects.end() && (!m_ordered || it->top() <= content.y()); ++it) {
        if (it->contains(content)) {
            return int(it - m_rects.begin());
        }
    }
    return -1;
}

QModelIndex RowListView::indexAt(const QPoint& point) const {
    const int row = rowAt(point);
    // There may be more rectangles than model rows until the owner sets new ones; a hit on such a
    // rectangle gives no index.
    return row >= 0 && model() && row < model()->rowCount(rootIndex())
               ? model()->index(row, 0, rootIndex())
               : QModelIndex();
}

QRect RowListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.row() < 0 ||
        std::size_t(index.row()) >= m_rects.size()) {
        return {};
    }
    // Scrolled by 100, a row at content y 250 lies at 150 in the viewport.
    return m_rects[std::size_t(index.row())].translated(0, -scrollY());
}

void RowListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect rect = visualRect(index);
    // An index without a rectangle leaves the scroll position alone.
    if (rect.isNull()) {
        return;
    }
    const int height = viewport()->height();
    const int top = rect.top() + scrollY();
    int target = scrollY();
    switch (hint) {
        case EnsureVisible:
            // The top is tested first, so a row taller than the viewport and cut at both ends is
            // brought to its top. Otherwise the least movement is made: in a viewport 200 high at
            // scroll 0, a row at 250 with height 40 gives 250 + 40 - 200 = 90.
            if (rect.top() < 0) {
                target = top;
            } else if (rect.bottom() >= height) {
                target = top + rect.height() - height;
            }
            break;
        case PositionAtTop:
            target = top;
            break;
        case PositionAtBottom:
            target = top + rect.height() - height;
            break;
        case PositionAtCenter:
            target = top + rect.height() / 2 - height / 2;
            break;
    }
    // A target outside the range, such as a negative one from centring an early row, is clamped by
    // the scroll bar.
    verticalScrollBar()->setValue(target);
}

// Calls QAbstractItemView directly, past QListView, whose version would compute item positions of
// its own.
void RowListView::doItemsLayout() {
    // The owner lays the rows out; the view only takes the new geometry and repaints.
    QAbstractItemView::doItemsLayout();
}

void RowListView::keyboardSearch(const QString& search) {
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count == 0 || search.isEmpty()) {
        return;
    }
    // The timer is invalid until the first key, so validity is checked before elapsed() is read.
    const bool continued = !m_typed.isEmpty() && m_typedAt.isValid() &&
                           m_typedAt.elapsed() <= QApplication::keyboardInputInterval();
    // Restarted at every key, so the interval is measured between keys and not from the start of
    // the word.
    m_typedAt.start();
    if (!continued && search.trimmed().isEmpty()) {
        // Space selects (the item views search with it too); it starts no search.
        m_typed.clear();
        return;
    }
    // A space inside a continued search joins the text, so titles of several words can be typed.
    // Text that matched nothing is kept too, and the next key extends it.
    m_typed = continued ? m_typed + search : search;
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // A new search looks past the current row; a longer one may stay on it.
    const int first = continued && current >= 0 ? current : current + 1;
    for (int step = 0; step < count; ++step) {
        // With 5 rows and row 3 current, a new search tries 4, 0, 1, 2, 3: the current row comes
        // last. From the last row, first equals count and the remainder brings it to 0.
        const int row = (first + step) % count;
        const QModelIndex index = model()->index(row, 0, rootIndex());
        if (model()
                ->data(index, Qt::DisplayRole)
                .toString()
                .startsWith(m_typed, Qt::CaseInsensitive)) {
            setCurrentIndex(index);
            return;
        }
    }
}

QModelIndex RowListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    // Only rows that have both a model entry and a rectangle can be reached, so the indexing below
    // stays in bounds while the two are out of step.
    const int rects = int(std::min<std::size_t>(m_rects.size(), std::size_t(std::max(count, 0))));
    if (rects == 0) {
        return {};
    }
    const auto at = [&](int row) { return model()->index(row, 0, rootIndex()); };
    const QModelIndex current = currentIndex();
    // With no usable current row, End starts at the last row and other actions at the first.
    if (!current.isValid() || current.row() >= rects) {
        return at(action == MoveEnd ? rects - 1 : 0);
    }
    const int row = current.row();
    const QRect here = m_rects[std::size_t(row)];
    // The row nearest to `here` among those entirely above (or below) it: on the nearest line
    // (the rows beside the nearest one, which may be taller or shorter), the closest in x.
    const auto nearest = [&](bool above) {
        // Two passes: the first finds the nearest row vertically, the second the best in x on its
        // line. From a row centred at x 150 above three cards centred at 50, 150 and 250, the
        // first pass takes the card at 50, and the second replaces its distance of 100 with 0.
        int edge = -1;  // the nearest row
        for (int i = 0; i < rects; ++i) {
            const QRect& r = m_rects[std::size_t(i)];
            if (above ? r.bottom() < here.top() : r.top() > here.bottom()) {
                const QRect* e = edge < 0 ? nullptr : &m_rects[std::size_t(edge)];
                if (!e || (above ? r.bottom() > e->bottom() : r.top() < e->top())) {
                    edge = i;
                }
            }
        }
        if (edge < 0) {
            return -1;
        }
        const QRect line = m_rects[std::size_t(edge)];
        int best = edge;
        int bestDx = std::abs(line.center().x() - here.center().x());
        for (int i = 0; i < rects; ++i) {
            const QRect& r = m_rects[std::size_t(i)];
            // A row belongs to the line when its near edge falls within the vertical extent of the
            // nearest row, so cards of unequal height still count as neighbours.
            const bool onLine = above ? r.bottom() < here.top() && r.bottom() >= line.top()
                                      : r.top() > here.bottom() && r.top() <= line.bottom();
            const int dx = std::abs(r.center().x() - here.center().x());
            // Strictly less, so on a tie the row found earlier is kept.
            if (onLine && dx < bestDx) {
                best = i;
                bestDx = dx;
            }
        }
        return best;
    };
    // The first row (going up) or the last (going down) whose top lies a page away.
    const auto pageAway = [&](bool up) {
        const int page = std::max(1, viewport()->height());
        if (up) {
            // With a viewport 300 high and the current top at 1000, the limit is 700: of rows with
            // tops 680 and 720, the second is taken. Near the start the limit is negative and the
            // first row qualifies.
            const int limit = here.top() - page;
            for (int i = 0; i < row; ++i) {
                if (m_rects[std::size_t(i)].top() >= limit) {
                    return i;
                }
            }
            return row;
        }
        const int limit = here.top() + page;
        for (int i = rects - 1; i > row; --i) {
            if (m_rects[std::size_t(i)].top() <= limit) {
                return i;
            }
        }
        return row;
    };
    int target = row;
    switch (action) {
        case MoveUp:
            target = nearest(true);
            break;
        case MoveDown:
            target = nearest(false);
            break;
        case MoveLeft:
        case MovePrevious:
            target = row - 1;
            break;
        case MoveRight:
        case MoveNext:
            target = row + 1;
            break;
        case MoveHome:
            target = 0;
            break;
        case MoveEnd:
            target = rects - 1;
            break;
        case MovePageUp:
            target = pageAway(true);
            break;
        case MovePageDown:
            target = pageAway(false);
            break;
    }
    // Steps past either end, and the -1 from nearest(), leave the cursor where it is.
    if (target < 0 || target >= rects) {
        return current;
    }
    return at(target);
}

void RowListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel()) {
        return;
    }
    QItemSelection selection;
    // The rectangle comes in viewport coordinates and may have been dragged upwards or leftwards,
    // hence normalized(). Rows are selected one by one because those met need not be consecutive
    // when rows share lines.
    for (const int row : rowsMeeting(rect.normalized().translated(0, scrollY()))) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        selection.select(index, index);
    }
    // Applied even when no row was met, so a command that clears still clears.
    selectionModel()->select(selection, command);
}

QRegion RowListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const QModelIndex& index : selection.indexes()) {
        region += visualRect(index);
    }
    return region;
}

void RowListView::updateGeometries() {
    const int height = viewport()->height();
    // Content 1000 high in a viewport of 300 scrolls from 0 to 700. Content that fits gets an
    // empty range, which hides the bar under the as-needed policy.
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - height));
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setSingleStep(20);
    // Skips QListView's version, which would set the scroll range from its own layout.
    QAbstractItemView::updateGeometries();
}

void RowListView::scrollContentsBy(int, int) {
    // The scroll bar already holds the new value, so a repaint that reads it is enough; no pixels
    // are shifted.
    viewport()->update();
}

std::vector<int> RowListView::rowsMeeting(const QRect& contentRect) const {
    std::vector<int> rows;
    for (auto it = m_rects.begin() + std::ptrdiff_t(firstRowFrom(contentRect.top()));
         it != m_rects.end() && (!m_ordered || it->top() <= contentRect.bottom()); ++it) {
        if (it->intersects(contentRect)) {
            rows.push_back(int(it - m_rects.begin()));
        }
    }
    return rows;
}

std::size_t RowListView::firstRowFrom(int y) const {
    // Where neither the tops nor the bottoms of the rows ever decrease (a list), the rows that end
    // above `y` are skipped by a binary search; rows that share lines are all looked at.
    if (!m_ordered) {
        return 0;
    }
    // The search needs bottoms that never decrease. For bottoms 39, 79, 119 and y 80 it returns 2,
    // the first row that does not end above y; a y below the last row returns the size, and the
    // callers' loops end at once.
    return std::size_t(
        std::lower_bound(m_rects.begin(), m_rects.end(), y,
                         [](const QRect& rect, int top) { return rect.bottom() < top; }) -
        m_rects.begin());
}

void RowListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    paintRows(painter, event->rect());
}

void RowListView::paintRows(QPainter& painter, const QRect& viewportRect) {
    if (!model()) {
        return;
    }
    const int count = model()->rowCount(rootIndex());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    for (const int row : rowsMeeting(viewportRect.translated(0, scrollY()))) {
        // Row numbers come in ascending order, so the ones after this lie outside the model too.
        if (row >= count) {
            break;
        }
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        option.index = index;
        // Both flags are cleared from the shared option and set again for each row, so neither
        // carries the state of the view itself.
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (selectionModel() && selectionModel()->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        if (focused && index == current) {
            option.state |= QStyle::State_HasFocus;
        }
        // Keeps the delegate's pen, brush and render hints from reaching the next row or what the
        // owner paints afterwards.
        painter.save();
        itemDelegateForIndex(index)->paint(&painter, option, index);
        painter.restore();
    }
}

// ---------------------------------------------------------------- RowDelegate

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor color = accent(option);
    // Filled before paintRow(), so the tint lies beneath the row's own content, while the ring
    // further down is drawn on top.
    if (m_drawsSelection && (option.state & QStyle::State_Selected)) {
        QColor fill = color;
        fill.setAlphaF(0.14f);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option.rect), m_ringRadius, m_ringRadius);
        painter->restore();
    }
    painter->save();
    paintRow(*painter, option, index);
    painter->restore();
    if (option.state & QStyle::State_HasFocus) {
        QPainterPath ring;
        // The pen is 2 wide and centred on the path, so the default inset of 1.5 covers 0.5 to 2.5
        // inside the row's edge. An inset below 1 would spill outside the rectangle and could
        // leave traces when only the row is repainted.
        ring.addRoundedRect(
            QRectF(option.rect).adjusted(m_ringInset, m_ringInset, -m_ringInset, -m_ringInset),
            m_ringRadius, m_ringRadius);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(color, 2));
        painter->drawPath(ring);
    }
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The owner lays the rows out; a row is as large as the rectangle it was given.
    return option.rect.size();
}

QColor RowDelegate::accent(const QStyleOptionViewItem& option) const {
    return option.palette.color(QPalette::Highlight);
}

}  // namespace vivevod
