// The outline drawer, the beat board and the characters and locations tabs from the keyboard and
// through the accessibility layer:
// real key events move, open, select, fold and reorder; what a screen reader reads comes back
// through QAccessible; the focused row is drawn with its ring, light and dark.

#include "OutlineTestSupport.h"

#include "editor/view/EditorNavigator.h"
#include "outline/BeatBoardView.h"
#include "outline/CharactersTab.h"
#include "outline/LocationsTab.h"
#include "outline/OutlineDrawerView.h"
#include "renderkit/AppearancePalette.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using navtest::element;
using navtest::fourScenes;
using navtest::threeScenes;

namespace {

// Runs four Qt Test classes against small scripts built from lists of ScriptElement. Each fixture
// struct builds an editor, puts one view on its controller, shows and activates the window, fills
// the view and gives it the focus. The tests then send keys through the fixture's key() and read
// back rows, script text, caret position or accessible names. A test that reorders scenes waits
// for the text to change, then publishes and rebuilds before it reads rows or sends the next key.
// The rendering tests grab a view with and without the focus and compare the pixels row by row,
// once for each theme.
std::vector<ScriptElement> actWithScenes() {
    return {element(ElementType::section, "# Act One"),
            element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
            element(ElementType::synopsis, "Breakfast goes wrong."),
            element(ElementType::action, "Alpha."),
            element(ElementType::sceneHeading, "EXT. PARK - NIGHT"),
            element(ElementType::action, "Bravo."),
            element(ElementType::sceneHeading, "INT. CAR - DAY"),
            element(ElementType::action, "Charlie.")};
}

// The editor is declared before the drawer because the drawer is built on the editor's controller.
// Members are destroyed in reverse order, so the view goes before the controller it points to. The
// other fixtures rely on the same order.
struct Drawer {
    navtest::Editor editor;
    OutlineDrawerView drawer;
    explicit Drawer(const std::vector<ScriptElement>& elements)
        : editor(elements), drawer(&editor.controller) {
        drawer.resize(300, 500);
        drawer.show();
        drawer.activateWindow();
        // Focus only takes effect in an active window, so the fixture waits for activation before
        // it calls setFocus. Without the wait, the hasFocus checks and the focus ring would depend
        // on the window system's timing.
        QVERIFY(QTest::qWaitForWindowActive(&drawer));
        drawer.rebuild();
        list()->setFocus();
        // Lets pending show, layout and focus events run, so that the first key meets a settled
        // view.
        QCoreApplication::processEvents();
    }
    QAbstractItemView* list() const { return drawer.listView(); }
    int current() const { return list()->currentIndex().row(); }
    // Keys go to the inner list and not to the drawer around it, since the list holds the focus.
    // The parameter is a plain int, so it is cast back to Qt::Key for QTest.
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(list(), Qt::Key(key), modifiers);
    }
};

struct KeyedBoard {
    navtest::Editor editor;
    // Records each value the board passes to its visibility callback. It is declared before the
    // board because the callback appends to it through the captured this, so it has to exist for
    // as long as the board does.
    QList<bool> flagWrites;
    BeatBoardView board;
    explicit KeyedBoard(const std::vector<ScriptElement>& elements)
        : editor(elements),
          board(&editor.controller, [this](bool visible) { flagWrites << visible; }) {
        // The grid tests count on this width: with three columns, four scenes lie as cards 0, 1
        // and 2 in the first row and card 3 alone in the second.
        board.resize(900, 700);  // three columns
        board.show();
        board.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&board));
        board.rebuild();
        board.setFocus();
        QCoreApplication::processEvents();
    }
    int current() const { return board.currentIndex().row(); }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(&board, Qt::Key(key), modifiers);
    }
    // Gives the slugs in the order the cards are laid out, which shows a move only after the board
    // has been rebuilt.
    QStringList slugs() const {
        QStringList out;
        for (const auto& card : board.laidOutCards()) {
            out << card.model.slug;
        }
        return out;
    }
};

// Four speakers over two places: BOB speaks most, ZED first.
std::vector<ScriptElement> castInPlaces() {
    // Other tests rest on these counts. There are five speeches, so BOB's two make 40.0% and each
    // of the others' one makes 20.0%. The two KITCHEN headings fall under one place and PARK has
    // one heading. ZED speaks before the first heading, so he comes first among the characters but
    // adds no place.
    return {element(ElementType::character, "ZED"),
            element(ElementType::dialogue, "Early."),
            element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
            element(ElementType::character, "MARY"),
            element(ElementType::dialogue, "One."),
            element(ElementType::sceneHeading, "EXT. PARK - NIGHT"),
            element(ElementType::character, "ANN"),
            element(ElementType::dialogue, "Two."),
            element(ElementType::character, "BOB"),
            element(ElementType::dialogue, "Three."),
            element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
            element(ElementType::character, "BOB"),
            element(ElementType::dialogue, "Four.")};
}

