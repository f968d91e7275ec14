/*
 * Shows a screenplay's scenes as a grid of cards that can be selected, opened and dragged into a
 * new order. An outline change leads to rebuild, which turns the entries into card models, lays
 * them out in content coordinates and hands the places to the view before the cards go to the item
 * model. Painting runs back through the delegate into paintCard, which draws a cached image of the
 * card. Clicks, keys and drops work on scene ids, because a rebuild replaces the cards themselves.
 * Selection lives in m_selected and is copied one way into the view's selection model, while moves
 * go through NavigatorSupport to the controller and come back as a changed outline.
 */
#include "outline/BeatBoardView.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/SymbolPainter.h"
#include "outline/NavigatorSupport.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// Asks the store again at each call, so whatever is painted after a change of theme takes the new
// colours.
const Theme& theme() {
    return ThemeStore::shared().current();
}

// Layout and painting have to share these fonts: rebuild wraps and measures the lines with them,
// and paintCardFace draws those same lines without measuring their width again.
struct Fonts {
    QFont badge = NavigatorSupport::font(11, QFont::DemiBold, false, true);
    QFont slug = NavigatorSupport::font(13, QFont::DemiBold);
    QFont synopsis = NavigatorSupport::font(12);
    QFont hint = NavigatorSupport::font(11, QFont::Normal, true);
    QFont hintCode = NavigatorSupport::font(11, QFont::Normal, true, true);
    QFont headline = NavigatorSupport::font(13, QFont::DemiBold);
    QFont caption = NavigatorSupport::font(10);
};

// Built at the first call rather than at program start, since a QFont needs the application object
// to exist.
const Fonts& fonts() {
    static const Fonts f;
    return f;
}

// These measures enter both the height sum in rebuild and the drawing in paintCardFace. Changing
// one in a single place would let the text run out of its card.
constexpr int cardPadding = 14;
constexpr int stackSpacing = 8;
constexpr int synopsisSpacing = 4;
// The limit is passed for each synopsis, not for the card as a whole, so a scene with two long
// ones may ask for 12 lines.
constexpr int synopsisMaxLines = 6;
constexpr int hintMaxLines = 3;
constexpr int toolbarHeight = 38;
constexpr int emptyInset = 40;

const QString& emptyTitle() {
    static const QString text = QStringLiteral("No scenes yet");
    return text;
}

const QString& emptyCaption() {
    static const QString text = QStringLiteral(
        "Write a scene heading (INT. or EXT.) in the editor and it'll show up here as a card.");
    return text;
}

// The hint of a card without synopses, its back-quoted part set as inline code.
QTextDocument* hintDocument(int width) {
    // One document serves the hint on all cards and lives until the program ends. Its width is
    // that of the latest call, so a caller asks for it again right before measuring or drawing and
    // does not keep it across calls with other widths.
    static QTextDocument* document = [] {
        auto* d = new QTextDocument;
        d->setDocumentMargin(0);
        d->setDefaultFont(fonts().hint);
        return d;
    }();
    const Theme& t = theme();
    const QString color = QColor(t.tertiaryText).name(QColor::HexArgb);
    const QString html =
        QStringLiteral(
            "<span style=\"color:%1\">No synopsis. Add a <span style=\"font-family:'%2'\">"
            "= synopsis line</span> after the slug in the editor.</span>")
            .arg(color, fonts().hintCode.family());
    // Setting the HTML parses and lays out the document anew, so it is done only when the text
    // differs, which here means another colour or code font.
    static QString shownHtml;
    if (shownHtml != html) {
        shownHtml = html;
        document->setHtml(html);
    }
    // A new width breaks the lines again, so cards of equal width share one layout.
    if (document->textWidth() != width) {
        document->setTextWidth(width);
    }
    return document;
}

// The height of the hint's first lines, at most hintMaxLines of them, so that the card never
// shows a line cut across: a line holding the inline code stands taller than the plain font's.
int hintHeight(int width) {
    // Fetching the document through hintDocument also sets it to this width, which the line
    // positions below depend on.
    QTextDocument* document = hintDocument(width);
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    qreal bottom = 0;
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid() && lines < hintMaxLines;
         block = block.next()) {
        const QTextLayout* blockLayout = block.layout();
        const qreal top = layout->blockBoundingRect(block).top();
        for (int i = 0; i < blockLayout->lineCount() && lines < hintMaxLines; ++i, ++lines) {
            const QTextLine line = blockLayout->lineAt(i);
            // A line's y counts from its block, so the block's top is added. A second line at y 14
            // and 15.5 high, in a block starting at 0, gives a bottom of 29.5.
            bottom = top + line.y() + line.height();
        }
    }
    // Rounded up, so that 29.5 becomes 30 and the last counted line keeps its lowest pixels.
    return int(std::ceil(bottom));
}

}  // namespace

// The cards as an item model: each card's heading, and what a screen reader says of it.
class BeatBoardView::Cards final : public RowListModel<Card> {
  public:
    using RowListModel<Card>::RowListModel;

    // For changes that no view shows (the scenes' places in the text).
    std::vector<Card>& quietRows() { return const_cast<std::vector<Card>&>(rows()); }

    // An index that finds no card gets an empty value, and so does a role not handled here.
    QVariant data(const QModelIndex& index, int role) const override {
        const Card* card = row(index);
        if (!card) {
            return {};
        }
        switch (role) {
            case Qt::DisplayRole:
                return card->model.slug;
            case Qt::AccessibleTextRole: {
                // "Scene 3, INT. HOUSE - DAY, She waits.": the synopses, or that there is none.
                QStringList parts{QStringLiteral("Scene ") + card->badge, card->model.slug};
                if (card->model.synopses.isEmpty()) {
                    parts << QStringLiteral("no synopsis");
                } else {
                    // The list is appended item by item, so two synopses are read as two parts
                    // with a comma between them.
                    parts << card->model.synopses;
                }
                return parts.join(QStringLiteral(", "));
            }
            case Qt::AccessibleDescriptionRole:
                return QStringLiteral("Scene card");
            default:
                return {};
        }
    }
};

