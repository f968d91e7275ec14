/*
 * Shows the script's outline as a scrolling list of indented rows under a painted header, and lets
 * the user jump to, collapse and reorder its entries. Changes in the controller schedule
 * rebuild(), which walks the tree, matches it to the flat outline, lays out the open rows and
 * hands their rectangles to the list and the rows to the model. List turns mouse, keyboard and
 * drag events into setExpanded(), activate() and drop(), while Delegate paints from the stored
 * rows. A drop edits the document later, and followMovedRow() finds the moved entry once a rebuild
 * shows it. Pointers to rows last until the next rebuild.
 */
#include "outline/OutlineDrawerView.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/SymbolPainter.h"
#include "model/SceneNumbering.h"
#include "outline/NavigatorSupport.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "text/ScreenplayText.h"
#include "windowing/RowListView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

const Theme& drawerTheme() {
    return ThemeStore::shared().current();
}

QColor secondary(const Theme& t) {
    return NavigatorSupport::faded(t.chromeText, 0.55);
}

QColor tertiary(const Theme& t) {
    return NavigatorSupport::faded(t.chromeText, 0.3);
}

// Notes can be neither dragged nor used as a drop target; scenes, sections and synopses can be
// both.
bool draggable(OutlineEntry::Kind kind) {
    return kind != OutlineEntry::Kind::note;
}

// rebuild() measures with these fonts and paintRow() draws with them. A row's height fits its text
// just because both sides use the same set.
struct DrawerFonts {
    QFont number = NavigatorSupport::font(10, QFont::Medium, false, true);
    QFont heading = NavigatorSupport::font(12, QFont::Medium, false, true);
    QFont length = NavigatorSupport::font(9, QFont::Medium, false, true);
    QFont act = NavigatorSupport::font(11, QFont::Black);
    QFont section = NavigatorSupport::font(12, QFont::DemiBold);
    QFont synopsis = NavigatorSupport::font(11, QFont::Normal, true);
    QFont note = NavigatorSupport::font(11);
    QFont title = NavigatorSupport::font(13, QFont::DemiBold);
    QFont caption = NavigatorSupport::font(10);
};

const DrawerFonts& drawerFonts() {
    static const DrawerFonts f;
    return f;
}

// The rows under `node` in the tree.
std::size_t descendantCount(const OutlineNode& node) {
    // Counts the whole subtree without the node itself. rebuild() adds this number to its
    // depth-first position when it leaves a subtree out, so that the rows after it still line up
    // with the flat outline.
    std::size_t count = node.children.size();
    for (const OutlineNode& child : node.children) {
        count += descendantCount(child);
    }
    return count;
}