struct Characters {
    navtest::Editor editor;
    CharactersTab tab;
    // The size can be passed in so that a test can make the list too short for all its rows and
    // see paging stop partway.
    explicit Characters(const std::vector<ScriptElement>& elements, QSize size = {300, 500})
        : editor(elements), tab(&editor.controller) {
        tab.resize(size);
        tab.show();
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.refresh();
        list()->setFocus();
        QCoreApplication::processEvents();
    }
    QAbstractItemView* list() const { return tab.listView(); }
    int current() const { return list()->currentIndex().row(); }
    QString currentCue() const {
        // With no current index the row is -1, which would turn into a huge number when cast to
        // size_t, so that case gives a null string instead.
        return current() < 0 ? QString() : tab.rows()[std::size_t(current())].stat.cue;
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(list(), Qt::Key(key), modifiers);
    }
    // Keeps the order of tab.rows(), so a position in the result is also a row number in
    // rowsThatDiffer. Each cue looked up comes from those same rows.
    std::vector<QRect> rowRects() const {
        std::vector<QRect> out;
        for (const auto& row : tab.rows()) {
            out.push_back(*tab.rowRect(row.stat.cue));
        }
        return out;
    }
};

// Unlike the outline and the characters tab, this tab is itself the item view, so focus, keys and
// the current index all go straight to it and there is no inner list.
struct Locations {
    navtest::Editor editor;
    LocationsTab tab;
    explicit Locations(const std::vector<ScriptElement>& elements)
        : editor(elements), tab(&editor.controller) {
        tab.resize(300, 500);
        tab.show();
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.refresh();
        tab.setFocus();
        QCoreApplication::processEvents();
    }
    int current() const { return tab.currentIndex().row(); }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(&tab, Qt::Key(key), modifiers);
    }
    std::vector<QRect> rowRects() const {
        std::vector<QRect> out;
        for (int i = 0; i < tab.model()->rowCount(); ++i) {
            // visualRect answers in viewport coordinates, which match a grab of the viewport
            // without any shift for scrolling.
            out.push_back(tab.visualRect(tab.model()->index(i, 0)));
        }
        return out;
    }
};

// What the accessibility layer reads for the items of a view.
QStringList accessibleItems(QWidget* view) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QStringList out;
    // With no interface the list comes back empty, so a test comparing names fails on the
    // comparison and not on a null pointer.
    if (!iface) {
        return out;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        // Only list items are kept, so that any child with another role does not shift the names
        // the tests compare by position.
        if (child && child->role() == QAccessible::ListItem) {
            out << child->text(QAccessible::Name);
        }
    }
    return out;
}

// The rows whose pixels differ between two grabs of a view (with and without the focus).
std::vector<int> rowsThatDiffer(const QImage& a, const QImage& b, const std::vector<QRect>& rows) {
    std::vector<int> differing;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Clipping to the image keeps pixel() within range for rows that are partly scrolled out.
        // A row wholly outside gives an empty rectangle, whose bottom lies above its top, so the
        // loops do not run and the row counts as unchanged. Both images must have the same size,
        // since only the first one's bounds are used.
        const QRect r = rows[i].intersected(a.rect());
        bool differs = false;
        // Both loops stop at the first pixel that differs, as one is enough to report the row.
        // Changes outside the given rectangles are not looked at.
        for (int y = r.top(); y <= r.bottom() && !differs; ++y) {
            for (int x = r.left(); x <= r.right() && !differs; ++x) {
                differs = a.pixel(x, y) != b.pixel(x, y);
            }
        }
        if (differs) {
            differing.push_back(int(i));
        }
    }
    return differing;
}

// The colours of a tab shown on its own as in a document window's sidebar: the window's palette
// for the theme's appearance (its buttons and fields), and the sidebar's own colours over it.
void asInTheSidebar(QWidget& tab) {
    const Theme& t = ThemeStore::shared().current();
    // The whole appearance palette comes first and the four sidebar colours are set over it; in
    // the other order they would be lost. Roles that are not overridden, such as the button
    // colours, keep the window's values.
    QPalette palette =
        AppearancePalette::palette(t.isDark() ? Appearance::dark : Appearance::light);
    palette.setColor(QPalette::WindowText, t.chromeText);
    palette.setColor(QPalette::Text, t.chromeText);
    palette.setColor(QPalette::Base, t.panelBackground);
    palette.setColor(QPalette::Window, t.panelBackground);
    tab.setPalette(palette);
    // Makes the widget paint its own background from the palette, so that the panel colour shows
    // behind the rows.
    tab.setAutoFillBackground(true);
}

// Saves `image` under the folder named by VIVEVOD_TEST_IMAGES, when set, for a person to look at.
void keepImage(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("VIVEVOD_TEST_IMAGES");
    // With the variable unset or empty nothing is written. mkpath also succeeds when the folder
    // already exists, so repeated runs replace the earlier pictures. The result of the save is not
    // checked, so the pictures do not decide whether a test passes.
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        image.save(QDir(folder).filePath(name));
    }
}

}  // namespace