// Paints a card as the board always has, from its cached face, with the drop marker over it.
class BeatBoardView::Delegate final : public RowDelegate {
  public:
    explicit Delegate(BeatBoardView& board) : RowDelegate(&board), m_board(board) {
        // The card shows its selection in its own border; the ring runs just inside it.
        setDrawsSelection(false);
        setFocusRing(4, 7);
    }

    QColor accent(const QStyleOptionViewItem&) const override { return QColor(theme().accent); }

  protected:
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const override {
        if (const Card* card = m_board.m_model->row(index)) {
            // The card paints in content coordinates; the option holds its place in the viewport.
            painter.translate(option.rect.topLeft() - card->rect.topLeft());
            // For a card at content y 500 that stands at viewport y 100 the painter is now shifted
            // by -400, so paintCard can use the card's own rectangle unchanged.
            m_board.paintCard(painter, *card);
        }
    }

  private:
    BeatBoardView& m_board;
};

// The controller may be null: no outline signal is connected then, and rebuild lays out an empty
// board. The closing rebuild gives the view its first cards without waiting for a change of the
// outline.
BeatBoardView::BeatBoardView(EditorController* controller,
                             std::function<void(bool)> setCardsModeVisible, double tabBarOffset,
                             QWidget* parent)
    : RowListView(parent),
      m_controller(controller),
      m_setCardsModeVisible(std::move(setCardsModeVisible)),
      m_tabBarOffset(tabBarOffset) {
    setObjectName(QStringLiteral("beatBoard"));
    setAccessibleName(QStringLiteral("Beat board"));
    // The number of columns comes from the viewport's width. A scroll bar that came and went with
    // the content's height would change that width and with it the grid.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The board keeps its own selection (Ctrl- and Shift-clicks, Space) and mirrors it into the
    // view's for a screen reader.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Made before the delegate, which reads its cards through m_model.
    m_model = new Cards(this);
    setModel(m_model);
    setItemDelegate(new Delegate(*this));
    // Activating a card ends as a plain click in handleClick does, with the selection and anchor
    // dropped and the scene opened. The model is copied first, so that nothing here depends on a
    // row that a rebuild may replace.
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const Card* card = m_model->row(index)) {
            const SceneCardModel model = card->model;
            m_selected.clear();
            m_anchor.reset();
            mirrorSelection();
            openInEditor(model);
        }
    });
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setObjectName(QStringLiteral("beatBoardCards"));
    // A child of the viewport, so it floats over the cards. It stays hidden until showNotice fills
    // it.
    m_notice = new QLabel(viewport());
    m_notice->setObjectName(QStringLiteral("beatBoardNotice"));
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setFont(NavigatorSupport::font(11));
    m_notice->hide();
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(5000);
    connect(&m_noticeTimer, &QTimer::timeout, m_notice, &QLabel::hide);
    // Outline changes go through scheduleRebuild, whereas a change of theme or size rebuilds at
    // once.
    if (controller) {
        connect(controller, &EditorController::outlineChanged, this,
                &BeatBoardView::scheduleRebuild);
    }
    // A face's key names the theme's id and just two of its colours, so the images are dropped to
    // take up the other colours too. The width of -1 equals no viewport width, which makes rebuild
    // measure afresh instead of reusing lines or returning early.
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] {
        m_faces.clear();
        m_layoutWidth = -1;  // laid out and painted afresh
        rebuild();
        viewport()->update();
    });
    rebuild();
}

// Walks the outline in order with one scene open at a time. A synopsis goes to the open scene, and
// one before the first heading is dropped. A section does not close the scene: heading A, synopsis
// one, a section, synopsis two, heading B gives A both synopses and B none.
std::vector<SceneCardModel> BeatBoardView::cards(const std::vector<OutlineEntry>& outline) {
    std::vector<SceneCardModel> list;
    std::optional<SceneCardModel> open;
    for (const OutlineEntry& entry : outline) {
        switch (entry.kind) {
            case OutlineEntry::Kind::sceneHeading:
                if (open) {
                    list.push_back(std::move(*open));
                }
                open = SceneCardModel{
                    entry.id, entry.text, entry.forcedSceneNumber, entry.paragraphLocation, {}};
                break;
            case OutlineEntry::Kind::synopsis:
                if (open) {
                    open->synopses.append(entry.text);
                }
                break;
            case OutlineEntry::Kind::section:
            case OutlineEntry::Kind::note:
                break;
        }
    }
    // The last scene has no heading after it to close it, so it is added here.
    if (open) {
        list.push_back(std::move(*open));
    }
    return list;
}

int BeatBoardView::topInset() const {
    return int(std::lround(m_tabBarOffset)) + toolbarHeight + sideInset;
}

// Refers to the model's own rows, so the contents change with the next rebuild. Copy what has to
// last longer.
const std::vector<BeatBoardView::Card>& BeatBoardView::laidOutCards() const {
    return m_model->rows();
}

void BeatBoardView::showEvent(QShowEvent* event) {
    RowListView::showEvent(event);
    m_rebuild.shown();
}