// Draws `lines` centred vertically in `rect`, one per line spacing.
void drawLines(QPainter& painter, const QRect& rect, const QStringList& lines) {
    const QFontMetrics metrics(painter.font());
    // Two lines with a spacing of 16 in a rectangle 40 high take 32, so the first starts 4 below
    // the top.
    const int total = int(lines.size()) * metrics.lineSpacing();
    int y = rect.top() + (rect.height() - total) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRect(rect.left(), y, rect.width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

// The width of a scene heading row's length label.
int lengthLabelWidth(const QFont& font, const QString& label) {
    // The minimum of 28 keeps short labels in one column. rebuild() subtracts this same width
    // before it wraps the heading, so measuring and painting must both go through here.
    return std::max(28, QFontMetrics(font).horizontalAdvance(label));
}

// Where a section row's chevron sits.
QRect chevronRect(const QRect& row) {
    // The square works in whichever coordinates the row is given: the viewport's when painting,
    // the content's when a click is tested against it.
    return QRect(row.left() + 4, row.center().y() - 8, 16, 16);
}

}  // namespace

// The rows as an item model: each row's text, and what a screen reader says of it.
class OutlineDrawerView::Rows final : public RowListModel<Row> {
  public:
    using RowListModel<Row>::RowListModel;

    QVariant data(const QModelIndex& index, int role) const override {
        // An index that names no row gives null here, and the view then gets an empty value.
        const Row* row = this->row(index);
        if (!row) {
            return {};
        }
        switch (role) {
            case Qt::DisplayRole:
                return row->text;
            case Qt::AccessibleTextRole:
                return accessibleText(*row);
            case Qt::AccessibleDescriptionRole:
                return kindName(*row);
            default:
                return {};
        }
    }

    static QString kindName(const Row& row) {
        switch (row.entry.kind) {
            case OutlineEntry::Kind::sceneHeading:
                return QStringLiteral("Scene heading");
            case OutlineEntry::Kind::section:
                // A level-1 section is an act; deeper levels are plain sections.
                return row.entry.sectionLevel == 1 ? QStringLiteral("Act")
                                                   : QStringLiteral("Section");
            case OutlineEntry::Kind::synopsis:
                return QStringLiteral("Synopsis");
            case OutlineEntry::Kind::note:
                return QStringLiteral("Note");
        }
        return {};
    }

    // "Scene 12, INT. KITCHEN - DAY, 1 2/8 pages, current scene"; "Section, Chase, collapsed".
    static QString accessibleText(const Row& row) {
        QStringList parts;
        switch (row.entry.kind) {
            case OutlineEntry::Kind::sceneHeading:
                parts << (row.number.isEmpty() ? QStringLiteral("Scene")
                                               : QStringLiteral("Scene ") + row.number);
                parts << row.text;
                if (row.lengthLabel) {
                    parts << *row.lengthLabel;
                }
                if (row.locked) {
                    parts << QStringLiteral("number locked");
                }
                if (row.current) {
                    parts << QStringLiteral("current scene");
                }
                break;
            case OutlineEntry::Kind::section:
                // An act needs no spoken kind, because rebuild() already starts its text with
                // "ACT" and its number.
                if (row.entry.sectionLevel != 1) {
                    parts << QStringLiteral("Section");
                }
                parts << row.text;
                parts << (row.expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
                break;
            case OutlineEntry::Kind::synopsis:
            case OutlineEntry::Kind::note:
                parts << kindName(row) << row.text;
                break;
        }
        return parts.join(QStringLiteral(", "));
    }
};

// Paints one row as the drawer has always drawn it, in the rectangle the view gives.
class OutlineDrawerView::Delegate final : public RowDelegate {
  public:
    explicit Delegate(OutlineDrawerView& drawer) : RowDelegate(&drawer), m_drawer(drawer) {}

    QColor accent(const QStyleOptionViewItem&) const override {
        return QColor(drawerTheme().accent);
    }

  protected:
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const override;

  private:
    OutlineDrawerView& m_drawer;
};

void OutlineDrawerView::Delegate::paintRow(QPainter& painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    // The index is looked up in the drawer's own model, since painting needs the whole row and not
    // just the roles that data() offers.
    const Row* found = m_drawer.m_model->row(index);
    if (!found) {
        return;
    }
    const Row& row = *found;
    const Theme& t = drawerTheme();
    const DrawerFonts& f = drawerFonts();
    const QRect r = option.rect;
    const bool dragged = m_drawer.m_draggingEntryId == row.entry.id;
    // Set for each row, not just the dragged one, because the painter can carry the half opacity
    // of one row over to the next.
    painter.setOpacity(dragged ? 0.5 : 1.0);
    switch (row.entry.kind) {
        case OutlineEntry::Kind::sceneHeading: {
            if (row.current) {
                painter.fillRect(r, NavigatorSupport::faded(t.accent, 0.18));
                painter.fillRect(QRect(r.left(), r.top(), 3, r.height()), t.accent);
            }
            // The number sits right-aligned in a column of 26, so numbers of different lengths end
            // at the same place next to their headings.
            const QRect numberRect(r.left(), r.top(), 26, r.height());
            painter.setFont(f.number);
            painter.setPen(tertiary(t));
            painter.drawText(numberRect, Qt::AlignRight | Qt::AlignVCenter, row.number);
            if (row.locked) {
                // In front of the number and never outside the row: a number of three
                // characters or more leaves the lock the column's first points.
                const int numberWidth = QFontMetrics(f.number).horizontalAdvance(row.number);
                const qreal lockLeft =
                    std::max<qreal>(r.left(), numberRect.right() - numberWidth - 10);
                const QRectF lock(lockLeft, numberRect.center().y() - 4, 8, 8);
                SymbolPainter::draw(painter, QStringLiteral("lock.fill"), lock, secondary(t));
            }
            // The right edge of the heading moves left as things are placed there: first a margin
            // of 8, then the length label and a gap of 4 if the scene has a label.
            int right = r.right() - 8;
            if (row.lengthLabel) {
                painter.setFont(f.length);
                const int labelWidth = lengthLabelWidth(f.length, *row.lengthLabel);
                painter.drawText(QRect(right - labelWidth, r.top(), labelWidth, r.height()),
                                 Qt::AlignRight | Qt::AlignVCenter, *row.lengthLabel);
                right -= labelWidth + 4;
            }
            painter.setFont(f.heading);
            painter.setPen(t.chromeText);
            // For a row 200 wide at left 0 without a label, the number column ends at 25, the text
            // starts at 30 and the right edge is 191, which leaves 161. That is the width less 39,
            // the figure rebuild() wraps with; change both together.
            const QRect textRect(numberRect.right() + 5, r.top() + 4,
                                 right - numberRect.right() - 5, r.height() - 8);
            drawLines(painter, textRect, row.lines);
            break;
        }
        case OutlineEntry::Kind::section: {
            // The symbol is inset by 4 on each side, so it is drawn 8 by 8 inside a click area of
            // 16 by 16.
            SymbolPainter::draw(
                painter,
                row.expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                QRectF(chevronRect(r)).adjusted(4, 4, -4, -4), tertiary(t));
            const bool act = row.entry.sectionLevel == 1;
            painter.setFont(act ? f.act : f.section);
            painter.setPen(act ? secondary(t) : QColor(t.chromeText));
            // The text starts 20 in and is 28 narrower than the row, which is the width rebuild()
            // wraps a section with. The 4 above and below are the 8 it adds to the height.
            drawLines(painter, QRect(r.left() + 20, r.top() + 4, r.width() - 28, r.height() - 8),
                      row.lines);
            break;
        }
        case OutlineEntry::Kind::synopsis:
        case OutlineEntry::Kind::note: {
            const bool note = row.entry.kind == OutlineEntry::Kind::note;
            const QColor color = note ? QColor(t.folNote) : secondary(t);
            SymbolPainter::draw(
                painter, note ? QStringLiteral("bubble.left") : QStringLiteral("text.alignleft"),
                QRectF(r.left() + 8, r.center().y() - 5, 10, 10), note ? color : tertiary(t));
            painter.setFont(note ? f.note : f.synopsis);
            painter.setPen(color);
            // The inset of 24 and the 36 taken from the width match the wrapping width of synopses
            // and notes in rebuild(), and the 3 above and below match its 6 of extra height.
            drawLines(painter, QRect(r.left() + 24, r.top() + 3, r.width() - 36, r.height() - 6),
                      row.lines);
            break;
        }
    }
}

// The scrolling list of rows: an item view over the drawer's rows that paints the visible ones
// through the delegate with the guides and the drop line around them, takes clicks, drags and
// drops, and the keyboard: Return opens a row, Left and Right close and open a section, Alt+Up
// and Alt+Down move a row's block as a drag would.
class OutlineDrawerView::List final : public RowListView {
  public:
    explicit List(OutlineDrawerView& drawer) : RowListView(&drawer), m_drawer(drawer) {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        // Without tracking, moves arrive just while a button is held, and the cursor would not
        // change over a row.
        viewport()->setMouseTracking(true);
        viewport()->setObjectName(QStringLiteral("outlineRows"));
        setObjectName(QStringLiteral("outlineList"));
        setAccessibleName(QStringLiteral("Outline"));
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        RowListView::resizeEvent(event);
        // The row heights depend on the width through the line breaks, so the layout is redone at
        // once and not on the next turn, before the list paints at its new size.
        m_drawer.rebuild();
    }

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The second press of a double click counts as an ordinary press. A double click on a chevron
    // therefore toggles twice, and one on a row activates it again at the second release.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QPoint content(QPointF viewportPoint) const {
        // Events come in viewport coordinates, while the row rectangles are laid out from the top
        // of the whole content.
        return viewportPoint.toPoint() + QPoint(0, scrollY());
    }
    const Row* droppableRowAt(QPointF viewportPoint) const {
        const Row* row = m_drawer.rowAt(content(viewportPoint));
        return row && draggable(row->entry.kind) ? row : nullptr;
    }
    void setIndicator(std::optional<OutlineDropIndicator> indicator) {
        // Drag moves arrive in a steady stream, so the viewport is repainted just when the drop
        // line really changes place.
        if (m_drawer.m_dropIndicator != indicator) {
            m_drawer.m_dropIndicator = indicator;
            viewport()->update();
        }
    }
    // Alt+Up and Alt+Down: the move a drag onto the row before (or after) would make.
    bool moveCurrentRow(bool up);

    // The drawer holds the rows, the dragged id and the drop indicator. The list keeps nothing but
    // the state of the current press.
    OutlineDrawerView& m_drawer;
    // The pressed entry is kept by id, because a rebuild between press and release replaces the
    // rows and would leave a pointer dangling.
    std::optional<QUuid> m_pressed;
    QPoint m_pressPoint;
    // Stays set after a drag until the next press, so a release that follows the drag does not
    // activate the row.
    bool m_dragStarted = false;
};

bool OutlineDrawerView::List::event(QEvent* event) {
    // The row moves take Alt+Up and Alt+Down before any window shortcut does.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::AltModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            // Accepting the override makes Qt deliver the key to this widget as a normal key
            // press, where keyPressEvent() performs the move.
            event->accept();
            return true;
        }
    }
    return RowListView::event(event);
}

