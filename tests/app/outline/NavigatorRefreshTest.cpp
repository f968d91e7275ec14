/*
 * Edits a small screenplay and checks that three navigators which followed the edit end up
 * identical to three built from scratch. Each data row gives one edit, which the test applies to
 * the engine or through SceneMoves and then publishes to the controller they share. Paint counters
 * put on the first set after it has settled tell whether the edit caused repainting. A second set
 * is then built over the same controller, and rows, cards, rectangles and pixels are compared. The
 * order matters: the counters must come after the first paints, and the fresh set after the
 * publish.
 */
#include "OutlineTestSupport.h"

#include "editor/engine/EditorEngine.h"
#include "editor/view/SceneMoves.h"
#include "outline/BeatBoardView.h"
#include "outline/LocationsTab.h"
#include "outline/OutlineDrawerView.h"
#include "support/TestRegistry.h"

#include <QScreen>
#include <QTest>

using namespace vivevod;
using navtest::element;

namespace {

// The texts are chosen so that a needle finds one paragraph by its first occurrence. KITCHEN has
// two scenes, DAY and NIGHT, so its group in the locations tab holds more than one row when
// opened.
std::vector<ScriptElement> script() {
    return {element(ElementType::section, "# Act One"),
            element(ElementType::synopsis, "= Opening."),
            element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
            element(ElementType::synopsis, "= Breakfast goes wrong."),
            element(ElementType::action, "Alpha."),
            element(ElementType::sceneHeading, "EXT. PARK - NIGHT"),
            element(ElementType::action, "Bravo [[check the light]]."),
            element(ElementType::section, "## The Drive"),
            element(ElementType::sceneHeading, "INT. CAR - DAY"),
            element(ElementType::action, "Charlie."),
            element(ElementType::section, "# Act Two"),
            element(ElementType::sceneHeading, "EXT. ROOF - DAWN"),
            element(ElementType::action, "Delta."),
            element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
            element(ElementType::action, "Echo.")};
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    // Counting starts with the constructor, so paints delivered earlier are left out. The counter
    // has no parent and lives on the test's stack, where it goes before the widgets declared ahead
    // of it.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false passes the event on, so the widget still paints while being counted.
        return false;
    }
};

// The three navigators over one editor, shown.
struct Navigators {
    OutlineDrawerView drawer;
    BeatBoardView board;
    LocationsTab locations;
    explicit Navigators(EditorController* controller)
        : drawer(controller), board(controller, [](bool) {}), locations(controller) {
        // Fixed sizes make the card layouts and row rectangles of two separate instances
        // comparable.
        drawer.resize(300, 900);
        board.resize(900, 1200);
        locations.resize(300, 900);
        for (QWidget* w : std::initializer_list<QWidget*>{&drawer, &board, &locations}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        // Opening KITCHEN gives the list scene rows to compare and click. Both sets of navigators
        // do this here, so they agree on which group is open.
        locations.toggle(QStringLiteral("KITCHEN"));
        // The list lays out again on the turn after its rows came, and paints on the next.
        QCoreApplication::processEvents();
        // Both turns must pass before a PaintCounter is installed, or this late first paint would
        // be counted against an edit that should paint nothing.
        QCoreApplication::processEvents();
    }
};

// What the window shows now against a full repaint of the widget.
bool showsWhatItPaints(QWidget& widget) {
    const QImage shown =
        widget.screen()->grabWindow(widget.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // Both images get the same pixel format first, because images of different formats would not
    // compare equal even where they look the same.
    const QImage painted = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A screen grab that yields no image counts as a failure, not as a match.
    return !shown.isNull() && shown == painted;
}

// The kind decides how a row's "at" and "text" are read: for type, replace and insertBefore "text"
// is new text, for remove it marks where the cut stops, and for the two moves it names the scene
// to land behind.
enum class Edit { type, replace, remove, insertBefore, moveAfter, moveAndUndo };

}  // namespace

class NavigatorRefreshTest : public QObject {
    Q_OBJECT