// Reads the outline, works out the columns, and returns early if nothing on view has changed.
// Otherwise it lays the cards out row by row, collects the area to repaint, and then updates view,
// model and selection in that order. The early return relies on the width kept in m_layoutWidth by
// the last full pass.
void BeatBoardView::rebuild() {
    m_rebuild.done();
    static const std::vector<OutlineEntry> noOutline;
    std::vector<SceneCardModel> models = cards(m_controller ? m_controller->outline() : noOutline);
    const Fonts& f = fonts();
    const QFontMetrics badgeMetrics(f.badge), slugMetrics(f.slug), synopsisMetrics(f.synopsis);

    // Adaptive columns: as many as fit at the smallest width, sharing the width up to the
    // largest, the grid centred.
    const int available = std::max(1, viewport()->width() - 2 * sideInset);
    // n columns need n widths and n - 1 gaps, so one gap is added to the room before dividing. If
    // the smallest width were 200 and the gap 10, a room of 640 would give 650 / 210 = 3 columns.
    // At least one column remains, however narrow the window.
    const int columns = std::max(1, (available + spacing) / (minColumnWidth + spacing));
    // In the same example the three columns share 640 - 20 = 620 and come out 206 wide. A lone
    // column in a narrow window may fall below minColumnWidth, but not below 1.
    const int columnWidth =
        std::clamp((available - spacing * (columns - 1)) / columns, 1, maxColumnWidth);
    const int gridWidth = columns * columnWidth + (columns - 1) * spacing;
    // What the grid leaves over, through the largest width or through rounding, is split between
    // both sides.
    const int left = sideInset + std::max(0, (available - gridWidth) / 2);
    const int inner = std::max(1, columnWidth - 2 * cardPadding);
    // The columns and their width follow from the viewport's width, so an equal width means that
    // lines wrapped earlier still fit.
    const bool sameGrid = m_layoutWidth == viewport()->width();
    // These are the cards on view until m_model->replace below puts the new ones in their place.
    // Comparisons with them have to come before that call.
    const std::vector<Card>& shown = m_model->rows();

    // The same cards in the same grid (an edit that left the scenes' texts alone): the cards take
    // their scenes' new places in the text and nothing is laid out or painted again.
    if (sameGrid && models.size() == shown.size() && !shown.empty() &&
        std::equal(models.begin(), models.end(), shown.begin(),
                   [](const SceneCardModel& model, const Card& card) {
                       // The badge needs no check of its own: it is the forced number or else the
                       // position in the list, and both are compared here.
                       return model.id == card.model.id && model.slug == card.model.slug &&
                              model.forcedSceneNumber == card.model.forcedSceneNumber &&
                              model.synopses == card.model.synopses;
                   })) {
        // No role of the model tells a scene's place, so no signal is due, but openInEditor needs
        // it. After 40 characters are typed above a scene at 100, its card has to open the text at
        // 140.
        std::vector<Card>& cards = m_model->quietRows();
        for (std::size_t i = 0; i < models.size(); ++i) {
            cards[i].model.paragraphLocation = models[i].paragraphLocation;
        }
        return;
    }

    std::vector<Card> laidOut;
    laidOut.reserve(models.size());
    int y = topInset();
    // Takes one row of cards at a time, because a row's height is known only after its last card
    // has been measured.
    for (std::size_t first = 0; first < models.size(); first += std::size_t(columns)) {
        const std::size_t last = std::min(models.size(), first + std::size_t(columns));
        int rowHeight = 0;
        const std::size_t rowStart = laidOut.size();
        for (std::size_t i = first; i < last; ++i) {
            Card card;
            // The model is moved out, so from here on the text is read from the card and not from
            // models[i].
            card.model = std::move(models[i]);
            card.index = int(i) + 1;
            // A forced number stands as written. Otherwise the card shows its place among all
            // scenes, so the third scene reads "3" even when the second is forced to "1A".
            card.badge = card.model.forcedSceneNumber.value_or(QString::number(card.index));
            int height = 0;
            // A card that shows what it showed keeps its lines and height.
            const Card* old = sameGrid && i < shown.size() ? &shown[i] : nullptr;
            // Cards are matched by place, not by id, since the wrapped lines depend on text and
            // width alone. A scene inserted at the front shifts the later ones, whose text then
            // differs from what stood in that place, and they are measured again.
            if (old && old->badge == card.badge && old->model.slug == card.model.slug &&
                old->model.synopses == card.model.synopses) {
                card.slugLines = old->slugLines;
                card.synopsisLines = old->synopsisLines;
                height = old->height;
            } else {
                // The badge's text gets 6 on either side and 2 above and below. paintCardFace
                // repeats these sums and has to be changed along with them.
                const int badgeWidth = badgeMetrics.horizontalAdvance(card.badge) + 12;
                const int badgeHeight = badgeMetrics.height() + 4;
                // The slug gets the width that the badge leaves, held to at least 1. With 200
                // inside the card and a badge of 24 that is 200 - 24 - 8 = 168.
                card.slugLines = NavigatorSupport::wrappedLines(
                    f.slug, card.model.slug, std::max(1, inner - badgeWidth - stackSpacing), 2);
                const int header =
                    std::max(badgeHeight, int(card.slugLines.size()) * slugMetrics.lineSpacing());
                int synopsisHeight = 0;
                if (card.model.synopses.isEmpty()) {
                    // The hint is measured at the card's inner width, the same width paintCardFace
                    // later draws it with.
                    synopsisHeight = hintHeight(inner);
                } else {
                    for (const QString& synopsis : card.model.synopses) {
                        card.synopsisLines.push_back(NavigatorSupport::wrappedLines(
                            f.synopsis, synopsis, inner, synopsisMaxLines));
                        synopsisHeight +=
                            int(card.synopsisLines.back().size()) * synopsisMetrics.lineSpacing();
                    }
                    // The gap stands between synopses, so three of them add 2 * 4 = 8. There is at
                    // least one in this branch, so the sum cannot turn negative.
                    synopsisHeight += synopsisSpacing * (int(card.synopsisLines.size()) - 1);
                }
                // Header, divider, synopses and the closing space, 8 apart, padded 14.
                height = std::max(minCardHeight,
                                  2 * cardPadding + header + 1 + synopsisHeight + 3 * stackSpacing);
            }
            // By the sum above, a header of 18 and synopses of 32 make 28 + 18 + 1 + 32 + 24 =
            // 103, raised to minCardHeight if that is more. The height is stored so that the next
            // rebuild can reuse it with the lines.
            card.height = height;
            const int column = int(i - first);
            card.rect = QRect(left + column * (columnWidth + spacing), y, columnWidth, height);
            rowHeight = std::max(rowHeight, height);
            laidOut.push_back(std::move(card));
        }
        // The cards of a row stand centred on its height.
        for (std::size_t i = rowStart; i < laidOut.size(); ++i) {
            // In a row 120 high a card of 100 moves down by 10. This needs a second pass, as a
            // later card may still have raised the row's height in the first.
            laidOut[i].rect.translate(0, (rowHeight - laidOut[i].rect.height()) / 2);
        }
        y += rowHeight + spacing;
    }

    // Only the cards that look different, or stand elsewhere, are painted again (with the room
    // of their shadows).
    QRegion dirty;
    // Serves twice: here to find what must be repainted, and in m_model->replace to tell a changed
    // card from an unchanged one.
    const auto paintAlike = [](const Card& a, const Card& b) {
        return a.rect == b.rect && a.model.id == b.model.id && a.badge == b.badge &&
               a.slugLines == b.slugLines && a.synopsisLines == b.synopsisLines &&
               a.model.synopses.isEmpty() == b.model.synopses.isEmpty();
    };
    // The empty state fills the viewport, so going to or from it repaints everything, as a new
    // grid does. The region is kept in content coordinates like the cards' rectangles, hence the
    // scroll value added here and taken off at the end.
    if (!sameGrid || laidOut.empty() != shown.empty()) {
        dirty = viewport()->rect().translated(0, verticalScrollBar()->value());
    } else {
        // The shadow reaches 3 points to the sides and 5 below the card, so a margin of 8 covers
        // it.
        const auto face = [](const Card& card) { return card.rect.adjusted(-8, -8, 8, 8); };
        const std::size_t common = std::min(laidOut.size(), shown.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (!paintAlike(laidOut[i], shown[i])) {
                // Both the new and the old place are added, since a card that moved or shrank
                // leaves something to clear.
                dirty += face(laidOut[i]);
                dirty += face(shown[i]);
            }
        }
        for (std::size_t i = common; i < laidOut.size(); ++i) {
            dirty += face(laidOut[i]);
        }
        // Cards beyond the new end of the list are gone, and their old places have to be wiped.
        for (std::size_t i = common; i < shown.size(); ++i) {
            dirty += face(shown[i]);
        }
    }
    m_layoutWidth = viewport()->width();
    // An empty board gets room for its symbol and texts. Otherwise y stands one gap below the last
    // row, and that gap is exchanged for the margin at the bottom.
    const int contentHeight =
        laidOut.empty() ? topInset() - sideInset + emptyInset + 200 : y - spacing + sideInset;
    // The view takes the cards' places first, then the model tells it (and a screen reader)
    // which cards came, went or changed.
    std::vector<QRect> rects;
    // Copied out now, because the cards themselves are moved into the model below.
    rects.reserve(laidOut.size());
    for (const Card& card : laidOut) {
        rects.push_back(card.rect);
    }
    setRowRects(std::move(rects), contentHeight);
    m_model->replace(
        std::move(laidOut), [](const Card& a, const Card& b) { return a.model.id == b.model.id; },
        paintAlike);
    // The rows may have changed, so the selection is found again by id. An id in m_selected whose
    // card is gone simply matches no row.
    mirrorSelection();
    if (!dirty.isEmpty()) {
        // The scroll value is read afresh, as the content's height has been set since the region
        // was gathered.
        viewport()->update(dirty.translated(0, -verticalScrollBar()->value()));
    }
}