void OutlineDrawerView::List::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& t = drawerTheme();
    const DrawerFonts& f = drawerFonts();
    const int width = viewport()->width();
    // With an empty tree there are no rows, guides or drop line to paint, so the placeholder is
    // all that is drawn.
    if (m_drawer.m_treeEmpty) {
        // The empty state, centred in the list.
        const QRect area = viewport()->rect();
        const QRectF symbol(area.center().x() - 14, area.center().y() - 44, 28, 28);
        SymbolPainter::draw(painter, QStringLiteral("list.bullet"), symbol, secondary(t));
        painter.setPen(t.chromeText);
        painter.setFont(f.title);
        painter.drawText(QRect(0, area.center().y() - 10, width, 20), Qt::AlignCenter,
                         QStringLiteral("No outline yet"));
        painter.setPen(secondary(t));
        painter.setFont(f.caption);
        painter.drawText(QRect(16, area.center().y() + 12, width - 32, 36),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QStringLiteral("Add scene headings or sections (# Act One)."));
        return;
    }
    // The guides are stored in content coordinates. The exposed area is moved into those for the
    // comparison, and each guide is moved back by the scroll offset when it is filled.
    const QRect visible = event->rect().translated(0, scrollY());
    for (const Guide& guide : m_drawer.m_guides) {
        if (guide.bottom >= visible.top() && guide.top <= visible.bottom()) {
            painter.fillRect(QRect(guide.x, guide.top - scrollY(), 2, guide.bottom - guide.top),
                             guide.color);
        }
    }
    // The order is the stacking order: guides lie beneath the rows, and the drop line is painted
    // last so that no row's highlight covers it.
    paintRows(painter, event->rect());
    if (m_drawer.m_dropIndicator) {
        // A rebuild during the drag can remove the target row. There is then no rectangle, and the
        // line is left out.
        if (const std::optional<QRect> r = m_drawer.rowRect(m_drawer.m_dropIndicator->entryId)) {
            // The line is 2 high and stays inside the row. For a row from 40 with height 24,
            // "before" fills 40 and 41, while bottom() is 63 and "after" fills 62 and 63.
            const int y = m_drawer.m_dropIndicator->position == OutlineDropPosition::before
                              ? r->top()
                              : r->bottom() - 1;
            painter.fillRect(QRect(r->left(), y, r->width(), 2), t.accent);
        }
    }
}

void OutlineDrawerView::List::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const Row* row = m_drawer.m_model->row(current);
    if (event->modifiers() == Qt::AltModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // The key is used up even when no move is possible, so that the base view does not treat
        // it as navigation.
        moveCurrentRow(event->key() == Qt::Key_Up);
        event->accept();
        return;
    }
    if (row && row->entry.kind == OutlineEntry::Kind::section &&
        event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        const bool open = event->key() == Qt::Key_Right;
        // A section already in the wanted state is left alone, which saves a rebuild, yet the key
        // is still taken. After setExpanded() the row pointer is stale and must not be used.
        if (open != row->expanded) {
            m_drawer.setExpanded(row->entry.id, open);
        }
        event->accept();
        return;
    }
    RowListView::keyPressEvent(event);
}

bool OutlineDrawerView::List::moveCurrentRow(bool up) {
    const auto& rows = m_drawer.rows();
    const int at = currentIndex().row();
    // Without a current row the index is -1. A current note is turned away here too, as it would
    // be in a drag.
    if (at < 0 || std::size_t(at) >= rows.size() || !draggable(rows[std::size_t(at)].entry.kind)) {
        return false;
    }
    const Row& source = rows[std::size_t(at)];
    // The rows a section holds are indented below it; moving next to one of them is moving the
    // block into itself.
    std::size_t end = std::size_t(at) + 1;
    // For a section at left 0 followed by rows at 14, 28 and 0, the loop stops at the last one,
    // the first row outside the block. A collapsed section has no rows below it to pass.
    if (source.entry.kind == OutlineEntry::Kind::section) {
        while (end < rows.size() && rows[end].rect.left() > source.rect.left()) {
            ++end;
        }
    }
    std::optional<std::size_t> target;
    // Upwards the search takes the nearest draggable row at any depth, so it can be the section
    // that holds the source. Notes are passed over in both directions.
    if (up) {
        for (std::size_t i = std::size_t(at); i-- > 0;) {
            if (draggable(rows[i].entry.kind)) {
                target = i;
                break;
            }
        }
    } else {
        for (std::size_t i = end; i < rows.size(); ++i) {
            if (draggable(rows[i].entry.kind)) {
                target = i;
                break;
            }
        }
    }
    if (!target) {
        return false;
    }
    // The ids refer to the current rows. That is sound because the move is queued with copies of
    // them and the rows are not replaced during this call.
    m_drawer.drop(source.entry.id, rows[*target].entry.id,
                  up ? OutlineDropPosition::before : OutlineDropPosition::after);
    return true;
}

