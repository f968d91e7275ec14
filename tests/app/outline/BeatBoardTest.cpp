#include "OutlineTestSupport.h"

#include "editor/view/EditorNavigator.h"
#include "outline/BeatBoardView.h"
#include "outline/NavigatorSupport.h"
#include "support/TestRegistry.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <algorithm>

using namespace vivevod;
using navtest::element;
using navtest::fourScenes;

namespace {

OutlineEntry entry(OutlineEntry::Kind kind, const QString& text,
                   std::optional<QString> forced = std::nullopt) {
    OutlineEntry e;
    e.id = QUuid::createUuid();
    e.kind = kind;
    e.text = text;
    e.sectionLevel = kind == OutlineEntry::Kind::section ? 1 : 0;
    e.forcedSceneNumber = std::move(forced);
    return e;
}

// A board over a loaded editor, wide enough for three columns.
struct Board {
    navtest::Editor editor;
    QList<bool> flagWrites;
    BeatBoardView board;
    explicit Board(const std::vector<ScriptElement>& elements)
        : editor(elements),
          board(&editor.controller, [this](bool visible) { flagWrites << visible; }) {
        board.resize(900, 700);
        board.show();
        board.rebuild();
    }
    QWidget* viewport() { return board.viewport(); }
    QUuid cardId(int i) const { return board.laidOutCards()[std::size_t(i)].model.id; }
    QStringList slugs() const {
        QStringList out;
        for (const auto& card : board.laidOutCards()) {
            out << card.model.slug;
        }
        return out;
    }
    QPoint at(int card, int x) {
        const QRect r = *board.cardRect(cardId(card));
        return QPoint(r.left() + x, r.center().y());
    }
};

// Sends the drag events of a pointer entering the board at `points.front()`, moving over the
// rest and dropping at the last one; returns whether the drop was accepted.
bool dragOver(QWidget* target, const std::vector<QPoint>& points, QMimeData* data,
              bool drop = true) {
    QDragEnterEvent enter(points.front(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    for (const QPoint& p : points) {
        QDragMoveEvent move(p, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
    }
    if (!drop) {
        return false;
    }
    QDropEvent event(points.back(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

QMimeData* text(const QString& s) {
    auto* data = new QMimeData;
    data->setText(s);
    return data;
}

}  // namespace

class BeatBoardTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { NavigatorSupport::setDragRunner({}); }

    void cardsTakeTheSynopsesUpToTheNextHeading() {
        using K = OutlineEntry::Kind;
        QVERIFY(BeatBoardView::cards({}).empty());
        QVERIFY(BeatBoardView::cards(
                    {entry(K::section, "Act"), entry(K::note, "n"), entry(K::synopsis, "s")})
                    .empty());
        const std::vector<OutlineEntry> outline = {entry(K::synopsis, "orphan"),
                                                   entry(K::sceneHeading, "INT. A"),
                                                   entry(K::synopsis, "a1"),
                                                   entry(K::section, "Act Two"),
                                                   entry(K::note, "note"),
                                                   entry(K::synopsis, "a2"),
                                                   entry(K::sceneHeading, "INT. B", "12A"),
                                                   entry(K::sceneHeading, "INT. C")};
        const std::vector<SceneCardModel> cards = BeatBoardView::cards(outline);
        QCOMPARE(cards.size(), std::size_t(3));
        QCOMPARE(cards[0].id, outline[1].id);
        QCOMPARE(cards[0].synopses, QStringList({"a1", "a2"}));
        QCOMPARE(cards[1].forcedSceneNumber, std::optional<QString>(QStringLiteral("12A")));
        QVERIFY(cards[1].synopses.isEmpty());
        QCOMPARE(cards[2].slug, QStringLiteral("INT. C"));
    }

    void gridColumnsAndBadges() {
        Board b(fourScenes());
        const auto& cards = b.board.laidOutCards();
        QCOMPARE(cards.size(), std::size_t(4));
        // Badges: the forced number, else the position on the board.
        QCOMPARE(cards[0].badge, QStringLiteral("1"));
        QCOMPARE(cards[2].badge, QStringLiteral("12A"));
        QCOMPARE(cards[3].badge, QStringLiteral("4"));
        QCOMPARE(cards[0].model.synopses, QStringList({"Breakfast goes wrong."}));
        // 900 wide: three columns 220..320 wide, 16 apart, centred; the fourth card starts the
        // second row.
        for (const auto& card : cards) {
            QVERIFY(card.rect.width() >= 220 && card.rect.width() <= 320);
            QVERIFY(card.rect.height() >= 150);
        }
        QCOMPARE(cards[1].rect.left(), cards[0].rect.right() + 1 + 16);
        QCOMPARE(cards[1].rect.top(), cards[0].rect.top());
        QCOMPARE(cards[3].rect.left(), cards[0].rect.left());
        QVERIFY(cards[3].rect.top() > cards[0].rect.bottom() + 16);
        const int right = b.board.viewport()->width() - cards[2].rect.right() - 1;
        QVERIFY(std::abs(cards[0].rect.left() - right) <= 1);
        // The first row starts under the toolbar; its cards stand centred on its tallest.
        QCOMPARE(std::min({cards[0].rect.top(), cards[1].rect.top(), cards[2].rect.top()}),
                 38 + 24);
        // Narrow: one column.
        b.board.resize(300, 700);
        QCOMPARE(b.board.laidOutCards()[1].rect.left(), b.board.laidOutCards()[0].rect.left());
    }

    // A card without synopses shows its hint in whole lines: the last one shown stands as tall
    // as the one above it, none cut across by the card's clip.
    void theHintShowsWholeLines() {
        Board b(fourScenes());
        b.board.resize(760, 700);
        const SceneCardModel& park = b.board.laidOutCards()[1].model;
        QVERIFY(park.synopses.isEmpty());
        const QRect card = *b.board.cardRect(park.id);
        QImage image(b.board.viewport()->size(), QImage::Format_ARGB32);
        b.board.viewport()->render(&image);
        // The rows that carry ink inside the card's padding, gathered into bands of text.
        const int left = card.left() + 16;
        const int right = card.right() - 16;
        const QColor paper = image.pixelColor(left, card.bottom() - 4);
        std::vector<std::pair<int, int>> bands;
        for (int y = card.top() + 4; y < card.bottom() - 4; ++y) {
            bool inked = false;
            for (int x = left; x <= right && !inked; ++x) {
                inked = image.pixelColor(x, y) != paper;
            }
            if (inked && !bands.empty() && bands.back().second == y - 1) {
                bands.back().second = y;
            } else if (inked) {
                bands.emplace_back(y, y);
            }
        }
        // Slug, divider and three hint lines at this width.
        QCOMPARE(bands.size(), std::size_t(5));
        const auto height = [&](std::size_t i) { return bands[i].second - bands[i].first + 1; };
        QVERIFY2(height(4) * 5 >= height(3) * 4,
                 qPrintable(QStringLiteral("last hint line %1 px, the one above %2 px")
                                .arg(height(4))
                                .arg(height(3))));
    }

    void modifierClicksSelect() {
        Board b(fourScenes());
        QWidget* vp = b.viewport();
        // Shift without an anchor: the card alone, anchored.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, b.at(1, 40));
        QCOMPARE(b.board.selectedCardIDs(), QSet<QUuid>({b.cardId(1)}));
        QCOMPARE(b.board.selectionAnchorID(), std::optional<QUuid>(b.cardId(1)));
        // Shift from the anchor: the range, replacing the selection.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, b.at(3, 40));
        QCOMPARE(b.board.selectedCardIDs(), QSet<QUuid>({b.cardId(1), b.cardId(2), b.cardId(3)}));
        // Ctrl on a selected card removes it and keeps the anchor; on another adds and anchors.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, b.at(1, 40));
        QCOMPARE(b.board.selectedCardIDs(), QSet<QUuid>({b.cardId(2), b.cardId(3)}));
        QCOMPARE(b.board.selectionAnchorID(), std::optional<QUuid>(b.cardId(1)));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, b.at(0, 40));
        QCOMPARE(b.board.selectionAnchorID(), std::optional<QUuid>(b.cardId(0)));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, b.at(1, 40));
        QCOMPARE(b.board.selectedCardIDs(), QSet<QUuid>({b.cardId(0), b.cardId(1)}));
        // An anchor whose card left the outline (its scene deleted in the editor): Shift selects
        // the clicked card alone.
        partsOf(*b.editor.view).select(0, b.board.laidOutCards()[1].model.paragraphLocation);
        QTest::keyClick(b.editor.view.get(), Qt::Key_Backspace);
        b.editor.publish();
        b.board.rebuild();
        QCOMPARE(b.board.laidOutCards().size(), std::size_t(3));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, b.at(2, 40));
        QCOMPARE(b.board.selectedCardIDs(), QSet<QUuid>({b.cardId(2)}));
        // The background between the cards clears the selection and the anchor.
        const QRect first = *b.board.cardRect(b.cardId(0));
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(first.right() + 8, first.center().y()));
        QVERIFY(b.board.selectedCardIDs().isEmpty());
        QVERIFY(!b.board.selectionAnchorID());
        QVERIFY(b.flagWrites.isEmpty());
    }

    // A plain click opens the scene; it is no jump for Go Back to return from.
    void plainClickOpensTheSceneWithoutHistory() {
        Board b(fourScenes());
        QTest::mouseClick(b.viewport(), Qt::LeftButton, Qt::ControlModifier, b.at(0, 40));
        const SceneCardModel third = b.board.laidOutCards()[2].model;
        QTest::mouseClick(b.viewport(), Qt::LeftButton, {}, b.at(2, 200));
        QCOMPARE(b.flagWrites, QList<bool>({false}));
        QVERIFY(b.board.selectedCardIDs().isEmpty());
        QVERIFY(!b.board.selectionAnchorID());
        // The caret moves a moment later.
        QCOMPARE(partsOf(*b.editor.view).selection->range().location, qsizetype(0));
        QTRY_COMPARE(partsOf(*b.editor.view).selection->range().location,
                     qsizetype(third.paragraphLocation));
        QVERIFY(partsOf(*b.editor.view).navigator->navigationHistory().backStack().empty());
    }

    void openedLocationsAreClamped_data() {
        QTest::addColumn<qint64>("location");
        QTest::addColumn<bool>("atEnd");
        QTest::newRow("past the end") << qint64(1'000'000) << true;
        QTest::newRow("negative") << qint64(-5) << false;
    }
    void openedLocationsAreClamped() {
        QFETCH(qint64, location);
        QFETCH(bool, atEnd);
        Board b(fourScenes());
        partsOf(*b.editor.view).select(20, 20);
        SceneCardModel card = b.board.laidOutCards()[1].model;
        card.paragraphLocation = location;
        b.board.openInEditor(card);
        const qsizetype expected =
            atEnd ? partsOf(*b.editor.view).document->textStorage().length() : 0;
        QTRY_COMPARE(partsOf(*b.editor.view).selection->range(), (TextRange{expected, 0}));
    }

    void clickWithoutEditorViewOnlyHidesTheBoard() {
        navtest::Editor editor(fourScenes());
        QList<bool> writes;
        BeatBoardView board(&editor.controller, [&](bool v) { writes << v; });
        board.resize(900, 700);
        board.show();
        board.rebuild();
        editor.view.reset();
        editor.document.selection().select(7, 7);
        const QRect r = *board.cardRect(board.laidOutCards()[2].model.id);
        QTest::mouseClick(board.viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(writes, QList<bool>({false}));
        QTest::qWait(BeatBoardView::openDelayMilliseconds * 3);
        QCOMPARE(editor.document.selection().range().location, qsizetype(7));
    }

    // A real drag: press and move on a card start it with the card's id as text; the drop on the
    // right part of the last card moves the scene behind it as one undo step.
    void draggingACardMovesTheSceneAsOneUndoStep() {
        Board b(fourScenes());
        const QString before = b.editor.text();
        const QUuid dragged = b.cardId(0);
        QString carried;
        NavigatorSupport::setDragRunner([&](QWidget* viewport, QMimeData* data) {
            carried = data->text();
            QCOMPARE(b.board.draggingCardID(), std::optional<QUuid>(dragged));
            QVERIFY(dragOver(viewport, {b.at(0, 50), b.at(3, 200)}, data));
            delete data;
        });
        const QPoint start = b.at(0, 60);
        QTest::mousePress(b.viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(b.viewport(), start + QPoint(30, 30));
        QTest::mouseRelease(b.viewport(), Qt::LeftButton, {}, start + QPoint(30, 30));
        QCOMPARE(carried, dragged.toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(!b.board.draggingCardID());
        QVERIFY(!b.board.dropIndicator());
        QVERIFY(b.flagWrites.isEmpty());  // a drag is no click
        QTRY_VERIFY(b.editor.text() != before);
        // The whole scene travels: heading, synopsis and text.
        QVERIFY(b.editor.text().startsWith(QStringLiteral("EXT. PARK - NIGHT\nBravo.\n")));
        QVERIFY(b.editor.text().endsWith(
            QStringLiteral("Delta.\nINT. KITCHEN - DAY\n= Breakfast goes wrong.\nAlpha.\n")));
        // The board follows the editor's next publication.
        b.editor.publish();
        QTRY_COMPARE(b.slugs(), QStringList({"EXT. PARK - NIGHT", "INT. CAR - DAY #12A#",
                                             "EXT. ROOF - DAWN", "INT. KITCHEN - DAY"}));
        QVERIFY(b.editor.controller.isDirty());
        const QString moved = b.editor.text();
        // The writer takes the move back from the board with the keys, and puts it back again.
        b.board.setFocus();
        QTest::keyClick(&b.board, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(b.editor.text(), before);
        QTest::keyClick(&b.board, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(b.editor.text(), moved);
        partsOf(*b.editor.view).document->undo();
        QCOMPARE(b.editor.text(), before);
    }

    void dropMarkersFollowThePointer() {
        Board b(fourScenes());
        b.board.resize(720, 700);  // two columns of 320
        QCOMPARE(b.board.laidOutCards()[0].rect.width(), 320);
        // A drag from this board: over the dragged card itself no marker and no drop offered.
        NavigatorSupport::setDragRunner([&](QWidget* viewport, QMimeData* data) {
            QDragEnterEvent enter(b.at(1, 20), Qt::MoveAction, data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &enter);
            QVERIFY(!b.board.dropIndicator());
            QDragMoveEvent self(b.at(1, 200), Qt::MoveAction, data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &self);
            QVERIFY(!self.isAccepted());
            QVERIFY(!b.board.dropIndicator());
            // On to a neighbour: x = 150 of 320 is already "after"; 109 is "before".
            QDragMoveEvent after(b.at(2, 150), Qt::MoveAction, data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &after);
            QVERIFY(after.isAccepted());
            QCOMPARE(b.board.dropIndicator(),
                     std::optional(CardDropIndicator{b.cardId(2), OutlineDropPosition::after}));
            QDragMoveEvent beforeEdge(b.at(2, 109), Qt::MoveAction, data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &beforeEdge);
            QCOMPARE(b.board.dropIndicator()->position, OutlineDropPosition::before);
            QDragMoveEvent edge(b.at(2, 110), Qt::MoveAction, data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &edge);
            QCOMPARE(b.board.dropIndicator()->position, OutlineDropPosition::after);
            // Leaving the board clears the marker of the card it was over.
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(viewport, &leave);
            QVERIFY(!b.board.dropIndicator());
            delete data;
        });
        const QPoint start = b.at(1, 60);
        QTest::mousePress(b.viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(b.viewport(), start + QPoint(0, 40));
        QTest::mouseRelease(b.viewport(), Qt::LeftButton, {}, start + QPoint(0, 40));
        // Text from elsewhere: markers show (nothing is dragged here).
        auto* data = text(QStringLiteral("hello"));
        dragOver(b.viewport(), {b.at(1, 20)}, data, false);
        QCOMPARE(b.board.dropIndicator(),
                 std::optional(CardDropIndicator{b.cardId(1), OutlineDropPosition::before}));
        delete data;
    }

    // The dragged id, and drops the editor refuses or cannot use.
    void unusableDropsChangeNothing_data() {
        QTest::addColumn<QString>("payload");  // "second": the second card's id
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("notice");
        QTest::newRow("before the card behind it") << "second" << 2 << 20 << true;
        // The card before it carries its synopsis: its scene ends where the second begins.
        QTest::newRow("after the card before it") << "second" << 0 << 200 << true;
        QTest::newRow("unknown id") << QUuid::createUuid().toString() << 1 << 20 << true;
        QTest::newRow("foreign text") << "a line from elsewhere" << 1 << 20 << false;
    }
    void unusableDropsChangeNothing() {
        QFETCH(QString, payload);
        QFETCH(int, target);
        QFETCH(int, x);
        QFETCH(bool, notice);
        Board b(fourScenes());
        const QString before = b.editor.text();
        const QStringList order = b.slugs();
        if (payload == QLatin1String("second")) {
            payload = NavigatorSupport::payloadText(b.cardId(1));
        }
        auto* data = text(payload);
        QVERIFY(dragOver(b.viewport(), {b.at(target, x)}, data));  // taken all the same
        delete data;
        QVERIFY(!b.board.dropIndicator());
        if (notice) {
            QTRY_VERIFY(!b.board.notice().isEmpty());
        } else {
            QTest::qWait(20);
            QVERIFY(b.board.notice().isEmpty());
        }
        QCOMPARE(b.editor.text(), before);
        QVERIFY(!b.editor.controller.isDirty());
        b.board.rebuild();
        QCOMPARE(b.slugs(), order);
    }

    // The board moves scenes in the document, not in a view: with no editor view the drop
    // still moves the scene, as one undo step, and clears the board's drag state.
    void dropWithoutEditorViewMovesTheDocument() {
        Board b(fourScenes());
        const QString before = b.editor.text();
        b.editor.view.reset();
        auto* data = text(NavigatorSupport::payloadText(b.cardId(0)));
        QVERIFY(dragOver(b.viewport(), {b.at(3, 200)}, data));
        delete data;
        QVERIFY(!b.board.dropIndicator());
        QTRY_VERIFY(b.editor.text() != before);
        QVERIFY(b.editor.text().startsWith(QStringLiteral("EXT. PARK - NIGHT\nBravo.\n")));
        QVERIFY(
            b.editor.text().endsWith(QStringLiteral("INT. KITCHEN - DAY\n= Breakfast goes "
                                                    "wrong.\nAlpha.\n")));
        QTRY_VERIFY(b.editor.controller.isDirty());
        QVERIFY(b.board.notice().isEmpty());
        QCOMPARE(b.editor.document.undoRecorder().undoActionName(),
                 QStringLiteral("Reorder Outline"));
        b.editor.document.undo();
        QCOMPARE(b.editor.text(), before);
    }

    void emptyOutlineShowsNoCards() {
        Board b({element(ElementType::section, "# Act One"),
                 element(ElementType::synopsis, "= Before anything."),
                 element(ElementType::action, "Nothing yet.")});
        QVERIFY(b.board.laidOutCards().empty());
        // The empty state paints its symbol and two texts in the theme's colours.
        QImage image(b.board.viewport()->size(), QImage::Format_ARGB32);
        b.board.viewport()->render(&image);
        const QColor background = image.pixelColor(5, 5);
        const auto inked = [&](QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y) {
                for (int x = band.left(); x <= band.right(); ++x) {
                    if (image.pixelColor(x, y) != background) {
                        return true;
                    }
                }
            }
            return false;
        };
        const int mid = image.width() / 2;
        QVERIFY(inked(QRect(mid - 20, 78, 40, 40)));     // the symbol
        QVERIFY(inked(QRect(mid - 60, 128, 120, 16)));   // "No scenes yet"
        QVERIFY(inked(QRect(mid - 170, 150, 340, 30)));  // the caption
        QVERIFY(!inked(QRect(0, 0, image.width(), 70)));
    }
};

VIVEVOD_REGISTER_TEST(BeatBoardTest);
#include "BeatBoardTest.moc"