// Not a plain lookup: it scrolls the card into view first when part of it lies outside. The result
// is in viewport coordinates and holds until the next scroll. An unknown id scrolls nothing and
// gives no rectangle.
std::optional<QRect> BeatBoardView::cardRect(const QUuid& id) {
    for (const Card& card : m_model->rows()) {
        if (card.model.id != id) {
            continue;
        }
        QScrollBar* bar = verticalScrollBar();
        if (card.rect.top() < bar->value()) {
            bar->setValue(card.rect.top() - spacing);
        } else if (card.rect.bottom() > bar->value() + viewport()->height()) {
            bar->setValue(card.rect.bottom() - viewport()->height() + spacing);
        }
        // The bar is read after the scroll, since it may have stopped at the end of its range
        // short of the value asked for.
        return card.rect.translated(0, -bar->value());
    }
    return std::nullopt;
}

// The pointer leads into the model's rows and does not outlast a rebuild, so callers copy the id
// or the model before they hand control elsewhere. A point between the cards gives null.
const BeatBoardView::Card* BeatBoardView::cardAt(QPointF viewportPoint) const {
    const int row = rowAt(viewportPoint.toPoint());
    return row >= 0 && std::size_t(row) < m_model->rows().size()
               ? &m_model->rows()[std::size_t(row)]
               : nullptr;
}

// While the board itself is hidden the label does not count as visible, so the result is empty
// then as well.
QString BeatBoardView::notice() const {
    return m_notice->isVisible() ? m_notice->text() : QString();
}

// ---------------------------------------------------------------- selection and opening