  private slots:
    // After each edit the navigators that followed it show what navigators built afresh show,
    // and what they paint on screen is what a full repaint paints. An edit that leaves the
    // outline's texts alone paints nothing.
    void incrementalRefreshMatchesAFreshBuild_data() {
        QTest::addColumn<int>("editKind");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("letter in action") << int(Edit::type) << "Alpha."
                                          << "x" << true;
        // The note's paragraph becomes "Bravo [[check the light]].y": the text around the note
        // changes, the note itself does not.
        QTest::newRow("letter in a note's paragraph") << int(Edit::type) << "Bravo"
                                                      << "y" << true;
        QTest::newRow("heading into another place") << int(Edit::type) << "INT. CAR - DAY"
                                                    << "S" << false;
        QTest::newRow("rename scene") << int(Edit::replace) << "PARK"
                                      << "PARKING LOT" << false;
        QTest::newRow("rename act") << int(Edit::replace) << "Act Two"
                                    << "Finale" << false;
        QTest::newRow("synopsis edited") << int(Edit::replace) << "Breakfast"
                                         << "Supper" << false;
        QTest::newRow("add scene") << int(Edit::insertBefore) << "EXT. PARK"
                                   << "INT. HALL - DAY\n"
                                   << false;
        // The cut runs up to "## The Drive", so the heading goes together with its action
        // paragraph.
        QTest::newRow("remove scene") << int(Edit::remove) << "EXT. PARK - NIGHT"
                                      << "## The Drive" << false;
        QTest::newRow("remove synopsis") << int(Edit::remove) << "= Breakfast"
                                         << "Alpha." << false;
        QTest::newRow("remove section") << int(Edit::remove) << "## The Drive"
                                        << "INT. CAR" << false;
        // An empty "text" cuts to the end of the script, leaving just "# Act One" and "=
        // Opening.".
        QTest::newRow("remove every scene") << int(Edit::remove) << "INT. KITCHEN - DAY"
                                            << "" << false;
        QTest::newRow("reorder scenes") << int(Edit::moveAfter) << "INT. KITCHEN - DAY"
                                        << "EXT. ROOF" << false;
        // The "N" in "INT. KITCHEN - N" is needed: without it the search would stop at the DAY
        // heading.
        QTest::newRow("reorder and undo") << int(Edit::moveAndUndo) << "EXT. PARK"
                                          << "INT. KITCHEN - N" << false;
    }
    void incrementalRefreshMatchesAFreshBuild() {
        QFETCH(int, editKind);
        const Edit edit = Edit(editKind);
        QFETCH(QString, at);
        QFETCH(QString, text);
        QFETCH(bool, quiet);
        navtest::Editor editor(script());
        EditorEngine& engine = *partsOf(*editor.view).document;
        // The text is searched anew on each call, so a range is right for the moment it is asked
        // for. A needle that is not found gives an empty range at the end of the text.
        const auto paragraphOf = [&](const QString& needle) {
            const qsizetype found = editor.text().indexOf(needle);
            return found < 0 ? TextRange{editor.text().size(), 0}
                             : engine.textStorage().paragraphRange(found);
        };
        // The caret in the paragraph edited, so that typing keeps the current scene.
        partsOf(*editor.view).select(paragraphOf(at).location, paragraphOf(at).location);
        editor.publish();
        Navigators before(&editor.controller);
        // Guards against a comparison of two empty drawers passing for nothing.
        QVERIFY(!before.drawer.rows().empty());
        PaintCounter drawerPaints(before.drawer.listViewport());
        PaintCounter boardPaints(before.board.viewport());
        PaintCounter locationsPaints(before.locations.viewport());

        // New text takes the attributes of the character at the start of the range. The index is
        // clamped to the last character because a range may start at the very end, where there is
        // no character to read. The caret lands behind the new text.
        const auto replace = [&](TextRange range, const QString& with) {
            const qsizetype from = std::min(range.location, editor.text().size() - 1);
            engine.replaceText(range, AttributedString(with, engine.textStorage().attributes(from)),
                               QStringLiteral("Typing"), range.location + with.size());
        };
        // Matches by paragraph position, so it works only while the published outline agrees with
        // the text, as it does before the move. No match gives a null id.
        const auto headingId = [&](const QString& needle) {
            const qsizetype location = paragraphOf(needle).location;
            for (const OutlineEntry& entry : editor.controller.outline()) {
                if (entry.paragraphLocation == location) {
                    return entry.id;
                }
            }
            return QUuid();
        };
        switch (edit) {
            case Edit::type: {
                const TextRange paragraph = paragraphOf(at);
                // One before the end is the place in front of the paragraph's newline: "Alpha."
                // becomes "Alpha.x" and stays one paragraph.
                replace(TextRange{paragraph.end() - 1, 0}, text);
                break;
            }
            case Edit::replace:
                replace(TextRange{editor.text().indexOf(at), at.size()}, text);
                break;
            case Edit::remove: {
                const qsizetype from = paragraphOf(at).location;
                const qsizetype to =
                    text.isEmpty() ? editor.text().size() : paragraphOf(text).location;
                replace(TextRange{from, to - from}, QString());
                break;
            }
            case Edit::insertBefore:
                replace(TextRange{paragraphOf(at).location, 0}, text);
                break;
            case Edit::moveAfter:
            case Edit::moveAndUndo: {
                const QString original = editor.text();
                QVERIFY(SceneMoves::moveOutlineBlock(editor.document, headingId(at),
                                                     headingId(text), OutlineDropPosition::after,
                                                     OutlineBlockExtent::scene));
                QVERIFY(editor.text() != original);
                if (edit == Edit::moveAndUndo) {
                    // The moved order is published before the undo, so the navigators must follow
                    // the change there and back. Otherwise they would merely see the text they
                    // started with.
                    editor.publish();
                    engine.undo();
                    QCOMPARE(editor.text(), original);
                }
                break;
            }
        }
        editor.publish();
        // Paint events arrive through the event loop, so the counts mean nothing until it has run.
        QCoreApplication::processEvents();
        if (quiet) {
            QCOMPARE(drawerPaints.count, 0);
            QCOMPARE(boardPaints.count, 0);
            QCOMPARE(locationsPaints.count, 0);
        } else {
            // The locations tab is left out of the sum because an edit such as renaming an act
            // changes no place.
            QVERIFY(drawerPaints.count + boardPaints.count > 0);
        }

        Navigators fresh(&editor.controller);
        QCOMPARE(before.drawer.rows(), fresh.drawer.rows());
        QCOMPARE(before.drawer.guides(), fresh.drawer.guides());
        QCOMPARE(before.board.laidOutCards(), fresh.board.laidOutCards());
        QCOMPARE(before.locations.shownGroups(), fresh.locations.shownGroups());
        QCOMPARE(before.locations.rows(), fresh.locations.rows());
        QCOMPARE(before.locations.rowRects(), fresh.locations.rowRects());
        // Equal rows do not prove equal pixels: a region that was never repainted would show up
        // only here.
        QVERIFY(showsWhatItPaints(before.drawer));
        QVERIFY(showsWhatItPaints(before.board));
        QVERIFY(showsWhatItPaints(before.locations));
        // The expanded group's scenes jump to their headings where they are now.
        const std::vector<LocationsTab::Row>& rows = before.locations.rows();
        // The loop index is also the model row. Place rows are skipped, since a click on one would
        // close the group and change the rows being walked.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != LocationsTab::Row::Kind::scene) {
                continue;
            }
            const QString slug = rows[i].slug;
            QTest::mouseClick(
                before.locations.viewport(), Qt::LeftButton, {},
                before.locations.visualRect(before.locations.model()->index(int(i), 0)).center());
            QCOMPARE(partsOf(*editor.view).selection->range().location,
                     editor.text().indexOf(slug));
        }
    }
};

// The moc include supplies the meta-object code that a Q_OBJECT class declared in a .cpp file
// needs in order to link.
VIVEVOD_REGISTER_TEST(NavigatorRefreshTest);
#include "NavigatorRefreshTest.moc"
