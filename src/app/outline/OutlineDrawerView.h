#pragma once

#include "editor/engine/OutlineEntry.h"
#include "editor/engine/PageBreak.h"
#include "editor/view/SceneMoves.h"
#include "outline/NavigatorSupport.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <optional>
#include <vector>

class QAbstractItemView;
class QLabel;

namespace vivevod {

class EditorController;

// Where a dragged outline row would land: before or after the row of `entryId`.
struct OutlineDropIndicator {
    QUuid entryId;
    OutlineDropPosition position = OutlineDropPosition::before;
    friend bool operator==(const OutlineDropIndicator&, const OutlineDropIndicator&) = default;
};

// The outline drawer, the navigation tab of the sidebar: a header ("Outline" with the summary
// "n acts · m scenes"; only level-1 sections are acts), a rule, and the controller's outline tree
// as rows (sections with a chevron and a level-coloured guide over their content, scene headings
// with their number, a
// lock for a forced number and their length in pages, synopses and notes), or the empty state.
// The scene holding the caret is highlighted. Clicking a row puts the editor's caret on its
// paragraph near the top of the view and records the jump in the navigation history.
//
// Scene heading, section and synopsis rows can be dragged onto each other: a line shows where
// the block lands (before a row over its top 12 points, after it below), and a drop asks the
// editor to move the text block (SceneMoves, one undo step "Reorder Outline"); the outline
// follows when the editor publishes it again. A move the editor refuses leaves the outline as
// it was and shows a short notice saying so.
//
// The rows are an item model shown through an item view with a delegate, so the keyboard and a
// screen reader reach them: Up and Down, Home and End, Page Up and Page Down move between rows,
// typing a row's first letters goes to it, Return opens it as a click does, Space selects it,
// Left and Right close and open a section, and Alt+Up and Alt+Down move the row's block before
// the row above or after the row below (the move, the undo step and the notice of a drag).
//
// The rows are computed from the controller on every publication (coalesced to one rebuild per
// turn of the event loop; a hidden drawer catches up when it is shown) and only the visible ones
// are painted. A rebuild is incremental: rows keep their broken lines while their text and
// width stay, scene lengths are measured again only from the first row that moved, and only the
// rows, guides and header whose look changed are painted again, so an edit that leaves the
// outline's texts alone costs a walk over the rows and paints nothing. The drawer holds no
// document data; expanded sections, the drop line and the dragged row are view state that
// starts afresh with the drawer. Closing a section forgets how the sections inside it were:
// they open expanded with it.
//
// GUI thread only.
class OutlineDrawerView : public QWidget {
    Q_OBJECT

  public:
    // One painted row.
    struct Row {
        OutlineEntry entry;
        QRect rect;  // in the list's content coordinates (x = indentation)
        QString text;
        QStringList lines;  // the text broken at words into the row's width, the last elided
        QString number;     // scene headings
        bool locked = false;
        std::optional<QString> lengthLabel;
        bool current = false;
        bool expanded = true;  // sections
        friend bool operator==(const Row&, const Row&) = default;
    };
    // The guide line beside an expanded section's content.
    struct Guide {
        int x = 0;
        int top = 0;
        int bottom = 0;
        QColor color;
        friend bool operator==(const Guide&, const Guide&) = default;
    };

    static constexpr int headerHeight = 36;
    static constexpr double dropLineThreshold = 12;

    explicit OutlineDrawerView(EditorController* controller, QWidget* parent = nullptr);

    // "2 acts · 5 scenes".
    static QString summaryText(const std::vector<OutlineEntry>& outline);
    // Computes the rows from the controller now (a publication schedules it).
    void rebuild();

    const std::vector<Row>& rows() const;
    const std::vector<Guide>& guides() const { return m_guides; }
    // A row's rectangle in the coordinates of the list's viewport (the widget that takes the
    // mouse and the drops); none when the entry has no row.
    std::optional<QRect> rowRect(const QUuid& entryId) const;
    QWidget* listViewport() const;
    // The list of rows: an item view over a model of the rows (one item per row, read by a screen
    // reader as the kind, text and state of the row).
    QAbstractItemView* listView() const;
    // Opens or closes a section (closing it forgets how the sections inside it were).
    void setExpanded(const QUuid& sectionId, bool expanded);
    std::optional<OutlineDropIndicator> dropIndicator() const { return m_dropIndicator; }
    std::optional<QUuid> draggingEntryId() const { return m_draggingEntryId; }
    // The notice shown after a refused move (empty while none shows).
    QString notice() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    class List;
    class Rows;
    class Delegate;
    friend class List;
    friend class Delegate;

    // The scene lengths of the last rebuild and what they were measured from.
    struct Lengths {
        bool valid = false;
        std::vector<PageBreak> breaks;
        double endY = 0;
        std::vector<OutlineEntry::Kind> kinds;
        std::vector<double> tops;
        std::vector<std::optional<QString>> labels;
    };

    void scheduleRebuild() { m_rebuild.schedule(); }
    // The length label of each scene heading of `outline` (by index), measured again only where
    // rows moved or the pages changed since the last call.
    std::vector<std::optional<QString>> lengthLabels(const std::vector<OutlineEntry>& outline);
    void activate(const Row& row);
    void drop(const QUuid& source, const QUuid& target, OutlineDropPosition position);
    // Makes the row of a block the drawer moved the current row, once the rows show the move.
    void followMovedRow();
    void showNotice(const QString& text);
    const Row* rowAt(QPoint contentPoint) const;
    // Drops the collapsed state of every section inside `sectionId`.
    void forgetNestedCollapse(const QUuid& sectionId);

    QPointer<EditorController> m_controller;
    Rows* m_model = nullptr;
    List* m_list = nullptr;
    QLabel* m_notice = nullptr;
    QTimer m_noticeTimer;
    std::vector<Guide> m_guides;
    int m_contentHeight = 0;
    QSet<QUuid> m_collapsed;
    std::optional<OutlineDropIndicator> m_dropIndicator;
    std::optional<QUuid> m_draggingEntryId;
    // A row moved from the drawer stays the list's current row: the outline entries there when
    // the move was asked for, and where the moved block starts once it moved. The first rebuild
    // that shows a new entry there makes its row current.
    QSet<QUuid> m_entriesBeforeMove;
    std::optional<qint64> m_movedBlockLocation;
    DeferredRebuild m_rebuild{this, [this] { rebuild(); }};
    bool m_treeEmpty = true;
    int m_layoutWidth = 0;
    QString m_summary;
    std::vector<std::optional<QString>> m_forcedNumbers;
    std::vector<QString> m_sceneNumbers;
    Lengths m_lengths;
};

}  // namespace vivevod