void BeatBoardView::handleClick(const SceneCardModel& card, Qt::KeyboardModifiers modifiers) {
    // Ctrl is tested first and wins when Shift is held too. Adding a card makes it the anchor for
    // a later Shift-click, while taking one out leaves the anchor as it was.
    if (modifiers & Qt::ControlModifier) {
        if (m_selected.contains(card.id)) {
            m_selected.remove(card.id);
        } else {
            m_selected.insert(card.id);
            m_anchor = card.id;
        }
    } else if (modifiers & Qt::ShiftModifier) {
        const std::vector<Card>& cards = m_model->rows();
        const auto position = [&cards](const QUuid& id) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < cards.size(); ++i) {
                if (cards[i].model.id == id) {
                    return i;
                }
            }
            return std::nullopt;
        };
        // The anchor is looked up by id, because its card may have moved or gone since it was set.
        const std::optional<std::size_t> a = m_anchor ? position(*m_anchor) : std::nullopt;
        const std::optional<std::size_t> b = position(card.id);
        if (a && b) {
            // The range replaces the selection and the anchor stays. With the anchor on card 2, a
            // Shift-click on card 5 selects 2 to 5, and another on card 3 then leaves 2 and 3.
            m_selected.clear();
            for (std::size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i) {
                m_selected.insert(cards[i].model.id);
            }
        } else {
            // Without an anchor that is still on the board, the clicked card is selected alone and
            // becomes the anchor.
            m_selected = {card.id};
            m_anchor = card.id;
        }
    } else {
        // The selection is cleared before openInEditor, whose callback switches the cards away.
        m_selected.clear();
        m_anchor.reset();
        mirrorSelection();
        viewport()->update();
        openInEditor(card);
        return;
    }
    mirrorSelection();
    viewport()->update();
}

// Has to follow every change of m_selected or of the rows, or the view's selection falls out of
// step with what the cards show. Before a model is set there is no selection model to fill.
void BeatBoardView::mirrorSelection() {
    if (!selectionModel()) {
        return;
    }
    QItemSelection selection;
    const std::vector<Card>& cards = m_model->rows();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (m_selected.contains(cards[i].model.id)) {
            const QModelIndex index = m_model->index(int(i));
            selection.select(index, index);
        }
    }
    // An equal selection is not set again, so the rebuilds that follow typing cause no needless
    // selection changes.
    if (selection != selectionModel()->selection()) {
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
}

// Moves the scene past its neighbour in reading order. With A, B, C and B current, forward puts B
// after C, and back puts it before A. Without a current card, or at either end of the list,
// nothing happens.
void BeatBoardView::moveCurrentCard(bool forward) {
    const std::vector<Card>& cards = m_model->rows();
    const int at = currentIndex().row();
    const int to = forward ? at + 1 : at - 1;
    if (at < 0 || to < 0 || std::size_t(at) >= cards.size() || std::size_t(to) >= cards.size()) {
        return;
    }
    // The ids are taken out now, as the move comes later and the rows may have been replaced by
    // then.
    const QUuid source = cards[std::size_t(at)].model.id;
    const QUuid target = cards[std::size_t(to)].model.id;
    NavigatorSupport::moveBlockLater(
        m_controller, this, source, target,
        forward ? OutlineDropPosition::after : OutlineDropPosition::before,
        OutlineBlockExtent::scene, [this] {
            showNotice(
                QStringLiteral("The scenes were not reordered: a card cannot move onto "
                               "itself or next to where it stands, and the text must "
                               "match the cards."));
        });
}

bool BeatBoardView::event(QEvent* event) {
    // The card moves take Alt with an arrow before any window shortcut does.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::AltModifier &&
            (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
             key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            // Accepting this event makes Qt deliver the key as an ordinary press, which
            // keyPressEvent turns into a move.
            event->accept();
            return true;
        }
    }
    return RowListView::event(event);
}

void BeatBoardView::openInEditor(const SceneCardModel& card) {
    // The controller is read now; the board may be gone when the caret moves.
    QPointer<EditorController> controller = m_controller;
    // Read before the callback below, which may lead to the card being replaced.
    const qsizetype location = qsizetype(card.paragraphLocation);
    if (m_setCardsModeVisible) {
        m_setCardsModeVisible(false);
    }
    if (!controller) {
        return;
    }
    // The controller is the timer's context, so the call is dropped if it is destroyed during the
    // delay. The board is not captured, for the reason given above.
    QTimer::singleShot(openDelayMilliseconds, controller, [controller, location] {
        const EditorEngine* document = controller ? controller->engine() : nullptr;
        if (!document) {
            return;
        }
        // The text may have grown shorter during the delay. A place of 900 in a text now 850 long
        // becomes 850, its end.
        const qsizetype at = std::clamp<qsizetype>(location, 0, document->textStorage().length());
        // The scene comes into view with the caret at its start, in the view that takes the
        // focus. Opening a card is no jump: Go Back does not return to where the caret was.
        controller->requestReveal(at, true);
    });
}

// Takes the undo keys, the card moves and Space for itself and leaves the rest to RowListView.
void BeatBoardView::keyPressEvent(QKeyEvent* event) {
    // The board stands in for the editor: its moves are the editor's undo steps, and the undo
    // keys take them back and put them in again from here.
    const bool undo = event->matches(QKeySequence::Undo);
    if (undo || event->matches(QKeySequence::Redo)) {
        if (m_controller) {
            // The argument is false for undo and true for redo.
            m_controller->requestUndo(!undo);
        }
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::AltModifier &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
         event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // Up acts as Left and Down as Right, so a vertical arrow moves the card by one place in
        // the order, not by one row of the grid.
        moveCurrentCard(event->key() == Qt::Key_Right || event->key() == Qt::Key_Down);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space &&
        (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ShiftModifier)) {
        // Space selects as a Ctrl-click does, Shift+Space as a Shift-click.
        if (const Card* card = m_model->row(currentIndex())) {
            const SceneCardModel model = card->model;
            handleClick(model, event->modifiers() == Qt::ShiftModifier ? Qt::ShiftModifier
                                                                       : Qt::ControlModifier);
        }
        // The key is used up even without a current card, so Space does not reach the base class
        // and act there.
        event->accept();
        return;
    }
    RowListView::keyPressEvent(event);
}