// Each slot builds its own Drawer and so its own script, which means no slot depends on what
// another has folded, moved or selected.
class OutlineKeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void keysMoveOpenSelectAndFold() {
        Drawer d(actWithScenes());
        // The rows are the act (0), the KITCHEN scene (1), its synopsis (2), the PARK scene (3)
        // and the CAR scene (4). Action paragraphs get no row. The row numbers below follow from
        // this.
        QCOMPARE(d.drawer.rows().size(), std::size_t(5));
        d.key(Qt::Key_End);
        QCOMPARE(d.current(), 4);
        d.key(Qt::Key_Up);
        QCOMPARE(d.current(), 3);
        d.key(Qt::Key_PageUp);
        // All five rows fit on one page at the fixture's height, so Page Up from row 3 lands on
        // the first row and Page Down from there on the last.
        QCOMPARE(d.current(), 0);
        d.key(Qt::Key_PageDown);
        QCOMPARE(d.current(), 4);
        d.key(Qt::Key_Home);
        QCOMPARE(d.current(), 0);
        d.key(Qt::Key_Down);
        QCOMPARE(d.current(), 1);
        // Typing a heading's first letters goes to its row.
        QTest::keyClicks(d.list(), QStringLiteral("ext"));
        // The three letters are taken together as one prefix. From row 1 only row 3 begins with
        // EXT, as the other scenes begin with INT and the synopsis with Breakfast.
        QCOMPARE(d.current(), 3);
        QCOMPARE(d.drawer.rows()[3].entry.text, QStringLiteral("EXT. PARK - NIGHT"));

        // Return opens the row as a click does: the caret jumps and the jump is recorded.
        d.key(Qt::Key_Return);
        QCOMPARE(partsOf(*d.editor.view).selection->range().location,
                 qsizetype(d.drawer.rows()[3].entry.paragraphLocation));
        // One entry also shows that the moves before it, by arrows, paging and typing, recorded no
        // jump of their own; only Return did.
        QCOMPARE(partsOf(*d.editor.view).navigator->navigationHistory().backStack().size(),
                 std::size_t(1));
        // Space selects the row.
        d.key(Qt::Key_Space);
        QVERIFY(d.list()->selectionModel()->isSelected(d.list()->model()->index(3, 0)));

        // Left and Right close and open the act.
        d.key(Qt::Key_Home);
        d.key(Qt::Key_Left);
        // The other four rows all lie under the act, so folding it leaves one row, and the current
        // row stays on the act for Right to open it again.
        QCOMPARE(d.drawer.rows().size(), std::size_t(1));
        QVERIFY(!d.drawer.rows()[0].expanded);
        QCOMPARE(d.current(), 0);
        d.key(Qt::Key_Right);
        QCOMPARE(d.drawer.rows().size(), std::size_t(5));
        QVERIFY(d.drawer.rows()[0].expanded);
    }

    void altArrowsMoveABlockAsADragDoes() {
        Drawer d(threeScenes());
        const QString before = d.editor.text();
        d.key(Qt::Key_Home);
        // Nothing lies above the first row: nothing moves.
        d.key(Qt::Key_Up, Qt::AltModifier);
        // A move may arrive through the event loop, as the waiting check further down allows for.
        // Running the pending events first gives an unwanted move the chance to show before the
        // text is compared.
        QCoreApplication::processEvents();
        QCOMPARE(d.editor.text(), before);
        QCOMPARE(d.current(), 0);

        d.key(Qt::Key_Down, Qt::AltModifier);
        // Polls while events run until the text has changed, since the edit need not be done when
        // the key click returns.
        QTRY_VERIFY(d.editor.text() != before);
        // The whole block moves: KITCHEN takes its paragraph Alpha. with it and lands between PARK
        // and CAR, not just one paragraph further down.
        QVERIFY(d.editor.text().startsWith(
            QStringLiteral("EXT. PARK - NIGHT\nBravo.\nINT. KITCHEN - DAY\nAlpha.\nINT. CAR")));
        // The undo name is the visible sign that the key went through the outline's reorder
        // command and not through an ordinary text edit.
        QCOMPARE(d.editor.document.undoRecorder().undoActionName(),
                 QStringLiteral("Reorder Outline"));
        // The drawer is rebuilt only after the changed script has been published, so the rows
        // checked next are those of the new order.
        d.editor.publish();
        d.drawer.rebuild();
        QCOMPARE(d.drawer.rows()[1].entry.text, QStringLiteral("INT. KITCHEN - DAY"));
        // One step takes it back.
        partsOf(*d.editor.view).document->undo();
        QCOMPARE(d.editor.text(), before);
    }

    // The row moved stays the current one, so that the next Alt+arrow moves it on (and Return
    // opens it), though the rows around it changed places.
    void aMovedRowStaysCurrent() {
        Drawer d(threeScenes());
        // Sends one Alt+arrow and brings the drawer up to date before returning, so that the next
        // key acts on the new order. It works only for moves that change the text; one at either
        // end of the script would time out here.
        const auto moved = [&](Qt::Key key) {
            const QString before = d.editor.text();
            d.key(key, Qt::AltModifier);
            QTRY_VERIFY(d.editor.text() != before);
            d.editor.publish();
            d.drawer.rebuild();
        };
        const auto currentText = [&] {
            return d.drawer.rows()[std::size_t(d.current())].entry.text;
        };
        // With K, P and C for the three scenes, the order goes from K P C to P K C, then to P C K,
        // and back with Up to P K C. KITCHEN is therefore at rows 1, 2 and 1, and stays current
        // throughout.
        d.key(Qt::Key_Home);
        moved(Qt::Key_Down);
        QCOMPARE(currentText(), QStringLiteral("INT. KITCHEN - DAY"));
        moved(Qt::Key_Down);
        QCOMPARE(d.editor.text(),
                 QStringLiteral("EXT. PARK - NIGHT\nBravo.\nINT. CAR - DAY\nCharlie.\n"
                                "INT. KITCHEN - DAY\nAlpha.\n"));
        QCOMPARE(currentText(), QStringLiteral("INT. KITCHEN - DAY"));
        moved(Qt::Key_Up);
        QCOMPARE(d.current(), 1);
        QCOMPARE(currentText(), QStringLiteral("INT. KITCHEN - DAY"));
    }

    void aScreenReaderReadsTheRows() {
        Drawer d(actWithScenes());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d.list());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Outline"));
        const QStringList items = accessibleItems(d.list());
        QCOMPARE(items.size(), 5);
        // The act is read with its number, its title in capitals and its fold state, so a listener
        // can tell that there are rows to open or close.
        QCOMPARE(items[0], QStringLiteral("ACT 1 \u2014 ACT ONE, expanded"));
        // Only the beginning is compared, which leaves open what else may be read after the
        // scene's heading. The number comes from counting the scenes, as the script gives none.
        QVERIFY2(items[1].startsWith(QStringLiteral("Scene 1, INT. KITCHEN - DAY")),
                 qPrintable(items[1]));
        QCOMPARE(items[2], QStringLiteral("Synopsis, Breakfast goes wrong."));
        QVERIFY2(items[3].startsWith(QStringLiteral("Scene 2, EXT. PARK - NIGHT")),
                 qPrintable(items[3]));
        // A folded act says so, and its rows leave the list.
        d.key(Qt::Key_Home);
        d.key(Qt::Key_Left);
        QCOMPARE(accessibleItems(d.list()), QStringList{"ACT 1 \u2014 ACT ONE, collapsed"});
    }

    // A row reads as focused only while the keyboard is in the outline: once it moves to the
    // script none does, and back in the outline the same row does again.
    void noRowStaysFocusedWhenTheKeyboardLeaves() {
        Drawer d(actWithScenes());
        // It is a child of the drawer so that the focus moves within one active window. Being
        // declared after the drawer, it is destroyed first and leaves its parent's child list, so
        // the parent does not delete it a second time.
        QLineEdit elsewhere(&d.drawer);  // stands for the script beside the outline
        // A child added to a window that is already visible stays hidden until it is shown, and a
        // hidden field cannot take the focus.
        elsewhere.show();
        d.key(Qt::Key_Down);
        d.key(Qt::Key_Down);
        QCOMPARE(d.current(), 2);
        // Asks the accessibility layer afresh on each call, so it sees the present state. It
        // collects names and not just a count, which lets the last check show that the very same
        // row is focused again.
        const auto focusedRows = [&] {
            QStringList rows;
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d.list());
            for (int i = 0; i < list->childCount(); ++i) {
                QAccessibleInterface* row = list->child(i);
                if (row && row->role() == QAccessible::ListItem && row->state().focused) {
                    rows << row->text(QAccessible::Name);
                }
            }
            return rows;
        };
        QCOMPARE(focusedRows().size(), 1);
        const QString row = focusedRows().first();

        elsewhere.setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(elsewhere.hasFocus());
        QCOMPARE(focusedRows(), QStringList{});

        d.list()->setFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(d.list()->hasFocus());
        QCOMPARE(focusedRows(), QStringList{row});
        // The current row outlives the loss of focus; only its focused state goes away and
        // returns.
        QCOMPARE(d.current(), 2);
    }
};