void OutlineDrawerView::List::mousePressEvent(QMouseEvent* event) {
    // Forgotten before the button is looked at, so a press of another button also cancels a
    // pending click or drag.
    m_pressed.reset();
    m_dragStarted = false;
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const Row* row = m_drawer.rowAt(content(event->position()));
    if (!row) {
        return;
    }
    // The keyboard goes on from the row clicked (which is not selected by it).
    const auto index = m_drawer.m_model->index(int(row - m_drawer.rows().data()));
    // The row's position in the vector is its model index. The current index moves without
    // touching the selection.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // The chevron acts on the press. m_pressed is left empty, so the release that follows neither
    // jumps nor starts a drag.
    if (row->entry.kind == OutlineEntry::Kind::section &&
        chevronRect(row->rect).contains(content(event->position()))) {
        m_drawer.setExpanded(row->entry.id, !row->expanded);
        return;
    }
    m_pressed = row->entry.id;
    m_pressPoint = event->position().toPoint();
}

void OutlineDrawerView::List::mouseMoveEvent(QMouseEvent* event) {
    const Row* hovered = m_drawer.rowAt(content(event->position()));
    viewport()->setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!m_pressed || m_dragStarted || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Small movements of the hand during a click stay below the platform's drag distance and still
    // count as a click.
    if ((event->position().toPoint() - m_pressPoint).manhattanLength() <
        QApplication::startDragDistance()) {
        return;
    }
    // The id is copied because m_pressed can be reset while the drag runs, and the row is then
    // looked up afresh, as a rebuild may have given it a new place or removed it.
    const QUuid id = *m_pressed;
    const auto& rows = m_drawer.rows();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.entry.id == id; });
    if (row == rows.end() || !draggable(row->entry.kind)) {
        return;
    }
    // Set before the drag starts, since moves handled inside the drag's own event loop would
    // otherwise begin a second one.
    m_dragStarted = true;
    m_drawer.m_draggingEntryId = id;
    viewport()->update();
    auto* payload = new QMimeData;
    payload->setText(NavigatorSupport::payloadText(id));
    // The list can be destroyed while the drag's event loop runs; the guarded pointer tells
    // whether its members may still be touched.
    QPointer<List> self(this);
    NavigatorSupport::runDrag(viewport(), payload);
    // The drag is over (dropped here, elsewhere or cancelled): the row is itself again.
    if (self) {
        m_drawer.m_draggingEntryId.reset();
        m_pressed.reset();
        viewport()->update();
    }
}

void OutlineDrawerView::List::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<QUuid> pressed = m_pressed;
    m_pressed.reset();
    // The press is already cleared at this point, so each press leads to at most one activation,
    // whichever way this goes.
    if (!pressed || m_dragStarted || event->button() != Qt::LeftButton) {
        return;
    }
    const Row* row = m_drawer.rowAt(content(event->position()));
    // Releasing on another row than the one pressed does nothing, so a click can be called off by
    // moving away.
    if (row && row->entry.id == *pressed) {
        // A copy, because a rebuild set off by the jump would replace the vector this row lives
        // in.
        const Row copy = *row;
        m_drawer.activate(copy);
    }
}

void OutlineDrawerView::List::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Accepted even away from any droppable row: Qt sends no further move events for a drag
    // refused on entry, and the pointer could then never reach a row.
    event->acceptProposedAction();
    if (const Row* row = droppableRowAt(event->position())) {
        setIndicator(OutlineDropIndicator{row->entry.id, OutlineDropPosition::before});
    }
}

void OutlineDrawerView::List::dragMoveEvent(QDragMoveEvent* event) {
    const Row* row = droppableRowAt(event->position());
    if (!row) {
        setIndicator(std::nullopt);
        event->ignore();
        return;
    }
    // m_draggingEntryId is set by a drag started in this list, so a drag from another navigator
    // has nothing to match here.
    if (m_drawer.m_draggingEntryId == row->entry.id) {
        setIndicator(std::nullopt);
        event->ignore();  // no drop on the dragged row itself
        return;
    }
    // The distance from the top of the row picks the side: above the threshold the block goes
    // before the row, from the threshold on it goes after.
    const double y = content(event->position()).y() - row->rect.top();
    setIndicator(OutlineDropIndicator{row->entry.id, y < dropLineThreshold
                                                         ? OutlineDropPosition::before
                                                         : OutlineDropPosition::after});
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void OutlineDrawerView::List::dragLeaveEvent(QDragLeaveEvent*) {
    setIndicator(std::nullopt);
}

void OutlineDrawerView::List::dropEvent(QDropEvent* event) {
    const Row* row = droppableRowAt(event->position());
    if (!row) {
        event->ignore();
        return;
    }
    if (!event->mimeData()->hasText()) {
        setIndicator(std::nullopt);
        m_drawer.m_draggingEntryId.reset();
        event->ignore();
        return;
    }
    // Read before the indicator is cleared below, so the block lands where the line was last
    // shown. Without a line it goes before the row.
    const OutlineDropPosition position =
        m_drawer.m_dropIndicator ? m_drawer.m_dropIndicator->position : OutlineDropPosition::before;
    const QUuid target = row->entry.id;
    const std::optional<QUuid> source = NavigatorSupport::payloadId(event->mimeData()->text());
    setIndicator(std::nullopt);
    m_drawer.m_draggingEntryId.reset();
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The indicator and the dragged row's fading are already gone when the move is asked for,
    // whatever the document answers.
    if (source) {
        m_drawer.drop(*source, target, position);
    }
}

// ---------------------------------------------------------------- drawer

OutlineDrawerView::OutlineDrawerView(EditorController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("outlineDrawer"));
    auto* layout = new QVBoxLayout(this);
    // The header is painted by the drawer itself and not by a child, so the layout leaves its
    // height free, plus 1 for the divider.
    layout->setContentsMargins(0, headerHeight + 1, 0, 0);
    layout->setSpacing(0);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("outlineNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 6, 12, 6);
    m_notice->setFont(NavigatorSupport::font(10));
    m_notice->hide();
    layout->addWidget(m_notice);
    // The model and the list must exist before the first rebuild(), which reads the shown rows and
    // the viewport's width.
    m_model = new Rows(this);
    m_list = new List(*this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new Delegate(*this));
    // The view's own activation, such as Return on the current row, takes the same path as a
    // click. The row is copied for the same reason as there.
    connect(m_list, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const Row* row = m_model->row(index)) {
            const Row copy = *row;
            activate(copy);
        }
    });
    layout->addWidget(m_list, 1);
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(5000);
    connect(&m_noticeTimer, &QTimer::timeout, m_notice, &QLabel::hide);
    // One edit can emit several of these signals, so they ask for a rebuild and do not run it. The
    // drawer also works without a controller and then shows the empty state.
    if (controller) {
        for (auto signal :
             {&EditorController::outlineChanged, &EditorController::outlineTreeChanged,
              &EditorController::currentOutlineIndexChanged, &EditorController::pageBreaksChanged,
              &EditorController::documentEndYChanged}) {
            connect(controller, signal, this, &OutlineDrawerView::scheduleRebuild);
        }
    }
    // Colours are not part of the comparison in rebuild(), so after a theme change it could find
    // nothing to repaint. The drawer and the viewport are therefore updated in full.
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] {
        rebuild();
        update();
        m_list->viewport()->update();
    });
    rebuild();
}

