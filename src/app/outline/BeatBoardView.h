#pragma once

#include "editor/engine/OutlineEntry.h"
#include "editor/view/SceneMoves.h"
#include "outline/NavigatorSupport.h"
#include "windowing/RowListView.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace vivevod {

class EditorController;

// One card of the beat board: a scene heading of the outline with the synopses that follow it.
// The card's id is the heading's outline entry id.
struct SceneCardModel {
    QUuid id;
    QString slug;
    std::optional<QString> forcedSceneNumber;
    std::int64_t paragraphLocation = 0;
    QStringList synopses;
    friend bool operator==(const SceneCardModel&, const SceneCardModel&) = default;
};

// Where a dragged card would land: before or after the card `targetCardID`.
struct CardDropIndicator {
    QUuid targetCardID;
    OutlineDropPosition position = OutlineDropPosition::before;
    friend bool operator==(const CardDropIndicator&, const CardDropIndicator&) = default;
};

// The beat board, shown by a document window in the place of its editor while the window's
// cards mode is on: every scene of the controller's outline as a card (number badge, heading,
// synopses) in a scrolling grid of columns 220 to 320 points wide, in script order.
//
// A plain click on a card leaves the board (through `setCardsModeVisible(false)`) and puts the
// editor's caret on the scene a moment later (no navigation history: Go Back does not lead back
// to where the caret was); Ctrl-click adds or removes a card from the selection, Shift-click
// selects the range from the anchor; a click on the background clears the selection. Dragging a
// card onto another asks the editor to move the card's whole scene (heading, synopses, notes and
// text up to the next scene heading or section) before (pointer in the card's first 110 points)
// or after the other card's scene, one undo step "Reorder Outline"; the board shows the new order
// when the editor publishes its outline again. A move the editor refuses changes nothing and the
// board says so in a short notice. The undo and redo keys on the board take back and redo the
// editor's steps, the moves among them.
//
// The board is an item view over a model of its cards (one item per card, read by a screen
// reader as its number, heading and synopses), painted through a delegate, so the keyboard
// reaches it: the arrow keys move between cards (Up and Down to the card above or below, Left
// and Right to the previous and next), Home and End, Page Up and Page Down, typing a heading's
// first letters goes to its card, Return opens the card as a click does, Space adds it to the
// selection or takes it out as a Ctrl-click does (Shift+Space selects the range from the
// anchor), and Alt with an arrow moves the card's scene before the previous card (Alt+Left,
// Alt+Up) or after the next one (Alt+Right, Alt+Down): the move, the undo step and the notice
// of a drag.
//
// The cards are computed from the controller's outline on every publication (a hidden board
// catches up when it is shown); the board holds no document data. A rebuild is incremental:
// while the cards show what they showed they only take their scenes' new places in the text, a
// card whose texts stay keeps its lines, and only the cards that look different or moved are
// painted again. Selection, anchor, the dragged card and the drop marker are view state that
// starts empty with each board.
//
// GUI thread only.
class BeatBoardView : public RowListView {
    Q_OBJECT

  public:
    static constexpr int minColumnWidth = 220;
    static constexpr int maxColumnWidth = 320;
    static constexpr int spacing = 16;
    static constexpr int sideInset = 24;
    static constexpr int minCardHeight = 150;
    static constexpr double dropThreshold = 110;
    static constexpr int openDelayMilliseconds = 50;

    // One laid-out card, with the text lines it paints.
    struct Card {
        SceneCardModel model;
        int index = 0;  // 1-based position on the board
        QRect rect;     // in the board's content coordinates
        QString badge;
        QStringList slugLines;
        std::vector<QStringList> synopsisLines;
        int height = 0;  // before the cards of its row are centred on the row's height
        friend bool operator==(const Card&, const Card&) = default;
    };

    // `setCardsModeVisible` writes the window's cards-mode flag (the board sets it to false when
    // a click opens a scene); `tabBarOffset` is added to the top inset.
    BeatBoardView(EditorController* controller, std::function<void(bool)> setCardsModeVisible,
                  double tabBarOffset = 0, QWidget* parent = nullptr);

    // The cards of an outline: one per scene heading, each with the synopses up to the next
    // scene heading (sections and notes in between neither end nor start a card; synopses
    // before the first heading belong to no card).
    static std::vector<SceneCardModel> cards(const std::vector<OutlineEntry>& outline);
    // Lays the cards out from the controller now (a publication schedules it).
    void rebuild();

    const std::vector<Card>& laidOutCards() const;
    // A card's rectangle in the coordinates of the viewport (the widget that takes the mouse and
    // the drops), scrolled into view first; none when there is no such card.
    std::optional<QRect> cardRect(const QUuid& id);

    void handleClick(const SceneCardModel& card, Qt::KeyboardModifiers modifiers);
    void openInEditor(const SceneCardModel& card);
    void clearSelection();

    const QSet<QUuid>& selectedCardIDs() const { return m_selected; }
    std::optional<QUuid> selectionAnchorID() const { return m_anchor; }
    std::optional<QUuid> draggingCardID() const { return m_draggingCardID; }
    std::optional<CardDropIndicator> dropIndicator() const { return m_dropIndicator; }
    // The notice shown after a refused move (empty while none shows).
    QString notice() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    class Cards;
    class Delegate;
    friend class Delegate;

    void scheduleRebuild() { m_rebuild.schedule(); }
    // The selection as the item view's selection, for a screen reader.
    void mirrorSelection();
    // Alt with an arrow: the move a drag onto the card before (or after) would make.
    void moveCurrentCard(bool forward);
    void paintCard(QPainter& painter, const Card& card) const;
    static void paintCardFace(QPainter& painter, const Card& card, bool selected);
    void paintEmptyState(QPainter& painter) const;
    const Card* cardAt(QPointF viewportPoint) const;
    int topInset() const;
    void setIndicator(std::optional<CardDropIndicator> indicator);
    void dragExited();
    void showNotice(const QString& text);

    QPointer<EditorController> m_controller;
    std::function<void(bool)> m_setCardsModeVisible;
    double m_tabBarOffset = 0;
    Cards* m_model = nullptr;
    int m_layoutWidth = -1;  // the viewport width the cards were laid out for
    DeferredRebuild m_rebuild{this, [this] { rebuild(); }};

    QSet<QUuid> m_selected;
    std::optional<QUuid> m_anchor;
    std::optional<QUuid> m_draggingCardID;
    std::optional<CardDropIndicator> m_dropIndicator;

    // The pointer: the card pressed, where, whether a drag started; the card a drag is over.
    std::optional<QUuid> m_pressed;
    bool m_pressedBackground = false;
    QPoint m_pressPoint;
    bool m_dragStarted = false;
    std::optional<QUuid> m_dragOver;

    // The drawn faces of the cards, by what they show.
    mutable QHash<QString, QPixmap> m_faces;
    QLabel* m_notice = nullptr;
    QTimer m_noticeTimer;
};

}  // namespace vivevod