// The tests work on the four scenes KITCHEN, PARK, CAR and ROOF, laid out in that order. Moving
// the current card, selecting cards and opening a scene are checked apart, since each has its own
// keys.
class BeatBoardKeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void arrowsWalkTheGridAndSpaceSelects() {
        KeyedBoard b(fourScenes());
        b.key(Qt::Key_Home);
        QCOMPARE(b.current(), 0);
        b.key(Qt::Key_Right);
        QCOMPARE(b.current(), 1);
        // Down goes to the card below, the closest in its row.
        b.key(Qt::Key_Down);
        // Card 3 is the only card in the second row, so Down from card 1 goes there although it is
        // in another column.
        QCOMPARE(b.current(), 3);
        b.key(Qt::Key_Up);
        // Up from card 3 goes to the card right above it, card 0, and not back to card 1 where
        // Down started; the column left earlier is not remembered.
        QCOMPARE(b.current(), 0);
        b.key(Qt::Key_End);
        QCOMPARE(b.current(), 3);
        b.key(Qt::Key_Left);
        QCOMPARE(b.current(), 2);

        // Space as a Ctrl-click, Shift+Space as a Shift-click from the anchor.
        b.key(Qt::Key_Space);
        // This card, number 2, also becomes the anchor for the range selected next.
        QCOMPARE(b.board.selectedCardIDs(), QSet<QUuid>{b.board.laidOutCards()[2].model.id});
        b.key(Qt::Key_Home);
        b.key(Qt::Key_Space, Qt::ShiftModifier);
        // Home moved the current card to 0 without touching the selection or the anchor, so the
        // range runs from card 2 back to card 0 and holds three cards.
        QCOMPARE(b.board.selectedCardIDs().size(), 3);
        // A screen reader sees the same selection.
        QCOMPARE(b.board.selectionModel()->selectedRows().size(), 3);
        b.key(Qt::Key_Space);
        // Plain Space toggles, so it takes card 0 out again and leaves cards 1 and 2 selected.
        QCOMPARE(b.board.selectedCardIDs().size(), 2);
        QCOMPARE(b.board.selectionModel()->selectedRows().size(), 2);
        // Moving about and selecting must not hide the board; only opening a scene reports through
        // the callback.
        QVERIFY(b.flagWrites.isEmpty());
    }

    void returnOpensTheScene() {
        KeyedBoard b(fourScenes());
        b.key(Qt::Key_Home);
        b.key(Qt::Key_Right);
        b.key(Qt::Key_Right);
        // Copied before Return is pressed, so the expected location does not depend on what the
        // board does with its cards once the scene is opened.
        const SceneCardModel third = b.board.laidOutCards()[2].model;
        b.key(Qt::Key_Return);
        // Exactly one write of false: opening a scene asks for the board to be hidden, once, so
        // that the script can be seen.
        QCOMPARE(b.flagWrites, QList<bool>({false}));
        // Waits for the caret, because the jump need not have happened by the time the key click
        // returns.
        QTRY_COMPARE(partsOf(*b.editor.view).selection->range().location,
                     qsizetype(third.paragraphLocation));
    }

    void altArrowsMoveTheSceneAsADragDoes() {
        KeyedBoard b(fourScenes());
        const QString before = b.editor.text();
        b.key(Qt::Key_Home);
        b.key(Qt::Key_Right, Qt::AltModifier);
        QTRY_VERIFY(b.editor.text() != before);
        QCOMPARE(b.editor.document.undoRecorder().undoActionName(),
                 QStringLiteral("Reorder Outline"));
        // The cards are compared only after publishing and rebuilding, and the End key below needs
        // the new layout as well.
        b.editor.publish();
        b.board.rebuild();
        QCOMPARE(b.slugs(), QStringList({"EXT. PARK - NIGHT", "INT. KITCHEN - DAY",
                                         "INT. CAR - DAY #12A#", "EXT. ROOF - DAWN"}));
        // The card carried its synopsis with it.
        QVERIFY(b.editor.text().startsWith(QStringLiteral(
            "EXT. PARK - NIGHT\nBravo.\nINT. KITCHEN - DAY\n= Breakfast goes wrong.\nAlpha.")));
        // Alt+Left on the last card moves it before the one before it.
        b.key(Qt::Key_End);
        // A fresh copy to compare with, since the first move has already made the text differ from
        // the starting one.
        const QString moved = b.editor.text();
        b.key(Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(b.editor.text() != moved);
        QVERIFY(b.editor.text().indexOf(QStringLiteral("EXT. ROOF")) <
                b.editor.text().indexOf(QStringLiteral("INT. CAR")));
        // Each move is one undo step, so the two moves need two undos to bring the starting text
        // back in full.
        partsOf(*b.editor.view).document->undo();
        partsOf(*b.editor.view).document->undo();
        QCOMPARE(b.editor.text(), before);
    }

    void aScreenReaderReadsTheCards() {
        KeyedBoard b(fourScenes());
        QAccessibleInterface* board = QAccessible::queryAccessibleInterface(&b.board);
        QVERIFY(board);
        QCOMPARE(board->role(), QAccessible::List);
        QCOMPARE(board->text(QAccessible::Name), QStringLiteral("Beat board"));
        // A number written in the heading, here 12A, is read in place of the counted one and does
        // not disturb the count, so the card after it is still Scene 4. A card without a synopsis
        // says so in words.
        QCOMPARE(accessibleItems(&b.board),
                 QStringList({"Scene 1, INT. KITCHEN - DAY, Breakfast goes wrong.",
                              "Scene 2, EXT. PARK - NIGHT, no synopsis",
                              "Scene 12A, INT. CAR - DAY #12A#, no synopsis",
                              "Scene 4, EXT. ROOF - DAWN, no synopsis"}));
    }
};

class SidebarTabsKeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void charactersFromTheKeyboard() {
        // The low window makes paging stop short of the ends. The page checks below therefore ask
        // only that the current row moved, as the exact row would depend on row heights.
        Characters c(castInPlaces(), QSize(300, 200));  // a page of about two rows
        QCOMPARE(c.tab.rows().size(), std::size_t(4));
        c.key(Qt::Key_Home);
        QCOMPARE(c.currentCue(), QStringLiteral("ZED"));
        c.key(Qt::Key_Down);
        QCOMPARE(c.currentCue(), QStringLiteral("MARY"));
        c.key(Qt::Key_End);
        QCOMPARE(c.currentCue(), QStringLiteral("BOB"));
        c.key(Qt::Key_PageUp);
        QVERIFY(c.current() < 3);
        c.key(Qt::Key_Home);
        c.key(Qt::Key_PageDown);
        QVERIFY(c.current() > 0);
        // Typing a name's first letters goes to it.
        c.key(Qt::Key_Home);
        QTest::keyClicks(c.list(), QStringLiteral("an"));
        // The two letters are matched as one prefix, and ANN is the only cue beginning with them.
        QCOMPARE(c.currentCue(), QStringLiteral("ANN"));
        // Space selects.
        c.key(Qt::Key_Space);
        QVERIFY(c.list()->selectionModel()->isSelected(c.list()->currentIndex()));