QString OutlineDrawerView::summaryText(const std::vector<OutlineEntry>& outline) {
    qint64 scenes = 0;
    qint64 acts = 0;
    for (const OutlineEntry& entry : outline) {
        if (entry.kind == OutlineEntry::Kind::sceneHeading) {
            ++scenes;
        } else if (entry.kind == OutlineEntry::Kind::section && entry.sectionLevel == 1) {
            ++acts;
        }
    }
    QStringList parts;
    // Acts are named just when there are some, while scenes are counted even at zero: one act and
    // three scenes give "1 act · 3 scenes", an empty outline gives "0 scenes".
    if (acts > 0) {
        parts << QString::number(acts) +
                     (acts == 1 ? QStringLiteral(" act") : QStringLiteral(" acts"));
    }
    parts << QString::number(scenes) +
                 (scenes == 1 ? QStringLiteral(" scene") : QStringLiteral(" scenes"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

void OutlineDrawerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs a rebuild that came due while the drawer was hidden; without this it would show old
    // rows until the next change.
    m_rebuild.shown();
}

namespace {

// Whether two rows paint alike (their entries may stand elsewhere in the text or have a new id).
bool paintsAlike(const OutlineDrawerView::Row& a, const OutlineDrawerView::Row& b) {
    // The wrapped lines stand for the text, since they are what is drawn. The rectangle is
    // compared too, so a row that has merely shifted counts as changed.
    return a.rect == b.rect && a.entry.kind == b.entry.kind &&
           a.entry.sectionLevel == b.entry.sectionLevel && a.current == b.current &&
           a.expanded == b.expanded && a.locked == b.locked && a.number == b.number &&
           a.lengthLabel == b.lengthLabel && a.lines == b.lines;
}

}  // namespace

std::vector<std::optional<QString>> OutlineDrawerView::lengthLabels(
    const std::vector<OutlineEntry>& outline) {
    // One slot for each outline row, so the result is indexed like the outline; rows other than
    // scene headings keep an empty slot.
    std::vector<std::optional<QString>> labels(outline.size());
    if (!m_controller) {
        m_lengths = {};
        return labels;
    }
    const std::vector<PageBreak>& breaks = m_controller->pageBreaks();
    const double endY = m_controller->documentEndY();
    // A scene's length depends on its own top, the top of the next scene heading or section (or
    // the end of the document) and the page breaks. Where the page breaks are those of the last
    // time, the labels of the scenes that end before the first row that moved stay.
    std::size_t stale = 0;
    // Different page breaks can alter any label, so stale stays 0 and every scene is asked again.
    if (m_lengths.valid && m_lengths.breaks == breaks) {
        std::size_t moved = 0;
        const std::size_t common = std::min(outline.size(), m_lengths.kinds.size());
        // Counts the leading rows whose kind and top are unchanged. Text does not matter here, as
        // it has no part in a length unless it moves a row.
        while (moved < common && outline[moved].kind == m_lengths.kinds[moved] &&
               outline[moved].yPosition == m_lengths.tops[moved]) {
            ++moved;
        }
        const bool sameRows = moved == outline.size() && moved == m_lengths.kinds.size();
        if (sameRows && m_lengths.endY == endY) {
            return m_lengths.labels;
        }
        // From the last scene heading before the first moved row (with the same rows, the end of
        // the document moved: the last scene heading).
        const std::size_t limit = sameRows ? outline.size() : moved;
        // Take scene, scene, section, scene, where the last has moved: moved is 3 and the last
        // scene before it is at 1. The label at 0 is kept, and those at 1 and 3 are asked again.
        for (std::size_t i = 0; i < limit; ++i) {
            if (outline[i].kind == OutlineEntry::Kind::sceneHeading) {
                stale = i;
            }
        }
    }
    for (std::size_t i = 0; i < outline.size(); ++i) {
        if (outline[i].kind != OutlineEntry::Kind::sceneHeading) {
            continue;
        }
        // An index below stale lies within the unchanged leading rows, so it exists in the stored
        // labels and means the same scene there.
        labels[i] = i < stale ? m_lengths.labels[i] : m_controller->sceneLengthLabel(qint64(i));
    }
    // Everything the next comparison reads is stored together, so that labels, tops, page breaks
    // and end always belong to the same layout.
    m_lengths.valid = true;
    m_lengths.breaks = breaks;
    m_lengths.endY = endY;
    m_lengths.kinds.resize(outline.size());
    m_lengths.tops.resize(outline.size());
    for (std::size_t i = 0; i < outline.size(); ++i) {
        m_lengths.kinds[i] = outline[i].kind;
        m_lengths.tops[i] = outline[i].yPosition;
    }
    m_lengths.labels = labels;
    return labels;
}

void OutlineDrawerView::rebuild() {
    // Cleared first: a request still queued has nothing left to do, and a change arriving during
    // this rebuild can ask for a new one.
    m_rebuild.done();
    // Lasting empty vectors let the references below bind in the same way with and without a
    // controller, with no copy of the outline.
    static const std::vector<OutlineEntry> noOutline;
    static const std::vector<OutlineNode> noTree;
    const std::vector<OutlineEntry>& outline = m_controller ? m_controller->outline() : noOutline;
    const std::vector<OutlineNode>& tree = m_controller ? m_controller->outlineTree() : noTree;

    // Per row of the flat outline: the scene numbers of the script's numbering, the act numbers
    // of level-1 sections and the scenes' lengths.
    std::vector<std::optional<QString>> forced;
    // For section, scene, synopsis, scene this becomes -1, 0, -1, 1, and actNumber becomes 1, 0,
    // 0, 0. Both are indexed by outline row, so a collapsed section does not change the numbers of
    // what follows it.
    std::vector<qsizetype> sceneOrdinal(outline.size(), -1);
    std::vector<qint64> actNumber(outline.size(), 0);
    qint64 acts = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const OutlineEntry& entry = outline[i];
        if (entry.kind == OutlineEntry::Kind::sceneHeading) {
            sceneOrdinal[i] = qsizetype(forced.size());
            forced.push_back(entry.forcedSceneNumber);
        } else if (entry.kind == OutlineEntry::Kind::section && entry.sectionLevel == 1) {
            actNumber[i] = ++acts;
        }
    }
    // Numbers are resolved for the whole script, and again just when the list of forced numbers
    // differs. Adding or removing a scene changes that list's length and so counts as well.
    if (forced != m_forcedNumbers || m_sceneNumbers.size() != forced.size()) {
        m_sceneNumbers = SceneNumbering::resolve(forced);
        m_forcedNumbers = std::move(forced);
    }
    const std::vector<std::optional<QString>> labels = lengthLabels(outline);
    const std::optional<qint64> current =
        m_controller ? m_controller->currentOutlineIndex() : std::nullopt;
    std::optional<QUuid> currentId;
    // The current index is checked against this outline before use. One that is out of range or
    // not on a scene heading marks no row.
    if (current && *current >= 0 && *current < qint64(outline.size()) &&
        outline[std::size_t(*current)].kind == OutlineEntry::Kind::sceneHeading) {
        currentId = outline[std::size_t(*current)].id;
    }
    // The tree read depth-first holds the outline's rows in order; a row found elsewhere (the
    // two out of step) is looked up by id.
    QHash<QUuid, std::size_t> indexOf;
    const auto outlineIndex = [&](const OutlineEntry& entry,
                                  std::size_t expected) -> std::optional<std::size_t> {
        // In the usual case this costs one comparison per row. The hash is filled at the first
        // mismatch and then serves the rest of the rebuild.
        if (expected < outline.size() && outline[expected].id == entry.id) {
            return expected;
        }
        if (indexOf.isEmpty()) {
            for (std::size_t i = 0; i < outline.size(); ++i) {
                indexOf.insert(outline[i].id, i);
            }
        }
        const auto found = indexOf.constFind(entry.id);
        return found == indexOf.constEnd() ? std::nullopt : std::optional(*found);
    };

    const Theme& t = drawerTheme();
    const DrawerFonts& f = drawerFonts();
    const QFontMetrics headingMetrics(f.heading), actMetrics(f.act), sectionMetrics(f.section),
        synopsisMetrics(f.synopsis), noteMetrics(f.note);
    // A viewport without width still counts as 1, so the rectangles and the comparison with the
    // last layout keep a positive width.
    const int width = std::max(1, m_list->viewport()->width());
    const bool sameWidth = width == m_layoutWidth;
    std::vector<Row> rows;
    // This refers to the model's present rows, which serve for reusing lines and for finding what
    // changed. It has to be done with before replace() below.
    const std::vector<Row>& shown = m_model->rows();
    rows.reserve(shown.size());
    std::vector<Guide> guides;
    std::size_t depthFirst = 0;
    int y = 4;
    // Lines are broken again only where a row's text, kind, indentation or label width changed.
    const auto lines = [&](const Row& row, const QFont& font, int textWidth, int maxLines) {
        // Rows are compared by position. After an insertion the later rows meet a different old
        // row and go to wrappedLines(), whose cache usually still has them. The font needs no
        // check, as it follows from kind and level.
        const std::size_t at = rows.size();
        if (sameWidth && at < shown.size()) {
            const Row& old = shown[at];
            if (old.entry.kind == row.entry.kind &&
                old.entry.sectionLevel == row.entry.sectionLevel &&
                old.rect.left() == row.rect.left() && old.text == row.text &&
                old.lengthLabel == row.lengthLabel) {
                return old.lines;
            }
        }
        return NavigatorSupport::wrappedLines(font, row.text, textWidth, maxLines);
    };
    const auto add = [&](const OutlineNode& node, int x, qint64& ordinal, auto& self) -> void {
        // The lambda is handed itself as the last argument so that it can recurse. x is the
        // indentation, and y grows across all calls.
        const OutlineEntry& entry = node.entry;
        Row row;
        row.entry = entry;
        // The left edge is needed before the lines are, because reusing old lines depends on an
        // equal indentation.
        row.rect.setLeft(x);
        // Advances once for each node visited. Every branch that skips children must add their
        // number, or all later rows would miss their expected place.
        const std::optional<std::size_t> index = outlineIndex(entry, depthFirst++);
        int height = 0;
        switch (entry.kind) {
            case OutlineEntry::Kind::sceneHeading: {
                row.text = entry.text;
                if (index) {
                    const qsizetype n = sceneOrdinal[*index];
                    row.number = n >= 0 && std::size_t(n) < m_sceneNumbers.size()
                                     ? m_sceneNumbers[std::size_t(n)]
                                     : QString();
                    row.lengthLabel = labels[*index];
                } else {
                    // A scene that the outline does not hold gets a provisional number from its
                    // own subtree, and no length label.
                    row.number = QString::number(++ordinal);
                }
                row.locked = entry.forcedSceneNumber.has_value();
                // Compared by id, so the highlight stays right even where tree and outline are out
                // of step.
                row.current = currentId == entry.id;
                // As painted: the number column and its gap, the right margin, the length label.
                const int textWidth =
                    width - x - 39 -
                    (row.lengthLabel ? lengthLabelWidth(f.length, *row.lengthLabel) + 4 : 0);
                // A scene heading takes at most two lines. Its height adds 8 to them, the 4 above
                // and 4 below that paintRow() leaves free.
                row.lines = lines(row, f.heading, textWidth, 2);
                height = 8 + int(row.lines.size()) * headingMetrics.lineSpacing();
                break;
            }
            case OutlineEntry::Kind::section: {
                const bool act = entry.sectionLevel == 1;
                if (act) {
                    // A row the flat outline lacks comes after all the acts it holds.
                    const qint64 n = index ? actNumber[*index] : acts + 1;
                    // The first act with the text "Chase" reads "ACT 1 — CHASE". The entry's text
                    // is appended after arg(), so a "%1" inside it is left as it stands.
                    row.text =
                        text::upperCased(QStringLiteral("ACT %1 \u2014 ").arg(n) + entry.text);
                } else {
                    row.text = entry.text;
                }
                // Just the collapsed ids are remembered, which makes a section that has not been
                // seen before start out expanded.
                row.expanded = !m_collapsed.contains(entry.id);
                const QFontMetrics& metrics = act ? actMetrics : sectionMetrics;
                row.lines = lines(row, act ? f.act : f.section, width - x - 28, 2);
                // One line with a spacing of 15 would give 23 and is raised to 24, which keeps
                // room for the chevron's click area of 16; two lines give 38.
                height = std::max(24, 8 + int(row.lines.size()) * metrics.lineSpacing());
                break;
            }
            case OutlineEntry::Kind::synopsis:
                row.text = entry.text;
                row.lines = lines(row, f.synopsis, width - x - 36, 3);
                height = 6 + int(row.lines.size()) * synopsisMetrics.lineSpacing();
                break;
            case OutlineEntry::Kind::note:
                row.text = entry.text;
                row.lines = lines(row, f.note, width - x - 36, 2);
                height = 6 + int(row.lines.size()) * noteMetrics.lineSpacing();
                break;
        }
        // The row reaches from its indentation to the right edge, so highlight and drop line begin
        // at x. Rows touch without gaps.
        row.rect = QRect(x, y, width - x, height);
        y += height;
        // Read before the row is moved into the vector, after which it may not be relied on.
        const bool expanded = row.expanded;
        rows.push_back(std::move(row));
        // What belongs to a scene is shown whenever the scene is; a scene heading cannot be
        // collapsed and has no guide.
        if (entry.kind == OutlineEntry::Kind::sceneHeading) {
            for (const OutlineNode& child : node.children) {
                self(child, x + 18, ordinal, self);
            }
        } else if (entry.kind == OutlineEntry::Kind::section) {
            // A closed section with two scenes, one of them holding a synopsis, moves the
            // depth-first position on by 3. With no children the sum adds 0. Neither case gets a
            // guide.
            if (!expanded || node.children.empty()) {
                depthFirst += descendantCount(node);
                return;
            }
            const int top = y;
            // Kept as an index and not as a reference, since nested sections add guides of their
            // own and the vector may move in memory. The bottom is known after the children are
            // laid out.
            const std::size_t guideIndex = guides.size();
            QColor color = t.accent;
            if (!t.navLevels.empty()) {
                // Levels count from 1 and the colours repeat: with three colours, level 4 gives 3
                // % 3 = 0, the first again. A level below 1 is treated as 1.
                const std::size_t level =
                    std::size_t(std::max<std::int64_t>(entry.sectionLevel - 1, 0));
                color = t.navLevels[level % t.navLevels.size()];
            }
            guides.push_back(Guide{x + 8, top, top, color});
            for (const OutlineNode& child : node.children) {
                self(child, x + 14, ordinal, self);
            }
            guides[guideIndex].bottom = y;
        } else {
            // Children of a synopsis or note are not shown, yet the flat outline counts them, so
            // they are passed over here.
            depthFirst += descendantCount(node);
        }
    };
    for (const OutlineNode& node : tree) {
        qint64 ordinal = 0;  // a fresh scene counter per top-level subtree
        add(node, 0, ordinal, add);
    }

    // Only what paints differently is painted again: the rows and guides that changed, and the
    // header when its summary did.
    QRegion dirty;
    // Worked out before the model and the guides take their new values, because it compares the
    // new layout with the one on screen.
    const bool emptyChanged = tree.empty() != m_treeEmpty;
    if (emptyChanged || !sameWidth) {
        // A new width moves the right edge and perhaps the breaks of every row. The taller of the
        // old and new layouts is repainted, which also clears rows that are gone.
        dirty = QRect(0, 0, width, std::max(y, m_contentHeight) + 8);
    } else {
        // Rows are compared by position, and both rectangles are marked: the new one to draw the
        // row, the old one to wipe what stood there. A row that grows makes all rows below it
        // differ by their top.
        const std::size_t common = std::min(rows.size(), shown.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (!paintsAlike(rows[i], shown[i])) {
                dirty += rows[i].rect;
                dirty += shown[i].rect;
            }
        }
        for (std::size_t i = common; i < rows.size(); ++i) {
            dirty += rows[i].rect;
        }
        for (std::size_t i = common; i < shown.size(); ++i) {
            dirty += shown[i].rect;
        }
        // Guides are few and thin, so when one differs, all the old and new ones are marked.
        if (guides != m_guides) {
            for (const std::vector<Guide>* list : {&guides, &m_guides}) {
                for (const Guide& guide : *list) {
                    dirty += QRect(guide.x, guide.top, 2, guide.bottom - guide.top);
                }
            }
        }
    }
    // The view takes the rows' places first, then the model tells it (and a screen reader)
    // which rows came, went or changed.
    std::vector<QRect> rects;
    rects.reserve(rows.size());
    for (const Row& row : rows) {
        rects.push_back(row.rect);
    }
    m_list->setRowRects(std::move(rects), y + 8);
    // Rows are matched by entry id. Among matched rows, those that do not paint alike count as
    // changed.
    m_model->replace(
        std::move(rows), [](const Row& a, const Row& b) { return a.entry.id == b.entry.id; },
        paintsAlike);
    // Has to come after replace(), since it searches the model's rows for the moved entry. It does
    // nothing when no move is awaited.
    followMovedRow();
    m_guides = std::move(guides);
    // The next rebuild reuses lines and repaints in part just if the width is still this one.
    m_layoutWidth = width;
    m_treeEmpty = tree.empty();
    m_contentHeight = y;
    if (emptyChanged) {
        // The empty state sits in the middle of the list, wherever the rows end.
        m_list->viewport()->update();
    } else if (!dirty.isEmpty()) {
        // The region is gathered in content coordinates and shifted by the scroll offset, because
        // the viewport repaints in its own.
        m_list->viewport()->update(dirty.translated(0, -m_list->scrollY()));
    }
    QString summary = summaryText(outline);
    if (summary != m_summary) {
        m_summary = std::move(summary);
        update(QRect(0, 0, this->width(), headerHeight + 1));
    }
}

void OutlineDrawerView::forgetNestedCollapse(const QUuid& sectionId) {
    if (!m_controller) {
        return;
    }
    // The section itself keeps its collapsed state; just what lies beneath it is forgotten.
    // Removing an id that is not in the set has no effect.
    const auto forgetBelow = [this](const OutlineNode& node, auto& self) -> void {
        for (const OutlineNode& child : node.children) {
            m_collapsed.remove(child.id);
            self(child, self);
        }
    };
    const auto find = [&](const std::vector<OutlineNode>& nodes, auto& self) -> bool {
        for (const OutlineNode& node : nodes) {
            if (node.id == sectionId) {
                forgetBelow(node, forgetBelow);
                return true;
            }
            // Searches depth-first and stops at the first node with the id. If the tree no longer
            // holds the section, nothing is forgotten.
            if (self(node.children, self)) {
                return true;
            }
        }
        return false;
    };
    find(m_controller->outlineTree(), find);
}

const OutlineDrawerView::Row* OutlineDrawerView::rowAt(QPoint contentPoint) const {
    // The list tests points in viewport coordinates, so the scroll offset is taken off again. A
    // point beside or below the rows gives null.
    const int row = m_list->rowAt(contentPoint - QPoint(0, m_list->scrollY()));
    return row >= 0 && std::size_t(row) < rows().size() ? &rows()[std::size_t(row)] : nullptr;
}

std::optional<QRect> OutlineDrawerView::rowRect(const QUuid& entryId) const {
    // Looks through the rows laid out now, so an entry inside a collapsed section has no
    // rectangle. The result is in viewport coordinates, unlike the stored one.
    for (const Row& row : rows()) {
        if (row.entry.id == entryId) {
            return row.rect.translated(0, -m_list->scrollY());
        }
    }
    return std::nullopt;
}

QWidget* OutlineDrawerView::listViewport() const {
    return m_list->viewport();
}

QAbstractItemView* OutlineDrawerView::listView() const {
    return m_list;
}

const std::vector<OutlineDrawerView::Row>& OutlineDrawerView::rows() const {
    return m_model->rows();
}

void OutlineDrawerView::setExpanded(const QUuid& sectionId, bool expanded) {
    if (expanded) {
        m_collapsed.remove(sectionId);
    } else {
        m_collapsed.insert(sectionId);
        // The rows inside are made anew when the section opens again: its nested sections open
        // expanded, whatever they were.
        forgetNestedCollapse(sectionId);
    }
    // Must come last: callers pass the id straight from a row, and the rebuild replaces that row,
    // leaving the reference dangling.
    rebuild();
}

QString OutlineDrawerView::notice() const {
    // A notice counts while it can be seen, so a hidden drawer reports none even if the label has
    // text.
    return m_notice->isVisible() ? m_notice->text() : QString();
}

void OutlineDrawerView::activate(const Row& row) {
    NavigatorSupport::jumpRecorded(m_controller, qsizetype(row.entry.paragraphLocation));
}

void OutlineDrawerView::drop(const QUuid& source, const QUuid& target,
                             OutlineDropPosition position) {
    // A new drop replaces the tracking of an earlier one that has not been found yet, so the
    // current row follows the latest move.
    m_entriesBeforeMove.clear();
    m_movedBlockLocation.reset();
    if (m_controller) {
        // Taken before the move is queued. A row whose id is not in this set has come into the
        // outline since, which is how followMovedRow() tells the moved block from what stood
        // there.
        for (const OutlineEntry& entry : m_controller->outline()) {
            m_entriesBeforeMove.insert(entry.id);
        }
    }
    // The callbacks use this drawer, which is also passed as the context, so they are not run once
    // it is destroyed.
    NavigatorSupport::moveBlockLater(
        m_controller, this, source, target, position, OutlineBlockExtent::entry,
        [this] {
            showNotice(
                QStringLiteral("The outline was not reordered: a block cannot move into "
                               "itself or next to where it stands, and the text must match "
                               "the outline."));
        },
        [this](qsizetype location) {
            // The outline may show the move before or after this call, so the search is made here
            // and again at the end of each rebuild, until one of them succeeds.
            m_movedBlockLocation = location;
            followMovedRow();
        });
}

void OutlineDrawerView::followMovedRow() {
    if (!m_movedBlockLocation) {
        return;
    }
    const auto& rows = m_model->rows();
    const auto found = std::find_if(rows.begin(), rows.end(), [this](const Row& row) {
        // The location alone is not enough: while the outline is still the old one, another entry
        // can stand at that very place, and the current row would jump to it.
        return row.entry.paragraphLocation == *m_movedBlockLocation &&
               !m_entriesBeforeMove.contains(row.entry.id);
    });
    if (found == rows.end()) {
        return;  // the outline has not shown the move yet
    }
    // Cleared once found, so later rebuilds leave the current row to the user.
    m_movedBlockLocation.reset();
    m_entriesBeforeMove.clear();
    m_list->selectionModel()->setCurrentIndex(m_model->index(int(found - rows.begin())),
                                              QItemSelectionModel::NoUpdate);
}

void OutlineDrawerView::showNotice(const QString& text) {
    m_notice->setText(text);
    // The colour is written with its alpha, so a translucent theme colour keeps its transparency
    // in the style sheet.
    m_notice->setStyleSheet(QStringLiteral("color: %1;")
                                .arg(QColor(drawerTheme().chromeMutedText).name(QColor::HexArgb)));
    m_notice->show();
    // Starting a running timer restarts it, so a second notice gets its full five seconds.
    m_noticeTimer.start();
}

void OutlineDrawerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& t = drawerTheme();
    // The background covers the whole drawer and comes first; the header is drawn over it.
    painter.fillRect(rect(), QColor(t.panelBackground));
    const QRect header(12, 0, width() - 24, headerHeight);
    SymbolPainter::draw(painter, QStringLiteral("list.bullet.indent"),
                        QRectF(header.left(), header.center().y() - 7, 14, 14), secondary(t));
    painter.setPen(QColor(t.chromeText));
    painter.setFont(drawerFonts().title);
    // The title is moved 20 to the right, past the symbol of 14 and a gap of 6. The summary uses
    // the same rectangle from the other side.
    painter.drawText(header.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Outline"));
    painter.setPen(secondary(t));
    painter.setFont(drawerFonts().caption);
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter, m_summary);
    // The divider falls in the extra 1 that the layout's top margin leaves below the header, so
    // the list does not cover it.
    painter.fillRect(QRectF(0, headerHeight, width(), 0.5), QColor(t.divider));
}

}  // namespace vivevod