// Drops the anchor too, so a later Shift-click starts a new range. The repaint is needed because a
// card's border shows whether it is selected.
void BeatBoardView::clearSelection() {
    m_selected.clear();
    m_anchor.reset();
    mirrorSelection();
    viewport()->update();
}

// ---------------------------------------------------------------- painting

void BeatBoardView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The background is laid first for both the empty board and the cards, which leave gaps
    // between them.
    painter.fillRect(viewport()->rect(), QColor(theme().paperAlt));
    if (m_model->rows().empty()) {
        paintEmptyState(painter);
        return;
    }
    // With the room of the cards' shadows above and below.
    paintRows(painter, event->rect().adjusted(0, -12, 0, 12));
}

void BeatBoardView::paintEmptyState(QPainter& painter) const {
    const Theme& t = theme();
    const Fonts& f = fonts();
    const int width = viewport()->width();
    // The scroll value is taken off because this drawing does not pass through the rows, whose
    // option already holds a viewport place.
    int y = int(std::lround(m_tabBarOffset)) + toolbarHeight + emptyInset -
            verticalScrollBar()->value();
    SymbolPainter::draw(painter, QStringLiteral("rectangle.grid.2x2"),
                        QRectF(width / 2.0 - 20, y, 40, 40), t.secondaryText);
    y += 40 + 10;
    painter.setFont(f.headline);
    painter.setPen(QColor(t.bodyText));
    const int titleHeight = QFontMetrics(f.headline).height();
    painter.drawText(QRect(emptyInset, y, width - 2 * emptyInset, titleHeight), Qt::AlignCenter,
                     emptyTitle());
    y += titleHeight + 10;
    painter.setFont(f.caption);
    painter.setPen(QColor(t.secondaryText));
    const int captionWidth = std::min(340, width - 2 * emptyInset);
    painter.drawText(QRect((width - captionWidth) / 2, y, captionWidth, 80),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyCaption());
}

// Draws at the card's own rectangle in content coordinates, so the caller shifts the painter. The
// vertical steps mirror the height sum in rebuild. Selection is the one state drawn here; dimming
// and drop marker are left to paintCard, as the result is cached.
void BeatBoardView::paintCardFace(QPainter& painter, const Card& card, bool selected) {
    const Theme& t = theme();
    const Fonts& f = fonts();
    painter.save();
    const QRectF frame(card.rect);
    // Shadow: black at 8 %, soft over about 6 points, 2 points down.
    painter.setPen(Qt::NoPen);
    // Six rounded rectangles, from the widest and faintest to the narrowest, pile up into a soft
    // edge. Their weights run from 1 to 6 and add up to 21, and 21 / 3.5 = 6 cancels the division
    // by 6, so together they come to about 0.08.
    for (int i = 6; i >= 1; --i) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(float(0.08 / 6.0 * (7 - i) / 3.5));
        painter.setBrush(shade);
        painter.drawRoundedRect(frame.adjusted(-i / 2.0, 2 - i / 2.0, i / 2.0, 2 + i / 2.0),
                                10 + i / 2.0, 10 + i / 2.0);
    }
    painter.setBrush(QColor(t.paperBackground));
    painter.drawRoundedRect(frame, 10, 10);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(selected ? QColor(t.accent) : QColor(t.divider), selected ? 2 : 0.5));
    // A pen draws half its width to either side of the line. Moving the line in by that half, 1
    // for a width of 2, keeps the border inside the card, and the corner radius shrinks with it.
    const double half = selected ? 1 : 0.25;
    painter.drawRoundedRect(frame.adjusted(half, half, -half, -half), 10 - half, 10 - half);

    const QRect content = card.rect.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
    // Header: the badge, then the slug.
    const QFontMetrics badgeMetrics(f.badge), slugMetrics(f.slug);
    const int badgeWidth = badgeMetrics.horizontalAdvance(card.badge) + 12;
    const int badgeHeight = badgeMetrics.height() + 4;
    const int slugHeight = int(card.slugLines.size()) * slugMetrics.lineSpacing();
    const int header = std::max(badgeHeight, slugHeight);
    const QRectF badge(content.left(), content.top() + (header - badgeHeight) / 2.0, badgeWidth,
                       badgeHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(NavigatorSupport::faded(t.secondaryText, 0.15));
    painter.drawRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
    painter.setFont(f.badge);
    painter.setPen(QColor(t.secondaryText));
    painter.drawText(badge, Qt::AlignCenter, card.badge);
    painter.setFont(f.slug);
    painter.setPen(QColor(t.bodyText));
    // Badge and slug are both centred on the taller of the two. With a slug of 32 and a badge of
    // 18, the slug starts at the top and the badge 7 below it.
    int y = content.top() + (header - slugHeight) / 2;
    const int slugLeft = content.left() + badgeWidth + stackSpacing;
    for (const QString& line : card.slugLines) {
        // QRect's right() is the last column inside the rectangle, hence the 1 added to get the
        // full width.
        painter.drawText(
            QRect(slugLeft, y, content.right() - slugLeft + 1, slugMetrics.lineSpacing()),
            Qt::AlignLeft | Qt::AlignVCenter, line);
        y += slugMetrics.lineSpacing();
    }
    y = content.top() + header + stackSpacing;
    painter.fillRect(QRectF(content.left(), y, content.width(), 1), QColor(t.divider));
    y += 1 + stackSpacing;
    if (card.model.synopses.isEmpty()) {
        // Asked for again because the shared document may have been set to another card's width
        // since the layout.
        QTextDocument* hint = hintDocument(content.width());
        painter.save();
        painter.translate(content.left(), y);
        // The clip ends at a whole line, so text beyond the counted lines is cut off between
        // lines.
        const QRectF clip(0, 0, content.width(), hintHeight(content.width()));
        hint->drawContents(&painter, clip);
        painter.restore();
    } else {
        const QFontMetrics metrics(f.synopsis);
        painter.setFont(f.synopsis);
        painter.setPen(QColor(t.folSynopsis));
        // Draws the lines wrapped in rebuild, which keeps the text within the height measured
        // there.
        for (const QStringList& lines : card.synopsisLines) {
            for (const QString& line : lines) {
                painter.drawText(QRect(content.left(), y, content.width(), metrics.lineSpacing()),
                                 Qt::AlignLeft | Qt::AlignVCenter, line);
                y += metrics.lineSpacing();
            }
            y += synopsisSpacing;
        }
    }
    painter.restore();
}