        // Return opens the codex as a click on the name does, and Tab goes into its fields.
        c.key(Qt::Key_Return);
        QCOMPARE(c.tab.expandedCue(), std::optional<QString>("ANN"));
        QVERIFY(c.tab.details()->isVisible());
        // Sent to the list, which still has the focus after Return; the open codex comes next in
        // the tab order, with the age field first.
        QTest::keyClick(c.list(), Qt::Key_Tab);
        QVERIFY(c.tab.details()->ageField()->hasFocus());
        QTest::keyClicks(c.tab.details()->ageField(), QStringLiteral("41"));
        // The value is already in the controller's data while the field still has the focus, so
        // typing alone stores it, without Return or leaving the field.
        QCOMPARE(c.editor.controller.characterData().at("ANN").age, std::optional<QString>("41"));
        // Back in the list, Return closes it again.
        c.list()->setFocus();
        // ANN is still the current row after the trip into the codex, so the same key that opened
        // it now closes it.
        c.key(Qt::Key_Return);
        QVERIFY(!c.tab.expandedCue());
        QVERIFY(!c.tab.details()->isVisible());

        // Alt+Down and Alt+Up go to the character's next and previous cue.
        c.key(Qt::Key_End);
        // Puts the caret at the start of the script, ahead of both BOB cues, so that the first
        // step forward must find the first of them.
        partsOf(*c.editor.view).select(0, 0);
        const qsizetype first = c.editor.text().indexOf(QStringLiteral("BOB"));
        // Searching from one past the first match finds the second cue. The name stands nowhere
        // else in this script, so a plain text search gives the cue positions.
        const qsizetype second = c.editor.text().indexOf(QStringLiteral("BOB"), first + 1);
        c.key(Qt::Key_Down, Qt::AltModifier);
        QTRY_COMPARE(partsOf(*c.editor.view).selection->range().location, first);
        c.key(Qt::Key_Down, Qt::AltModifier);
        QTRY_COMPARE(partsOf(*c.editor.view).selection->range().location, second);
        c.key(Qt::Key_Up, Qt::AltModifier);
        QTRY_COMPARE(partsOf(*c.editor.view).selection->range().location, first);
        // The jumps move the caret in the script while the keyboard stays in the list, which is
        // what lets the keys be pressed repeatedly.
        QVERIFY(c.list()->hasFocus());
    }

    void theMenuKeyPicksAHighlightColour() {
        Characters c(castInPlaces());
        c.key(Qt::Key_Home);
        c.key(Qt::Key_Down);
        QCOMPARE(c.currentCue(), QStringLiteral("MARY"));
        c.key(Qt::Key_Menu);
        QVERIFY(c.tab.colorPicker());
        // The picker opens on the colour in effect; Tab walks the cells and Space chooses.
        QWidget* none = c.tab.colorPicker()->findChild<QWidget*>(QStringLiteral("swatch.None"));
        // MARY has no highlight yet, so the colour in effect is None and its cell holds the focus.
        QTRY_VERIFY(none->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* chosen = QApplication::focusWidget();
        QVERIFY(chosen != none && chosen->objectName().startsWith(QStringLiteral("swatch.")));
        // Read before the choice is made, as the cell belongs to a picker that is about to close.
        // The accessible name doubles as the expected stored value.
        const QString id = chosen->accessibleName();
        QTest::keyClick(chosen, Qt::Key_Space);
        QTRY_VERIFY(!c.tab.colorPicker());
        QCOMPARE(c.editor.controller.characterData().at("MARY").highlightColor,
                 std::optional<QString>(id));
        // The focus has to come back to the list after the picker closes, or the keyboard would be
        // left without a place in the tab.
        QTRY_VERIFY(c.list()->hasFocus());
        // Escape closes the picker and changes nothing.
        QTest::keyClick(c.list(), Qt::Key_F10, Qt::ShiftModifier);
        // Shift+F10 opens the picker just as the Menu key did.
        QVERIFY(c.tab.colorPicker());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!c.tab.colorPicker());
        QCOMPARE(c.editor.controller.characterData().at("MARY").highlightColor,
                 std::optional<QString>(id));
    }

    void locationsFromTheKeyboard() {
        Locations l(castInPlaces());
        QCOMPARE(l.tab.rows().size(), std::size_t(2));
        l.key(Qt::Key_Home);
        QCOMPARE(l.tab.rows()[std::size_t(l.current())].name, QStringLiteral("KITCHEN"));
        // Right opens the place, Down goes to its first heading and Return jumps there.
        l.key(Qt::Key_Right);
        QCOMPARE(l.tab.expandedLocation(), std::optional<QString>("KITCHEN"));
        // The opened place adds its two headings under itself: KITCHEN, its DAY heading, its NIGHT
        // heading, then PARK. Two steps down from the first row therefore reach the NIGHT heading.
        QCOMPARE(l.tab.rows().size(), std::size_t(4));
        l.key(Qt::Key_Down);
        l.key(Qt::Key_Down);
        QCOMPARE(l.tab.rows()[std::size_t(l.current())].slug,
                 QStringLiteral("INT. KITCHEN - NIGHT"));
        l.key(Qt::Key_Return);
        QCOMPARE(partsOf(*l.editor.view).selection->range().location,
                 l.editor.text().indexOf(QStringLiteral("INT. KITCHEN - NIGHT")));
        // Left from a heading closes its place and stands on it.
        l.key(Qt::Key_Left);
        QVERIFY(!l.tab.expandedLocation());
        // The closed place is row 0 again and takes over as the current row, since the heading
        // that was current has left the list.
        QCOMPARE(l.current(), 0);
        // Typing goes to a place; Return opens it, End and Page Up move over its headings.
        QTest::keyClicks(&l.tab, QStringLiteral("p"));
        QCOMPARE(l.current(), 1);
        l.key(Qt::Key_Return);
        QCOMPARE(l.tab.expandedLocation(), std::optional<QString>("PARK"));
        // With PARK open the rows are KITCHEN, PARK and PARK's one heading, so End lands on that
        // heading, and Page Up reaches row 0 because three rows fit on a page.
        l.key(Qt::Key_End);
        QCOMPARE(l.tab.rows()[std::size_t(l.current())].slug, QStringLiteral("EXT. PARK - NIGHT"));
        l.key(Qt::Key_PageUp);
        QCOMPARE(l.current(), 0);
        l.key(Qt::Key_Space);
        QVERIFY(l.tab.selectionModel()->isSelected(l.tab.currentIndex()));
    }

    void aScreenReaderReadsTheTabs() {
        Characters c(castInPlaces());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(c.list());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Characters"));
        // The description is where a listener learns of keys that the view does not otherwise
        // show.
        QVERIFY(list->text(QAccessible::Description).contains(QStringLiteral("Alt+Down")));
        c.tab.row(QStringLiteral("MARY"))->setHighlightColor(QStringLiteral("teal"));
        c.tab.toggle(QStringLiteral("BOB"));
        // The highlight is read only for a row that has one, and BOB's two speeches turn line into
        // lines. The shares are one and two out of five speeches.
        QCOMPARE(accessibleItems(c.list()),
                 QStringList({"ZED, 1 line, 20.0% of dialogue, collapsed",
                              "MARY, 1 line, 20.0% of dialogue, highlight teal, collapsed",
                              "ANN, 1 line, 20.0% of dialogue, collapsed",
                              "BOB, 2 lines, 40.0% of dialogue, expanded"}));
        // The codex's fields carry their captions as names.
        QAccessibleInterface* age =
            QAccessible::queryAccessibleInterface(c.tab.details()->ageField());
        QCOMPARE(age->role(), QAccessible::EditableText);
        QCOMPARE(age->text(QAccessible::Name), QStringLiteral("Age"));

        Locations l(castInPlaces());
        QAccessibleInterface* places = QAccessible::queryAccessibleInterface(&l.tab);
        QVERIFY(places);
        QCOMPARE(places->role(), QAccessible::List);
        QCOMPARE(places->text(QAccessible::Name), QStringLiteral("Locations"));
        l.tab.toggle(QStringLiteral("KITCHEN"));
        // An opened place is followed by its headings as items of the same flat list, read by
        // their text alone, while places also give counts and their fold state.
        QCOMPARE(accessibleItems(&l.tab),
                 QStringList({"KITCHEN, 2 scenes, 2 INT, expanded", "INT. KITCHEN - DAY",
                              "INT. KITCHEN - NIGHT", "PARK, 1 scene, 1 EXT, collapsed"}));
    }

    // The buttons a character's header shows are in the row for a screen reader, named as their
    // tooltips, and pressing them does what a click does.
    void aScreenReaderFindsAndPressesARowsButtons() {
        Characters c(castInPlaces());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(c.list());
        QVERIFY(list);
        QAccessibleInterface* bob = nullptr;
        for (int i = 0; i < list->childCount(); ++i) {
            // The comma ends the cue in the row's name, so the match is on the whole cue and not
            // on a longer one with the same beginning.
            if (list->child(i)->text(QAccessible::Name).startsWith(QStringLiteral("BOB,"))) {
                bob = list->child(i);
            }
        }
        QVERIFY(bob);
        // Assistive tools walk the tree both ways, so the row must be found at the index it was
        // fetched from and must name the list as its parent. The buttons are checked against the
        // row in the same manner.
        QCOMPARE(list->indexOfChild(bob), 3);
        QCOMPARE(bob->parent(), list);
        QStringList names;
        for (int i = 0; i < bob->childCount(); ++i) {
            QAccessibleInterface* button = bob->child(i);
            QCOMPARE(button->role(), QAccessible::Button);
            QCOMPARE(button->parent(), bob);
            // The button's rectangle has to lie inside the row's, and asking the row what is at
            // the button's centre must give the same button, so that pointing and walking the tree
            // agree.
            QVERIFY(bob->rect().contains(button->rect()));
            QCOMPARE(bob->childAt(button->rect().center().x(), button->rect().center().y()),
                     button);
            names << button->text(QAccessible::Name);
        }
        // The order matters here as well as the names, because the presses below pick the buttons
        // by index: 0 for the next cue and 2 for the colour.
        QCOMPARE(names, QStringList({"Jump to next BOB", "Jump to previous BOB",
                                     "Change highlight color"}));
        // From the start of the script the next BOB is the first one, which gives the press a
        // known target.
        partsOf(*c.editor.view).select(0, 0);
        const qsizetype first = c.editor.text().indexOf(QStringLiteral("BOB"));
        bob->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(partsOf(*c.editor.view).selection->range().location, first);
        bob->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(c.tab.colorPicker());
    }
};

