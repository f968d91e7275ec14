/*
 * Connects a model of document rows to painting and input. setRows() replaces the model's rows,
 * then layoutRows() gives each one a rectangle and fixes the widget's height from their number.
 * The delegate reads theme, hover and spinner phase back from the list at paint time, so a change
 * to one of them shows only after a viewport update. Clicks, keys and menu requests are first
 * resolved to a model index and leave as signals carrying a copy of the row.
 */
#include "documents/DocumentListView.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimerEvent>
#include <QToolTip>

#include <algorithm>

namespace vivevod {

class DocumentListView::Rows final : public RowListModel<DocumentRow> {
  public:
    using RowListModel<DocumentRow>::RowListModel;

    // An index without a row, or a role not listed, gives an invalid QVariant, which item views
    // take as "no data".
    QVariant data(const QModelIndex& index, int role) const override {
        const DocumentRow* row = this->row(index);
        if (!row) {
            return {};
        }
        switch (role) {
            case Qt::DisplayRole:
                return row->row().title;
            case Qt::AccessibleTextRole:
                return row->accessibleText();
            case Qt::ToolTipRole:
                return row->locationTooltip();
            default:
                return {};
        }
    }
};

class DocumentListView::Delegate final : public RowDelegate {
  public:
    explicit Delegate(DocumentListView& list) : RowDelegate(&list), m_list(list) {
        setFocusRing(1.5, 8);
    }

    QColor accent(const QStyleOptionViewItem&) const override {
        return QColor(m_list.theme().accent);
    }

  protected:
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const override {
        const std::vector<DocumentRow>& rows = m_list.rows();
        // An invalid index has row -1, so both bounds are checked before the vector is read.
        if (index.row() >= 0 && std::size_t(index.row()) < rows.size()) {
            rows[std::size_t(index.row())].paint(painter, option.rect, m_list.theme(),
                                                 m_list.hoveredRow() == index.row(),
                                                 m_list.spinnerPhase());
        }
    }

  private:
    // A reference, so each paint sees the list's current state; the list must outlive its
    // delegate.
    DocumentListView& m_list;
};

DocumentListView::DocumentListView(QWidget* parent) : RowListView(parent) {
    setObjectName(QStringLiteral("documentList"));
    setAccessibleName(QStringLiteral("Recent Files"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events arrive only while a button is held and the hover highlight
    // would not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    m_model = new Rows(this);
    setModel(m_model);
    setItemDelegate(new Delegate(*this));
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const DocumentRow* row = m_model->row(index)) {
            // The copy keeps the signal's argument valid if a slot calls setRows() and so replaces
            // the rows that `row` points into.
            const UnifiedDocumentRow copy = row->row();
            emit opened(copy);
        }
    });
}

// The first test matches documents by canonical key, the second compares whole rows, so the model
// can tell a changed row from a different document.
void DocumentListView::setRows(std::vector<DocumentRow> rows, const Theme& theme) {
    m_theme = theme;
    m_model->replace(
        std::move(rows),
        [](const DocumentRow& a, const DocumentRow& b) {
            return a.row().canonicalKey == b.row().canonicalKey;
        },
        [](const DocumentRow& a, const DocumentRow& b) { return a == b; });
    layoutRows();
    const bool spinning =
        std::any_of(m_model->rows().begin(), m_model->rows().end(), [](const DocumentRow& row) {
            return row.row().location == DocumentLocation::cloudOnly && row.isDownloading();
        });
    // The timer is started only when idle: restarting it on every setRows() would put off the next
    // tick. At 80 ms a step, the 12 phases take 960 ms a turn.
    if (spinning && !m_spinner.isActive()) {
        m_spinner.start(80, this);
    } else if (!spinning) {
        m_spinner.stop();
    }
    // The theme may have changed while the rows stayed equal, so the whole viewport is repainted.
    viewport()->update();
}

const std::vector<DocumentRow>& DocumentListView::rows() const {
    return m_model->rows();
}