void BeatBoardView::paintCard(QPainter& painter, const Card& card) const {
    // A card's face is drawn once into an image and reused while its text, size, selection and
    // the theme stay the same; the dimming and the drop marker go over it.
    constexpr int bleed = 8;  // room for the shadow
    const bool selected = m_selected.contains(card.model.id);
    const qreal ratio = viewport()->devicePixelRatioF();
    const Theme& t = theme();
    // The key gathers what the face depends on and leaves out the card's position, so a card that
    // only moved reuses its image. The control characters keep neighbouring parts apart: "1" and
    // "2A" must not read the same as "12" and "A".
    const QString key = QStringList{t.id,
                                    QColor(t.paperBackground).name(QColor::HexArgb),
                                    QColor(t.bodyText).name(QColor::HexArgb),
                                    card.badge,
                                    card.model.slug,
                                    card.model.synopses.join(QChar(0x1e)),
                                    QString::number(card.rect.width()),
                                    QString::number(card.rect.height()),
                                    selected ? QStringLiteral("s") : QString(),
                                    QString::number(ratio)}
                            .join(QChar(0x1f));
    QPixmap face = m_faces.value(key);
    if (face.isNull()) {
        // The image is made in device pixels. A card 206 wide at a ratio of 2 gets (206 + 16) * 2
        // = 444 columns, which keeps its text sharp.
        face =
            QPixmap(QSize(card.rect.width() + 2 * bleed, card.rect.height() + 2 * bleed) * ratio);
        face.setDevicePixelRatio(ratio);
        face.fill(Qt::transparent);
        QPainter facePainter(&face);
        facePainter.setRenderHint(QPainter::Antialiasing);
        facePainter.setRenderHint(QPainter::TextAntialiasing);
        // Brings the card's corner to 8, 8 in the image, wherever the card stands on the board.
        facePainter.translate(bleed - card.rect.left(), bleed - card.rect.top());
        paintCardFace(facePainter, card, selected);
        // Painting has to end before the pixmap is shared with the cache.
        facePainter.end();
        // The cache is emptied as a whole at 512 faces, which bounds what old texts and sizes can
        // pile up. Cards still on view are drawn again when they are next painted.
        if (m_faces.size() >= 512) {
            m_faces.clear();
        }
        m_faces.insert(key, face);
    }
    painter.save();
    // Dims just the finished image, so starting or ending a drag needs no new face.
    painter.setOpacity(m_draggingCardID == card.model.id ? 0.4 : 1.0);
    painter.drawPixmap(card.rect.topLeft() - QPoint(bleed, bleed), face);
    painter.restore();
    // The drop marker lies over the card's edge, on top of its border.
    if (m_dropIndicator && m_dropIndicator->targetCardID == card.model.id) {
        const QRectF frame(card.rect);
        // The marker is 3 wide and lies inside the card. For a card from 20 with a width of 200,
        // right() is 219, so the marker for "after" covers 217 to 220.
        const double x = m_dropIndicator->position == OutlineDropPosition::before
                             ? frame.left()
                             : frame.right() + 1 - 3;
        painter.fillRect(QRectF(x, frame.top(), 3, frame.height()), QColor(t.accent));
    }
}

// A new width lays the cards out again. If the height alone changed and the cards are the same,
// rebuild finds the same grid and returns early.
void BeatBoardView::resizeEvent(QResizeEvent* event) {
    RowListView::resizeEvent(event);
    rebuild();
    // The label lies in the band above the first row at rest: it starts 36 above topInset, is 32
    // high and so ends 4 above the cards.
    m_notice->setGeometry(sideInset, topInset() - toolbarHeight + 2,
                          std::max(1, viewport()->width() - 2 * sideInset), 32);
}

// Repaints the viewport instead of shifting its pixels. Scrolling the widget itself would carry
// the notice along, since it is the viewport's child.
void BeatBoardView::scrollContentsBy(int, int) {
    viewport()->update();
}

void BeatBoardView::showNotice(const QString& text) {
    const Theme& t = theme();
    m_notice->setText(text);
    // The colours are written into the style sheet at each showing, so the notice takes the theme
    // in force at that moment.
    m_notice->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: 6px; padding: 4px 10px; }")
            .arg(QColor(t.chromeText).name(QColor::HexArgb),
                 QColor(t.panelBackground).name(QColor::HexArgb),
                 QColor(t.divider).name(QColor::HexArgb)));
    m_notice->setGeometry(sideInset, topInset() - toolbarHeight + 2,
                          std::max(1, viewport()->width() - 2 * sideInset), 32);
    m_notice->show();
    m_notice->raise();
    // Starting a running timer begins it anew, so a second notice gets its full five seconds.
    m_noticeTimer.start();
}

// ---------------------------------------------------------------- clicks and drags

