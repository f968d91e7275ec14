#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>
#include <vector>

namespace vivevod {

// A list view over rows that their owner lays out itself (the navigators and lists whose rows
// have their own incremental layout and painting). The owner gives each model row's rectangle in
// content coordinates (x may be indented, several rows may share a line, as cards do) and the
// content height; the view answers the item-view questions from them, so the keyboard of Qt's
// item views (Up and Down, Left and Right, Home and End, Page Up and Page Down, type-ahead,
// Return to activate, Space to select) and their accessibility (a list whose items read their
// AccessibleTextRole, else their DisplayRole) work over the owner's layout. Rows paint through
// the item delegate; the owner paints what lies between them (guides, drop lines, an empty
// state) around paintRows() in its own paint event.
//
// Up and Down go to the nearest row above or below (the closest in x where rows share a line),
// Left and Right to the previous and next row, Page Up and Page Down by the viewport's height.
// The current row is the one a screen reader is told has the focus, so the view has a current row
// only while it has the keyboard: leaving it puts the row aside, and coming back makes it current
// again (the keyboard goes on from where it was).
// The view never lays out rows itself: a change of the model is followed by setRowRects().
//
// GUI thread only.
class RowListView : public QListView {
    Q_OBJECT

  public:
    explicit RowListView(QWidget* parent = nullptr);

    // The rectangle of every model row in order, in content coordinates, and the height of the
    // content. Rows without a rectangle (while the model and the rectangles are out of step) have
    // none.
    void setRowRects(std::vector<QRect> rects, int contentHeight);
    const std::vector<QRect>& rowRects() const { return m_rects; }
    int contentHeight() const { return m_contentHeight; }
    int scrollY() const;
    // The row under a point of the viewport (-1 for none).
    int rowAt(QPoint viewportPoint) const;

    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;
    // Type-ahead: the letters typed within the application's keyboard input interval of each
    // other go to the next row whose text starts with them (a new search starts after the
    // current row, and wraps around). A space starts no search: it selects.
    void keyboardSearch(const QString& search) override;

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return scrollY(); }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Paints, through the item delegate, the rows that meet `viewportRect`, with the painter in
    // viewport coordinates. A row is drawn selected when the selection holds it and with the
    // focus when it is the current row of a focused view.
    void paintRows(QPainter& painter, const QRect& viewportRect);
    // The rows (by index) whose rectangles meet `contentRect`.
    std::vector<int> rowsMeeting(const QRect& contentRect) const;

  private:
    // The first row that may meet content lines from `y` down (0 unless the rows are ordered).
    std::size_t firstRowFrom(int y) const;

    std::vector<QRect> m_rects;
    int m_contentHeight = 0;
    QPersistentModelIndex m_setAside;  // the current row while the view has no keyboard
    bool m_ordered = true;             // neither tops nor bottoms decrease from row to row
    QString m_typed;
    QElapsedTimer m_typedAt;
};

// The delegate of a RowListView: paints a row with paintRow() and lays over it the selection
// (the accent at low opacity) and, on the current row of a focused view, a focus ring in the
// accent colour, inside the row (a view repaints only the rows' rectangles when the current row
// changes).
class RowDelegate : public QStyledItemDelegate {
  public:
    explicit RowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const final;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The accent of the selection and the focus ring (the palette's highlight by default).
    virtual QColor accent(const QStyleOptionViewItem& option) const;
    // Whether the delegate lays the selection over a row (rows that show it themselves say no).
    void setDrawsSelection(bool draws) { m_drawsSelection = draws; }
    // The focus ring: `inset` points inside the row's rectangle, with corners of `radius`.
    void setFocusRing(double inset, double radius) {
        m_ringInset = inset;
        m_ringRadius = radius;
    }

  protected:
    virtual void paintRow(QPainter& painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const = 0;

  private:
    bool m_drawsSelection = true;
    double m_ringInset = 1.5;
    double m_ringRadius = 5;
};

// A flat model over a vector of rows, for a RowListView. replace() takes a new set of rows and
// tells the views only what changed: the rows kept at the start and at the end (by `same`) stay,
// the rows between are removed and inserted, and the kept rows that do not `paintAlike` report a
// data change; with as many rows as before, every row stays in place.
template <class Row>
class RowListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const std::vector<Row>& rows() const { return m_rows; }
    const Row* row(const QModelIndex& index) const {
        return index.isValid() && std::size_t(index.row()) < m_rows.size()
                   ? &m_rows[std::size_t(index.row())]
                   : nullptr;
    }

    void replace(std::vector<Row> fresh, const std::function<bool(const Row&, const Row&)>& same,
                 const std::function<bool(const Row&, const Row&)>& paintAlike) {
        const std::size_t oldCount = m_rows.size();
        const std::size_t newCount = fresh.size();
        std::size_t head = 0;
        std::size_t tail = 0;
        if (oldCount == newCount) {
            head = newCount;
        } else {
            const std::size_t common = std::min(oldCount, newCount);
            while (head < common && same(m_rows[head], fresh[head])) {
                ++head;
            }
            while (tail < common - head &&
                   same(m_rows[oldCount - 1 - tail], fresh[newCount - 1 - tail])) {
                ++tail;
            }
        }
        std::vector<int> changed;
        for (std::size_t i = 0; i < head; ++i) {
            if (!paintAlike(m_rows[i], fresh[i])) {
                changed.push_back(int(i));
            }
        }
        for (std::size_t k = 0; k < tail; ++k) {
            if (!paintAlike(m_rows[oldCount - 1 - k], fresh[newCount - 1 - k])) {
                changed.push_back(int(newCount - 1 - k));
            }
        }
        if (oldCount - head - tail > 0) {
            beginRemoveRows({}, int(head), int(oldCount - tail - 1));
            m_rows.erase(m_rows.begin() + std::ptrdiff_t(head),
                         m_rows.begin() + std::ptrdiff_t(oldCount - tail));
            endRemoveRows();
        }
        if (newCount - head - tail > 0) {
            beginInsertRows({}, int(head), int(newCount - tail - 1));
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(head), fresh.size() - head - tail, Row{});
            for (std::size_t i = head; i < newCount - tail; ++i) {
                m_rows[i] = std::move(fresh[i]);
            }
            endInsertRows();
        }
        for (std::size_t i = 0; i < head; ++i) {
            m_rows[i] = std::move(fresh[i]);
        }
        for (std::size_t k = 0; k < tail; ++k) {
            m_rows[newCount - 1 - k] = std::move(fresh[newCount - 1 - k]);
        }
        for (const int i : changed) {
            const QModelIndex at = index(i);
            emit dataChanged(at, at);
        }
    }

  private:
    std::vector<Row> m_rows;
};

}  // namespace vivevod
