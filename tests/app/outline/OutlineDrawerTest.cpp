/*
 * Checks how a flat list of outline rows is nested into a tree, and how the drawer shows, draws
 * and edits that outline. The tree tests hand rows straight to the builder. The drawer tests
 * mostly load a script into a shown editor, which publishes its outline to a controller; the
 * drawer reads that controller when it is rebuilt, and the tests then look at its rows, its pixels
 * or the editor's text. An edit made through the drawer changes the document first, so the outline
 * must be published again and the drawer rebuilt, in that order, before the rows are compared.
 */
#include "OutlineTestSupport.h"

#include "editor/view/EditorNavigator.h"
#include "outline/NavigatorSupport.h"
#include "outline/OutlineDrawerView.h"
#include "support/TestRegistry.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QTest>

using namespace vivevod;
using navtest::element;
using navtest::threeScenes;

namespace {

// Makes an outline row without an editor. The fresh id is what lets a test tell rows with equal
// text apart; the level matters for sections only, so other kinds leave it at 0.
OutlineEntry row(OutlineEntry::Kind kind, const QString& text, std::int64_t level = 0) {
    OutlineEntry e;
    e.id = QUuid::createUuid();
    e.kind = kind;
    e.text = text;
    e.sectionLevel = level;
    return e;
}

// Drops the dragged payload onto `target` at `point` with real drag events.
void deliverDrop(QWidget* target, QPoint point, QMimeData* data) {
    // sendEvent runs the handlers before it returns, so enter, move and drop arrive in the order
    // of a real drag and the target has seen the position before the drop comes.
    QDragEnterEvent enter(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // The payload is owned here: callers pass a heap object and must not use it afterwards. Work
    // that the drop handler puts off until later cannot read it any more.
    delete data;
}

}  // namespace

// Tests the tree builder alone, on rows made by hand, so no editor or window is needed.
class OutlineTreeTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows should nest as 1 { A { s }, 1.1 { B { n } } } and 2 { C }: a scene goes under the
    // open section, a synopsis or note under the scene before it, and the second level-1 section
    // closes both 1.1 and 1.
    void nestsSectionsScenesAndNotes() {
        using K = OutlineEntry::Kind;
        const std::vector<OutlineEntry> rows = {
            row(K::section, "1", 1),   row(K::sceneHeading, "A"), row(K::synopsis, "s"),
            row(K::section, "1.1", 2), row(K::sceneHeading, "B"), row(K::note, "n"),
            row(K::section, "2", 1),   row(K::sceneHeading, "C")};
        const std::vector<OutlineNode> tree = OutlineTree::build(rows);
        // A failed QCOMPARE returns from the test, so checking a size first keeps the indexing
        // after it in range.
        QCOMPARE(tree.size(), std::size_t(2));
        QCOMPARE(tree[0].entry.text, QStringLiteral("1"));
        QCOMPARE(tree[0].children.size(), std::size_t(2));
        QCOMPARE(tree[0].children[0].entry.text, QStringLiteral("A"));
        QCOMPARE(tree[0].children[0].children[0].entry.text, QStringLiteral("s"));
        QCOMPARE(tree[0].children[1].entry.text, QStringLiteral("1.1"));
        QCOMPARE(tree[0].children[1].children[0].entry.text, QStringLiteral("B"));
        QCOMPARE(tree[0].children[1].children[0].children[0].entry.text, QStringLiteral("n"));
        QCOMPARE(tree[1].children[0].entry.text, QStringLiteral("C"));
        // Depth-first the tree holds every row once, in order, each node with its row's id.
        std::vector<QUuid> order;
        // A lambda cannot name itself, so it is passed to itself as self. The written void return
        // type lets the recursive call compile, and also fits the bare return inside QCOMPARE.
        const auto walk = [&](const std::vector<OutlineNode>& nodes, auto& self) -> void {
            for (const OutlineNode& n : nodes) {
                QCOMPARE(n.id, n.entry.id);
                order.push_back(n.id);
                self(n.children, self);
            }
        };
        walk(tree, walk);
        // Equal counts rule out lost or doubled rows and keep order[i] in range in the loop below.
        QCOMPARE(order.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(order[i], rows[i].id);
        }
    }