void BeatBoardView::mousePressEvent(QMouseEvent* event) {
    // Each press starts from a clean state, also for the other mouse buttons, so a release can't
    // pick up what an earlier press left behind.
    m_pressed.reset();
    m_pressedBackground = false;
    m_dragStarted = false;
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (const Card* card = cardAt(event->position())) {
        // The id is kept instead of the pointer, because the cards may be replaced before the
        // button is released.
        m_pressed = card->model.id;
        // The keyboard goes on from the card clicked.
        selectionModel()->setCurrentIndex(m_model->index(int(card - m_model->rows().data())),
                                          QItemSelectionModel::NoUpdate);
    } else {
        m_pressedBackground = true;
    }
    m_pressPoint = event->position().toPoint();
}

void BeatBoardView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed || m_dragStarted || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Small movements of the hand still count as a click. The drag begins at the platform's own
    // distance.
    if ((event->position().toPoint() - m_pressPoint).manhattanLength() <
        QApplication::startDragDistance()) {
        return;
    }
    const QUuid id = *m_pressed;
    // Stays set until the next press, so a release that arrives after the drag is not taken for a
    // click.
    m_dragStarted = true;
    m_draggingCardID = id;
    viewport()->update();
    auto* payload = new QMimeData;
    payload->setText(NavigatorSupport::payloadText(id));
    // The call returns when the drag has ended, and the board may have been destroyed by then. The
    // guarded pointer is checked before the members are touched.
    QPointer<BeatBoardView> self(this);
    NavigatorSupport::runDrag(viewport(), payload);
    // The drag is over (dropped here, elsewhere or cancelled): the card is itself again.
    if (self) {
        m_draggingCardID.reset();
        m_pressed.reset();
        viewport()->update();
    }
}

void BeatBoardView::mouseReleaseEvent(QMouseEvent* event) {
    // Taken over into locals and cleared first, so each way out below leaves no press behind.
    const std::optional<QUuid> pressed = m_pressed;
    const bool background = m_pressedBackground;
    m_pressed.reset();
    m_pressedBackground = false;
    if (m_dragStarted || event->button() != Qt::LeftButton) {
        return;
    }
    // A click counts when press and release meet the same card. Pressing one card and releasing on
    // another does nothing, and the selection is cleared only if both happened off the cards.
    const Card* card = cardAt(event->position());
    if (pressed && card && card->model.id == *pressed) {
        const SceneCardModel model = card->model;
        handleClick(model, event->modifiers());
    } else if (background && !card) {
        clearSelection();
    }
}

// Called for each move of the pointer, so it repaints only when the marker actually changes.
void BeatBoardView::setIndicator(std::optional<CardDropIndicator> indicator) {
    if (m_dropIndicator != indicator) {
        m_dropIndicator = indicator;
        viewport()->update();
    }
}

// The pointer left the card it was over: its marker goes, a marker on another card stays.
void BeatBoardView::dragExited() {
    if (m_dragOver && m_dropIndicator && m_dropIndicator->targetCardID == *m_dragOver) {
        setIndicator(std::nullopt);
    }
    // Cleared after the test above, which needs to know which card was left.
    m_dragOver.reset();
}

// Whether the text really names a card is found out at the drop; here having text is enough.
void BeatBoardView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_dragOver.reset();
    if (const Card* card = cardAt(event->position())) {
        m_dragOver = card->model.id;
        if (m_draggingCardID != card->model.id) {
            // The marker starts on the "before" side, and the first move over the card puts it on
            // the side the pointer is on.
            setIndicator(CardDropIndicator{card->model.id, OutlineDropPosition::before});
        }
    }
}

void BeatBoardView::dragMoveEvent(QDragMoveEvent* event) {
    const Card* card = cardAt(event->position());
    if (!card) {
        dragExited();
        event->ignore();
        return;
    }
    if (m_dragOver != card->model.id) {
        // Called while m_dragOver still names the previous card, so that card's marker goes before
        // the new one is recorded.
        dragExited();
        m_dragOver = card->model.id;
    }
    if (m_draggingCardID == card->model.id) {
        setIndicator(std::nullopt);
        event->ignore();  // no drop on the dragged card itself
        return;
    }
    // The pointer is in viewport and the card in content coordinates. Scrolling shifts the cards
    // only vertically, so the x values can be compared directly: a pointer at 50 over a card
    // starting at 20 gives 30.
    const double x = event->position().x() - card->rect.left();
    setIndicator(CardDropIndicator{card->model.id, x < dropThreshold ? OutlineDropPosition::before
                                                                     : OutlineDropPosition::after});
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void BeatBoardView::dragLeaveEvent(QDragLeaveEvent*) {
    dragExited();
}

// Gathers position, target and source, then clears the drag state, and only then decides. That
// order leaves no marker or dimmed card behind when the drop is refused.
void BeatBoardView::dropEvent(QDropEvent* event) {
    const Card* card = cardAt(event->position());
    if (!card) {
        event->ignore();
        return;
    }
    // Read before setIndicator clears it. Without a marker the scene goes before the target.
    const OutlineDropPosition position =
        m_dropIndicator ? m_dropIndicator->position : OutlineDropPosition::before;
    const QUuid target = card->model.id;
    const bool hasText = event->mimeData()->hasText();
    // Text that holds no card's id gives no source, and the scenes then stay as they are.
    const std::optional<QUuid> source =
        hasText ? NavigatorSupport::payloadId(event->mimeData()->text()) : std::nullopt;
    setIndicator(std::nullopt);
    m_draggingCardID.reset();
    m_dragOver.reset();
    viewport()->update();
    if (!hasText) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    if (source) {
        // A card carries its whole scene: the heading with its synopses, notes and text.
        NavigatorSupport::moveBlockLater(
            m_controller, this, *source, target, position, OutlineBlockExtent::scene, [this] {
                // Names the possible reasons together, since the callback is not told which of
                // them applied.
                showNotice(
                    QStringLiteral("The scenes were not reordered: a card cannot move onto "
                                   "itself or next to where it stands, and the text must "
                                   "match the cards."));
            });
    }
}

}  // namespace vivevod