// The focused row or card carries the focus ring, and nothing else changes, in the light and
// the dark look.
class NavigatorFocusRenderingTest : public QObject {
    Q_OBJECT

  private slots:
    // The theme store is shared by everything in the process. Qt Test calls init before and
    // cleanup after each data row, so the theme found at the start is put back even when a check
    // fails.
    void init() { m_theme = ThemeStore::shared().current().id; }
    void cleanup() { ThemeStore::shared().set(Theme::byID(m_theme)); }

    // Qt Test pairs this with the slot of the same name without the suffix and runs that slot once
    // for each row added here.
    void focusRingMarksTheCurrentRowOnly_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light().id;
        QTest::newRow("dark") << Theme::midnight().id;
    }
    void focusRingMarksTheCurrentRowOnly() {
        QFETCH(QString, theme);
        // Set before any view is built, so that the views are created and drawn in the theme under
        // test.
        ThemeStore::shared().set(Theme::byID(theme));
        {
            // Each view has a block of its own, so its window is gone before the next one is shown
            // and activated.
            Drawer d(actWithScenes());
            d.key(Qt::Key_Home);
            d.key(Qt::Key_Down);
            d.key(Qt::Key_Down);
            QVERIFY(d.list()->hasFocus());
            // Only the viewport is grabbed, because the row rectangles are relative to it and a
            // frame or scroll bar around it would shift the comparison.
            const QImage focused = d.list()->viewport()->grab().toImage();
            keepImage(d.drawer.grab().toImage(), QStringLiteral("outline-%1.png").arg(theme));
            d.list()->clearFocus();
            QVERIFY(!d.list()->hasFocus());
            const QImage unfocused = d.list()->viewport()->grab().toImage();
            std::vector<QRect> rows;
            for (const auto& row : d.drawer.rows()) {
                rows.push_back(row.rect);
            }
            // One Home and two Downs make the synopsis row, number 2, current. The list must name
            // that row and no other: a missing ring gives an empty list and a repainted neighbour
            // an extra number.
            QCOMPARE(rowsThatDiffer(focused, unfocused, rows), std::vector<int>{2});
        }
        {
            KeyedBoard b(fourScenes());
            b.key(Qt::Key_Home);
            b.key(Qt::Key_Right);
            const QImage focused = b.board.viewport()->grab().toImage();
            keepImage(b.board.grab().toImage(), QStringLiteral("beatboard-%1.png").arg(theme));
            QVERIFY(b.board.hasFocus());
            b.board.clearFocus();
            const QImage unfocused = b.board.viewport()->grab().toImage();
            std::vector<QRect> cards;
            for (const auto& card : b.board.laidOutCards()) {
                // Card rectangles are measured from the top of the whole board, so the scroll
                // offset is taken off to match the grab. Scrolled down by 40, a card at 100 would
                // be found at 60.
                cards.push_back(card.rect.translated(0, -b.board.verticalScrollBar()->value()));
            }
            QCOMPARE(rowsThatDiffer(focused, unfocused, cards), std::vector<int>{1});
        }
        {
            Characters c(castInPlaces());
            asInTheSidebar(c.tab);
            // The focused row is given a highlight as well, so the ring has to show on a coloured
            // row. The highlight is in both grabs and so does not count as a difference.
            c.tab.row(QStringLiteral("MARY"))->setHighlightColor(QStringLiteral("teal"));
            c.tab.refresh();
            c.key(Qt::Key_Home);
            c.key(Qt::Key_Down);
            QVERIFY(c.list()->hasFocus());
            const QImage focused = c.list()->viewport()->grab().toImage();
            c.list()->clearFocus();
            const QImage unfocused = c.list()->viewport()->grab().toImage();
            QCOMPARE(rowsThatDiffer(focused, unfocused, c.rowRects()), std::vector<int>{1});
            // The look with a codex open, for a person to look at.
            c.tab.toggle(QStringLiteral("BOB"));
            // The focus was cleared for the second grab, so it is given back to have the ring in
            // the picture that is kept.
            c.list()->setFocus();
            keepImage(c.tab.grab().toImage(), QStringLiteral("characters-%1.png").arg(theme));
        }
        {
            Locations l(castInPlaces());
            asInTheSidebar(l.tab);
            // With KITCHEN open, one Down reaches its first heading, so here the ring is checked
            // on a heading inside a place and not on the place itself.
            l.tab.toggle(QStringLiteral("KITCHEN"));
            l.key(Qt::Key_Home);
            l.key(Qt::Key_Down);
            QVERIFY(l.tab.hasFocus());
            const QImage focused = l.tab.viewport()->grab().toImage();
            keepImage(l.tab.grab().toImage(), QStringLiteral("locations-%1.png").arg(theme));
            l.tab.clearFocus();
            const QImage unfocused = l.tab.viewport()->grab().toImage();
            QCOMPARE(rowsThatDiffer(focused, unfocused, l.rowRects()), std::vector<int>{1});
        }
    }

  private:
    // Id of the theme in use before the current data row, held from init to cleanup.
    QString m_theme;
};

// The classes use Q_OBJECT inside a .cpp file, so the generated .moc has to be included after
// their definitions; without it their meta-object code would be missing and Qt Test could not find
// the slots.
VIVEVOD_REGISTER_TEST(OutlineKeyboardTest);
VIVEVOD_REGISTER_TEST(BeatBoardKeyboardTest);
VIVEVOD_REGISTER_TEST(SidebarTabsKeyboardTest);
VIVEVOD_REGISTER_TEST(NavigatorFocusRenderingTest);
#include "NavigatorKeyboardTest.moc"