// Three rows get tops 4, 64 and 124. The loop leaves y at 184; taking off the trailing gap of 12
// and adding the bottom margin of 4 gives a height of 176. An empty list has height 0.
void DocumentListView::layoutRows() {
    const int width = std::max(1, viewport()->width());
    std::vector<QRect> rects;
    rects.reserve(m_model->rows().size());
    int y = margin;
    for (std::size_t i = 0; i < m_model->rows().size(); ++i) {
        rects.emplace_back(0, y, width, DocumentRow::height);
        y += DocumentRow::height + spacing;
    }
    const int height = m_model->rows().empty() ? 0 : y - spacing + margin;
    setRowRects(std::move(rects), height);
    // setFixedHeight() can cause a resize event, which calls this method again; the comparison
    // ends that recursion once the height is in place.
    if (maximumHeight() != height) {
        setFixedHeight(height);
        updateGeometry();
    }
}

QSize DocumentListView::sizeHint() const {
    return QSize(260, contentHeight());
}

void DocumentListView::resizeEvent(QResizeEvent* event) {
    RowListView::resizeEvent(event);
    layoutRows();
}

void DocumentListView::setHovered(int row) {
    if (row == m_hovered) {
        return;
    }
    // update() only schedules a paint, so the old row is redrawn after m_hovered has moved on and
    // loses its highlight.
    const auto repaint = [this](int at) {
        if (at >= 0) {
            viewport()->update(visualRect(m_model->index(at)));
        }
    };
    repaint(m_hovered);
    m_hovered = row;
    repaint(m_hovered);
}

bool DocumentListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        // No move event follows once the pointer has left, so the highlight is cleared here.
        case QEvent::Leave:
            setHovered(-1);
            break;
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            const int at = rowAt(help->pos());
            const QString tip = at >= 0 ? m_model->rows()[std::size_t(at)].toolTipAt(
                                              help->pos(), visualRect(m_model->index(at)))
                                        : QString();
            if (tip.isEmpty()) {
                QToolTip::hideText();
            } else {
                QToolTip::showText(help->globalPos(), tip, viewport());
            }
            // The event ends here because the text depends on the point within the row; the base
            // class would show the ToolTipRole text anywhere on it.
            return true;
        }
        default:
            break;
    }
    return RowListView::viewportEvent(event);
}

void DocumentListView::mouseMoveEvent(QMouseEvent* event) {
    setHovered(rowAt(event->position().toPoint()));
}

void DocumentListView::mousePressEvent(QMouseEvent* event) {
    // Cleared first, so a press with another button or between rows leaves nothing for the release
    // to open.
    m_pressed = QPersistentModelIndex();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        // The keyboard goes on from the row clicked, which a click does not select.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        // A persistent index follows its row through model changes between press and release, and
        // turns invalid if the row is removed.
        m_pressed = index;
    }
}

void DocumentListView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex pressed = m_pressed;
    m_pressed = QPersistentModelIndex();
    // A click on a row opens it, as Return does.
    if (event->button() == Qt::LeftButton && pressed.isValid() &&
        indexAt(event->position().toPoint()) == pressed) {
        emit activated(pressed);
    }
}

void DocumentListView::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    const DocumentRow* row = m_model->row(index);
    if (!row) {
        return;
    }
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : viewport()->mapToGlobal(visualRect(index).center());
    const UnifiedDocumentRow copy = row->row();
    emit menuRequested(copy, at);
}

void DocumentListView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_spinner.timerId()) {
        m_spinnerPhase = (m_spinnerPhase + 1) % 12;
        viewport()->update();
        return;
    }
    // Timers other than the spinner's belong to the base classes, which need their events.
    RowListView::timerEvent(event);
}

void DocumentListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    RowListView::currentChanged(current, previous);
    // The list does not scroll itself: the scroll area around it brings the row into sight.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            // An invalid current index has a null rectangle, and then nothing scrolls.
            const QRect rect = visualRect(current);
            if (!rect.isNull() && scroll->widget()) {
                const QPoint at = viewport()->mapTo(scroll->widget(), rect.center());
                // The vertical margin is 48 / 2 + 12 = 36 around the row's centre, so the whole
                // row and the gap beside it come into view.
                scroll->ensureVisible(at.x(), at.y(), 0, rect.height() / 2 + spacing);
            }
            // Only the nearest enclosing scroll area is moved.
            break;
        }
    }
}

}  // namespace vivevod