    // Covers uneven input: a row before the first section stays at the top, a level-2 section with
    // no parent does too, the level-1 section after it closes it, and level 3 hangs directly under
    // level 1 with no level 2 between them.
    void shallowerSectionClosesLevels() {
        using K = OutlineEntry::Kind;
        const auto tree = OutlineTree::build({row(K::note, "early"), row(K::section, "deep", 2),
                                              row(K::section, "top", 1), row(K::section, "x", 3)});
        QCOMPARE(tree.size(), std::size_t(3));  // the note, then both sections at the top
        QCOMPARE(tree[2].children[0].entry.text, QStringLiteral("x"));  // skipped level
        QVERIFY(OutlineTree::build({}).empty());
    }
};

// Tests the drawer at a fixed 300 by 500, since its width decides where headings wrap. Each drawer
// is declared after the controller it points to, so it is destroyed first.
class OutlineDrawerTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this after each test function and data row. The drag test's runner captures
    // locals by reference, so it must not stay installed once that test has ended.
    void cleanup() { NavigatorSupport::setDragRunner({}); }

    // With no acts the act part is left out, while zero scenes are still stated; a count of one
    // takes the singular in either part. Values must follow the order of the columns.
    void summaryCountsActsAndScenes_data() {
        QTest::addColumn<int>("acts");
        QTest::addColumn<int>("scenes");
        QTest::addColumn<QString>("summary");
        QTest::newRow("empty") << 0 << 0 << "0 scenes";
        QTest::newRow("one") << 0 << 1 << "1 scene";
        QTest::newRow("acts") << 2 << 1 << "2 acts \u00B7 1 scene";
        QTest::newRow("one act") << 1 << 3 << "1 act \u00B7 3 scenes";
    }
    void summaryCountsActsAndScenes() {
        QFETCH(int, acts);
        QFETCH(int, scenes);
        QFETCH(QString, summary);
        std::vector<OutlineEntry> outline;
        for (int i = 0; i < acts; ++i) {
            outline.push_back(row(OutlineEntry::Kind::section, "Act", 1));
            // A level-2 section beside each act must not add to the count: two acts put four
            // sections in the outline, and the summary still says 2 acts.
            outline.push_back(row(OutlineEntry::Kind::section, "Seq", 2));
        }
        for (int i = 0; i < scenes; ++i) {
            outline.push_back(row(OutlineEntry::Kind::sceneHeading, "INT. X"));
        }
        QCOMPARE(OutlineDrawerView::summaryText(outline), summary);
    }

    void rowsNumberScenesAndNameActs() {
        // The editor publishes its outline while it is constructed, so the controller is already
        // filled when the drawer is built.
        navtest::Editor editor({element(ElementType::section, "# Act One"),
                                element(ElementType::sceneHeading, "INT. A - DAY #12A#"),
                                element(ElementType::sceneHeading, "INT. B - DAY"),
                                element(ElementType::section, "# Act Two"),
                                element(ElementType::sceneHeading, "INT. C - DAY")});
        OutlineDrawerView drawer(&editor.controller);
        drawer.resize(300, 500);
        drawer.show();
        drawer.rebuild();
        QStringList texts;
        QStringList numbers;
        for (const auto& r : drawer.rows()) {
            texts << r.text;
            numbers << r.number;
        }
        QCOMPARE(texts.first(), QStringLiteral("ACT 1 \u2014 ACT ONE"));
        QVERIFY(texts.contains(QStringLiteral("ACT 2 \u2014 ACT TWO")));
        // The pattern matches any text that is not empty, so act rows, which have no number, drop
        // out. The forced 12A does not use up a count: the next scene is 1, and the counting runs
        // on through the second act to 2.
        QCOMPARE(numbers.filter(QRegularExpression(QStringLiteral("."))),
                 QStringList({"12A", "1", "2"}));
        // Row 0 is the first act, so row 1 is the scene whose heading carries #12A#.
        QVERIFY(drawer.rows()[1].locked);
    }

    // Sections read from a file carry their depth beside their text ("## Sequence" is a level-2
    // section titled "Sequence"): only level 1 is an act, in the rows and in the summary.
    void onlyLevelOneSectionsAreActs() {
        // Level 0 makes element() leave the level unset, so the depth of "## Typed" has to come
        // from its marks. It shows as "Typed", without the marks and without the capitals an act
        // gets.
        navtest::Editor editor({element(ElementType::section, "Act One", 1),
                                element(ElementType::section, "Sequence", 2),
                                element(ElementType::sceneHeading, "INT. A - DAY"),
                                element(ElementType::section, "Act Two", 1),
                                element(ElementType::section, "## Typed", 0)});
        OutlineDrawerView drawer(&editor.controller);
        drawer.resize(300, 500);
        drawer.show();
        drawer.rebuild();
        QStringList texts;
        for (const auto& r : drawer.rows()) {
            texts << r.text;
        }
        QCOMPARE(texts, QStringList({"ACT 1 \u2014 ACT ONE", "Sequence", "INT. A - DAY",
                                     "ACT 2 \u2014 ACT TWO", "Typed"}));
        // The summary is made from the flat outline and the rows from the drawer, so both must
        // pick the same two acts out of four sections.
        QCOMPARE(OutlineDrawerView::summaryText(editor.controller.outline()),
                 QStringLiteral("2 acts \u00B7 1 scene"));
    }

    // A level-1 section the flat outline does not hold (the two out of step) is numbered after
    // all the acts that it does hold.
    void actMissingFromTheOutlineComesAfterTheOthers() {
        navtest::Editor editor(
            {element(ElementType::section, "# One"), element(ElementType::section, "# Two")});
        OutlineEntry stray = row(OutlineEntry::Kind::section, "Stray", 1);
        std::vector<OutlineNode> tree = editor.controller.outlineTree();
        // The stray goes into the tree alone and not into the flat outline, which puts the two out
        // of step.
        tree.push_back(OutlineNode{stray.id, stray, {}});
        editor.controller.setOutlineTree(tree);
        OutlineDrawerView drawer(&editor.controller);
        drawer.resize(300, 500);
        drawer.show();
        drawer.rebuild();
        // The two acts in the flat outline take 1 and 2, which leaves 3 for the stray.
        QCOMPARE(drawer.rows().back().text, QStringLiteral("ACT 3 \u2014 STRAY"));
    }

    // A locked scene number shows its lock in front of the number, inside the row: the last
    // scene's row is drawn with and without the lock (its number the same either way) and the
    // pixels that differ are the lock's. A number of three characters leaves the lock the
    // column's first points, where it may touch the number.
    void lockStandsInFrontOfTheNumber_data() {
        // The counts give the last scene a number of one, two and three digits.
        QTest::addColumn<int>("scenes");
        QTest::newRow("1") << 1;
        QTest::newRow("12") << 12;
        QTest::newRow("100") << 100;
    }
    void lockStandsInFrontOfTheNumber() {
        QFETCH(int, scenes);
        // Draws the last row in a new editor and drawer on each call, so the two pictures differ
        // only by what the lock adds.
        const auto lastRow = [&](bool locked) {
            std::vector<ScriptElement> elements;
            for (int i = 1; i <= scenes; ++i) {
                const QString heading = QStringLiteral("INT. ROOM %1 - DAY").arg(i);
                // The forced number equals the one the scene would get by counting, for example
                // #12# on the twelfth scene, so the digits match in both pictures.
                elements.push_back(element(
                    ElementType::sceneHeading,
                    locked && i == scenes ? heading + QStringLiteral(" #%1#").arg(i) : heading));
            }
            navtest::Editor editor(elements);
            OutlineDrawerView drawer(&editor.controller);
            drawer.resize(300, 500);
            drawer.show();
            // Without a window there is nothing to grab. The empty number returned here fails the
            // comparison with the scene count or with the other number, before a pixel is read.
            // The type is spelled out because both returns of the lambda must agree.
            if (!QTest::qWaitForWindowExposed(&drawer)) {
                return std::pair<QImage, QString>{};
            }
            drawer.rebuild();
            const auto& row = drawer.rows().back();
            // With 100 scenes the last row starts far below the visible part. Scrolling and
            // handling the pending events come before rowRect, so that the rectangle is where the
            // row stands when it is grabbed.
            drawer.listView()->scrollToBottom();
            QCoreApplication::processEvents();
            const QRect rect = *drawer.rowRect(row.entry.id);
            return std::pair{drawer.listViewport()->grab(rect).toImage(), row.number};
        };
        const auto [plain, plainNumber] = lastRow(false);
        const auto [locked, lockedNumber] = lastRow(true);
        QCOMPARE(lockedNumber, QString::number(scenes));
        QCOMPARE(plainNumber, lockedNumber);
        // The loops below take their bounds from the plain picture and read the locked one at the
        // same points, so the sizes must match.
        QCOMPARE(locked.size(), plain.size());
        // The number column (26 points) and the gap before the heading's text, whose own text
        // shows the locked number too.
        constexpr int column = 29;
        // The number's ink: the leftmost column of the plain row's number that differs from the
        // row's background (taken in the gap, right of the current row's accent bar).
        // Rows inside the current row's frame.
        const int top = 4;
        // Leaves four pixel rows out at the bottom, as at the top: for a height of 40, rows 4 to
        // 35 are searched.
        const int bottom = plain.height() - 5;
        const QRgb background = plain.pixel(column - 1, top);
        // Starting at column means that nothing was found yet. The break leaves only the inner
        // loop; the outer one stops because numberLeft has changed.
        int numberLeft = column;
        for (int x = 5; x < column && numberLeft == column; ++x) {
            for (int y = top; y <= bottom; ++y) {
                if (plain.pixel(x, y) != background) {
                    numberLeft = x;
                    break;
                }
            }
        }
        // Without any ink found, the check of the lock's position against the number would prove
        // nothing.
        QVERIFY(numberLeft < column);
        QRect lock;
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < column; ++x) {
                if (plain.pixel(x, y) != locked.pixel(x, y)) {
                    // Uniting with a null rectangle gives the other one, so lock grows from
                    // nothing to the box around the differing pixels. Differences at (6, 10) and
                    // (13, 18) give a box 8 wide and 9 high.
                    lock |= QRect(x, y, 1, 1);
                }
            }
        }
        QVERIFY2(lock.width() >= 4 && lock.height() >= 4, "no lock drawn");
        // QRect's right edge is its last pixel inside, so a lock ending at 12 before a number
        // starting at 13 passes. Three-digit numbers are let off this part.
        QVERIFY2(lock.left() >= 0 && (lock.right() < numberLeft || scenes >= 100),
                 qPrintable(QStringLiteral("lock %1..%2, number from %3")
                                .arg(lock.left())
                                .arg(lock.right())
                                .arg(numberLeft)));
    }

    // Closing a section forgets how its nested sections were: they open again expanded.
    void reopenedSectionShowsItsNestedSectionsExpanded() {
        navtest::Editor editor({element(ElementType::section, "# Act"),
                                element(ElementType::section, "## Sequence"),
                                element(ElementType::sceneHeading, "INT. A - DAY")});
        OutlineDrawerView drawer(&editor.controller);
        drawer.resize(300, 500);
        drawer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&drawer));
        drawer.rebuild();
        const std::vector<OutlineEntry> outline = editor.controller.outline();
        // Finds the point to click, 12 in from the row's left edge. The rectangle is asked for
        // anew on each call because rows move as sections close; the row must be showing, since
        // the result is dereferenced unchecked.
        const auto chevron = [&](const QUuid& id) {
            const QRect rect = *drawer.rowRect(id);
            return QPoint(rect.left() + 12, rect.center().y());
        };
        // Closing the sequence hides its scene, leaving 2 rows, and closing the act leaves 1.
        // Opening the act again must give 3: with the sequence's closed state remembered it would
        // be 2.
        QTest::mouseClick(drawer.listViewport(), Qt::LeftButton, {}, chevron(outline[1].id));
        QCOMPARE(drawer.rows().size(), std::size_t(2));
        QTest::mouseClick(drawer.listViewport(), Qt::LeftButton, {}, chevron(outline[0].id));
        QCOMPARE(drawer.rows().size(), std::size_t(1));
        QTest::mouseClick(drawer.listViewport(), Qt::LeftButton, {}, chevron(outline[0].id));
        QCOMPARE(drawer.rows().size(), std::size_t(3));
        QVERIFY(drawer.rows()[1].expanded);
    }

    // The empty state leaves the list once the first row comes: what the screen shows is what a
    // fresh paint of the drawer draws.
    void emptyStateGoesWhenRowsCome() {
        // A bare controller has no outline, so the drawer begins in its empty state and the test
        // can supply the first row itself.
        EditorController controller;
        OutlineDrawerView drawer(&controller);
        drawer.resize(300, 500);
        drawer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&drawer));
        drawer.rebuild();
        // Lets the empty state really be painted; otherwise there would be nothing on the screen
        // to leave behind.
        QCoreApplication::processEvents();
        const std::vector<OutlineEntry> outline = {
            row(OutlineEntry::Kind::sceneHeading, "INT. HOUSE - DAY")};
        controller.setOutline(outline);
        // The tree is built from the same rows as the flat outline, so their ids agree.
        controller.setOutlineTree(OutlineTree::build(outline));
        drawer.rebuild();
        QCoreApplication::processEvents();
        QCOMPARE(drawer.rows().size(), std::size_t(1));
        // Below the row the list shows its plain background: nothing of the empty state stays.
        QWidget* viewport = drawer.listViewport();
        const QPoint at = viewport->mapTo(&drawer, QPoint());
        // Reads what the screen holds. QWidget::grab would paint the drawer afresh and so hide
        // leftovers. RGB32 has a fixed alpha, so only colours are compared.
        const QImage onScreen =
            drawer.screen()
                ->grabWindow(drawer.winId(), at.x(), at.y(), viewport->width(), viewport->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        // Equal sizes also mean one pixel per point, which lets the row's rectangle be used as
        // pixel positions below.
        QCOMPARE(onScreen.size(), viewport->size());
        const QRgb background = onScreen.pixel(onScreen.width() / 2, onScreen.height() - 3);
        int stale = 0;
        // Starts a few pixels under the row so that its edge is not counted as a leftover.
        for (int y = drawer.rows().back().rect.bottom() + 4; y < onScreen.height(); ++y) {
            for (int x = 0; x < onScreen.width(); ++x) {
                stale += onScreen.pixel(x, y) != background ? 1 : 0;
            }
        }
        QCOMPARE(stale, 0);
    }

    // A heading too long for one line wraps at words inside its row; one too long for two lines
    // ends its second line with an ellipsis, and the row is tall enough for what it draws.
    void longHeadingsWrapWithinTheirRows() {
        // Two lines whether or not the row shows its length label.
        const QString two = QStringLiteral("INT. ABANDONED WAREHOUSE - NIGHT");
        const QString many = QStringLiteral(
            "INT. THE LONG CORRIDOR BEHIND THE OLD OPERA HOUSE WHERE NOBODY HAS WALKED FOR "
            "TWENTY YEARS AND THE DUST LIES THICK - CONTINUOUS");
        navtest::Editor editor({element(ElementType::sceneHeading, "INT. A - DAY"),
                                element(ElementType::sceneHeading, two),
                                element(ElementType::sceneHeading, many)});
        OutlineDrawerView drawer(&editor.controller);
        drawer.resize(300, 500);
        drawer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&drawer));
        drawer.rebuild();
        const auto& rows = drawer.rows();
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].lines, QStringList({"INT. A - DAY"}));
        QCOMPARE(rows[1].lines.size(), 2);
        // Joining with one space gives back the whole heading, so the wrap fell between words and
        // lost nothing.
        QCOMPARE(rows[1].lines.join(u' '), two);
        QCOMPARE(rows[2].lines.size(), 2);
        QVERIFY(rows[2].lines[1].endsWith(QChar(0x2026)));
        // Two-line rows are taller than one-line rows, and equally tall.
        QVERIFY(rows[1].rect.height() > rows[0].rect.height());
        QCOMPARE(rows[2].rect.height(), rows[1].rect.height());
        // QRect's bottom is the last line inside it, so the + 1 says the rows touch: a row at 0
        // with height 40 ends at 39 and the next starts at 40.
        QCOMPARE(rows[1].rect.top(), rows[0].rect.bottom() + 1);
    }

    void clickingARowJumpsAndRecordsHistory() {
        navtest::Editor editor(threeScenes());
        OutlineDrawerView drawer(&editor.controller);
        drawer.resize(300, 500);
        drawer.show();
        drawer.rebuild();
        // Action lines are not outline rows, so index 2 is the third heading.
        const OutlineEntry third = editor.controller.outline()[2];
        const std::optional<QRect> rect = drawer.rowRect(third.id);
        QVERIFY(rect);
        QTest::mouseClick(drawer.listViewport(), Qt::LeftButton, {}, rect->center());
        // The caret lands at the start of the heading's paragraph. Here that is 51: the first
        // scene takes 19 + 7 characters and the second 18 + 7, line ends included.
        QCOMPARE(partsOf(*editor.view).selection->range().location,
                 qsizetype(third.paragraphLocation));
        // One click records one entry, and it holds the caret from before the jump, so that going
        // back returns to 0.
        QCOMPARE(partsOf(*editor.view).navigator->navigationHistory().backStack().size(),
                 std::size_t(1));
        QCOMPARE(partsOf(*editor.view).navigator->navigationHistory().backStack()[0].caret,
                 qsizetype(0));
    }

    void draggingARowMovesTheSceneAsOneUndoStep() {
        navtest::Editor editor(threeScenes());
        const QString before = editor.text();
        OutlineDrawerView drawer(&editor.controller);
        drawer.resize(300, 500);
        drawer.show();
        drawer.rebuild();
        const std::vector<OutlineEntry> outline = editor.controller.outline();
        const QRect source = *drawer.rowRect(outline[0].id);
        const QRect target = *drawer.rowRect(outline[2].id);
        // The drag source offers the id; the drop lands in the lower part of the last row.
        QString carried;
        // The runner takes the place of the drag loop: it is called with the viewport and the
        // payload while the drag is under way, and makes the drop itself. It also takes over the
        // payload, which deliverDrop deletes.
        NavigatorSupport::setDragRunner([&](QWidget* viewport, QMimeData* data) {
            carried = data->text();
            QCOMPARE(drawer.draggingEntryId(), std::optional<QUuid>(outline[0].id));
            deliverDrop(viewport, QPoint(target.center().x(), target.bottom() - 2), data);
        });
        QWidget* viewport = drawer.listViewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, source.center());
        // A move of 30 is far enough to count as a drag and not as a click.
        QTest::mouseMove(viewport, source.center() + QPoint(0, 30));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, source.center() + QPoint(0, 30));
        QCOMPARE(carried, outline[0].id.toString(QUuid::WithoutBraces).toUpper());
        // Keeps handling events until the text changes, so the move may take place after the drop
        // event has returned.
        QTRY_VERIFY(editor.text() != before);
        // The scenes now run Bravo, Charlie, Alpha: the heading has taken its action line along to
        // the end.
        QVERIFY(editor.text().startsWith(QStringLiteral("EXT. PARK - NIGHT\nBravo.\nINT. CAR")));
        QVERIFY(editor.text().contains(QStringLiteral("Charlie.\nINT. KITCHEN - DAY\nAlpha.")));
        // The rows come from the published outline, so it must be renewed from the moved text
        // before the drawer is rebuilt.
        editor.publish();
        drawer.rebuild();
        QCOMPARE(drawer.rows().back().entry.text, QStringLiteral("INT. KITCHEN - DAY"));
        QVERIFY(!drawer.draggingEntryId());
        QVERIFY(!drawer.dropIndicator());
        // A single undo must bring the whole text back; a removal and an insertion recorded apart
        // would need two.
        partsOf(*editor.view).document->undo();
        QCOMPARE(editor.text(), before);
    }

    void refusedMoveChangesNothingAndSaysSo() {
        navtest::Editor editor(threeScenes());
        const QString before = editor.text();
        OutlineDrawerView drawer(&editor.controller);
        drawer.resize(300, 500);
        drawer.show();
        drawer.rebuild();
        const std::vector<OutlineEntry> outline = editor.controller.outline();
        const auto rowTexts = [&] {
            QStringList texts;
            for (const auto& r : drawer.rows()) {
                texts << r.text;
            }
            return texts;
        };
        const QStringList rowsBefore = rowTexts();
        // The second scene dropped before the third: where it already stands.
        const QRect target = *drawer.rowRect(outline[2].id);
        // The payload is made by hand in the drawer's own format, so the drop is tested without a
        // drag that starts in the list.
        auto* data = new QMimeData;
        data->setText(NavigatorSupport::payloadText(outline[1].id));
        // Near the top edge of a row the drop means before it, as near the bottom edge it means
        // after it.
        deliverDrop(drawer.listViewport(), QPoint(target.center().x(), target.top() + 2), data);
        QTRY_VERIFY(!drawer.notice().isEmpty());
        QCOMPARE(editor.text(), before);
        QVERIFY(!editor.controller.isDirty());
        // Publishing and rebuilding make the rows afresh, so the comparison does not just look at
        // rows left from before the drop.
        editor.publish();
        drawer.rebuild();
        QCOMPARE(rowTexts(), rowsBefore);
        QCOMPARE(editor.controller.outline().size(), outline.size());
    }

    void foreignTextIsTakenAndIgnored() {
        navtest::Editor editor(threeScenes());
        const QString before = editor.text();
        OutlineDrawerView drawer(&editor.controller);
        drawer.resize(300, 500);
        drawer.show();
        drawer.rebuild();
        const QRect target = *drawer.rowRect(editor.controller.outline()[0].id);
        auto* data = new QMimeData;
        data->setText(QStringLiteral("not an id"));
        deliverDrop(drawer.listViewport(), target.center(), data);
        // Nothing is expected to change, so there is no condition to wait for; the short wait
        // gives work put off by the drop a chance to run before the text is checked.
        QTest::qWait(20);
        QCOMPARE(editor.text(), before);
        // Text that is no id is passed over silently, unlike a refused move of a real scene, which
        // gives a notice.
        QVERIFY(drawer.notice().isEmpty());
    }
};

// Makes the class known to the test registry. Both classes use Q_OBJECT inside a .cpp file, so the
// moc output has to be included after them.
VIVEVOD_REGISTER_TEST(OutlineTreeTest);
VIVEVOD_REGISTER_TEST(OutlineDrawerTest);
#include "OutlineDrawerTest.moc"
