// The outline drawer and the beat board from the keyboard and through the accessibility layer:
// real key events move, open, select, fold and reorder; what a screen reader reads comes back
// through QAccessible; the focused row is drawn with its ring, light and dark.

#include "OutlineTestSupport.h"

#include "Theme.h"
#include "ThemeStore.h"
#include "editor/view/EditorNavigator.h"
#include "outline/BeatBoardView.h"
#include "outline/OutlineDrawerView.h"
#include "support/TestRegistry.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDir>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTest>

using namespace vivevod;
using navtest::element;
using navtest::fourScenes;

namespace {

std::vector<ScriptElement> actWithScenes() {
    return {element(ElementType::section, "# Act One"),
            element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
            element(ElementType::synopsis, "= Breakfast goes wrong."),
            element(ElementType::action, "Alpha."),
            element(ElementType::sceneHeading, "EXT. PARK - NIGHT"),
            element(ElementType::action, "Bravo."),
            element(ElementType::sceneHeading, "INT. CAR - DAY"),
            element(ElementType::action, "Charlie.")};
}

struct Drawer {
    navtest::Editor editor;
    OutlineDrawerView drawer;
    explicit Drawer(const std::vector<ScriptElement>& elements)
        : editor(elements), drawer(&editor.controller) {
        drawer.resize(300, 500);
        drawer.show();
        drawer.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&drawer));
        drawer.rebuild();
        list()->setFocus();
        QCoreApplication::processEvents();
    }
    QAbstractItemView* list() const { return drawer.listView(); }
    int current() const { return list()->currentIndex().row(); }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(list(), Qt::Key(key), modifiers);
    }
};

struct KeyedBoard {
    navtest::Editor editor;
    QList<bool> flagWrites;
    BeatBoardView board;
    explicit KeyedBoard(const std::vector<ScriptElement>& elements)
        : editor(elements),
          board(&editor.controller, [this](bool visible) { flagWrites << visible; }) {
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
    QStringList slugs() const {
        QStringList out;
        for (const auto& card : board.laidOutCards()) {
            out << card.model.slug;
        }
        return out;
    }
};

// What the accessibility layer reads for the items of a view.
QStringList accessibleItems(QWidget* view) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QStringList out;
    if (!iface) {
        return out;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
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
        const QRect r = rows[i].intersected(a.rect());
        bool differs = false;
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

// Saves `image` under the folder named by VIVEVOD_TEST_IMAGES, when set, for a person to look at.
void keepImage(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("VIVEVOD_TEST_IMAGES");
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        image.save(QDir(folder).filePath(name));
    }
}

}  // namespace

class OutlineKeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void keysMoveOpenSelectAndFold() {
        Drawer d(actWithScenes());
        QCOMPARE(d.drawer.rows().size(), std::size_t(5));
        d.key(Qt::Key_End);
        QCOMPARE(d.current(), 4);
        d.key(Qt::Key_Up);
        QCOMPARE(d.current(), 3);
        d.key(Qt::Key_PageUp);
        QCOMPARE(d.current(), 0);
        d.key(Qt::Key_PageDown);
        QCOMPARE(d.current(), 4);
        d.key(Qt::Key_Home);
        QCOMPARE(d.current(), 0);
        d.key(Qt::Key_Down);
        QCOMPARE(d.current(), 1);
        // Typing a heading's first letters goes to its row.
        QTest::keyClicks(d.list(), QStringLiteral("ext"));
        QCOMPARE(d.current(), 3);
        QCOMPARE(d.drawer.rows()[3].entry.text, QStringLiteral("EXT. PARK - NIGHT"));

        // Return opens the row as a click does: the caret jumps and the jump is recorded.
        d.key(Qt::Key_Return);
        QCOMPARE(d.editor.view->selectedTextRange().location,
                 qsizetype(d.drawer.rows()[3].entry.paragraphLocation));
        QCOMPARE(d.editor.view->navigator().navigationHistory().backStack().size(), std::size_t(1));
        // Space selects the row.
        d.key(Qt::Key_Space);
        QVERIFY(d.list()->selectionModel()->isSelected(d.list()->model()->index(3, 0)));

        // Left and Right close and open the act.
        d.key(Qt::Key_Home);
        d.key(Qt::Key_Left);
        QCOMPARE(d.drawer.rows().size(), std::size_t(1));
        QVERIFY(!d.drawer.rows()[0].expanded);
        QCOMPARE(d.current(), 0);
        d.key(Qt::Key_Right);
        QCOMPARE(d.drawer.rows().size(), std::size_t(5));
        QVERIFY(d.drawer.rows()[0].expanded);
    }

    void altArrowsMoveABlockAsADragDoes() {
        Drawer d({element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
                  element(ElementType::action, "Alpha."),
                  element(ElementType::sceneHeading, "EXT. PARK - NIGHT"),
                  element(ElementType::action, "Bravo."),
                  element(ElementType::sceneHeading, "INT. CAR - DAY"),
                  element(ElementType::action, "Charlie.")});
        const QString before = d.editor.text();
        d.key(Qt::Key_Home);
        // Nothing lies above the first row: nothing moves.
        d.key(Qt::Key_Up, Qt::AltModifier);
        QCoreApplication::processEvents();
        QCOMPARE(d.editor.text(), before);
        QCOMPARE(d.current(), 0);

        d.key(Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(d.editor.text() != before);
        QVERIFY(d.editor.text().startsWith(
            QStringLiteral("EXT. PARK - NIGHT\nBravo.\nINT. KITCHEN - DAY\nAlpha.\nINT. CAR")));
        QCOMPARE(d.editor.document.undoActionName(), QStringLiteral("Reorder Outline"));
        d.editor.publish();
        d.drawer.rebuild();
        QCOMPARE(d.drawer.rows()[1].entry.text, QStringLiteral("INT. KITCHEN - DAY"));
        // One step takes it back.
        d.editor.view->engine().undo();
        QCOMPARE(d.editor.text(), before);
    }

    void aScreenReaderReadsTheRows() {
        Drawer d(actWithScenes());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d.list());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Outline"));
        const QStringList items = accessibleItems(d.list());
        QCOMPARE(items.size(), 5);
        QCOMPARE(items[0], QStringLiteral("ACT 1 \u2014 ACT ONE, expanded"));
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
};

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
        QCOMPARE(b.current(), 3);
        b.key(Qt::Key_Up);
        QCOMPARE(b.current(), 0);
        b.key(Qt::Key_End);
        QCOMPARE(b.current(), 3);
        b.key(Qt::Key_Left);
        QCOMPARE(b.current(), 2);

        // Space as a Ctrl-click, Shift+Space as a Shift-click from the anchor.
        b.key(Qt::Key_Space);
        QCOMPARE(b.board.selectedCardIDs(), QSet<QUuid>{b.board.laidOutCards()[2].model.id});
        b.key(Qt::Key_Home);
        b.key(Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(b.board.selectedCardIDs().size(), 3);
        // A screen reader sees the same selection.
        QCOMPARE(b.board.selectionModel()->selectedRows().size(), 3);
        b.key(Qt::Key_Space);
        QCOMPARE(b.board.selectedCardIDs().size(), 2);
        QCOMPARE(b.board.selectionModel()->selectedRows().size(), 2);
        QVERIFY(b.flagWrites.isEmpty());
    }

    void returnOpensTheScene() {
        KeyedBoard b(fourScenes());
        b.key(Qt::Key_Home);
        b.key(Qt::Key_Right);
        b.key(Qt::Key_Right);
        const SceneCardModel third = b.board.laidOutCards()[2].model;
        b.key(Qt::Key_Return);
        QCOMPARE(b.flagWrites, QList<bool>({false}));
        QTRY_COMPARE(b.editor.view->selectedTextRange().location,
                     qsizetype(third.paragraphLocation));
    }

    void altArrowsMoveTheSceneAsADragDoes() {
        KeyedBoard b(fourScenes());
        const QString before = b.editor.text();
        b.key(Qt::Key_Home);
        b.key(Qt::Key_Right, Qt::AltModifier);
        QTRY_VERIFY(b.editor.text() != before);
        QCOMPARE(b.editor.document.undoActionName(), QStringLiteral("Reorder Outline"));
        b.editor.publish();
        b.board.rebuild();
        QCOMPARE(b.slugs(), QStringList({"EXT. PARK - NIGHT", "INT. KITCHEN - DAY",
                                         "INT. CAR - DAY #12A#", "EXT. ROOF - DAWN"}));
        // The card carried its synopsis with it.
        QVERIFY(b.editor.text().startsWith(QStringLiteral(
            "EXT. PARK - NIGHT\nBravo.\nINT. KITCHEN - DAY\n= Breakfast goes wrong.\nAlpha.")));
        // Alt+Left on the last card moves it before the one before it.
        b.key(Qt::Key_End);
        const QString moved = b.editor.text();
        b.key(Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(b.editor.text() != moved);
        QVERIFY(b.editor.text().indexOf(QStringLiteral("EXT. ROOF")) <
                b.editor.text().indexOf(QStringLiteral("INT. CAR")));
        b.editor.view->engine().undo();
        b.editor.view->engine().undo();
        QCOMPARE(b.editor.text(), before);
    }

    void aScreenReaderReadsTheCards() {
        KeyedBoard b(fourScenes());
        QAccessibleInterface* board = QAccessible::queryAccessibleInterface(&b.board);
        QVERIFY(board);
        QCOMPARE(board->role(), QAccessible::List);
        QCOMPARE(board->text(QAccessible::Name), QStringLiteral("Beat board"));
        QCOMPARE(accessibleItems(&b.board),
                 QStringList({"Scene 1, INT. KITCHEN - DAY, Breakfast goes wrong.",
                              "Scene 2, EXT. PARK - NIGHT, no synopsis",
                              "Scene 12A, INT. CAR - DAY #12A#, no synopsis",
                              "Scene 4, EXT. ROOF - DAWN, no synopsis"}));
    }
};

// The focused row or card carries the focus ring, and nothing else changes, in the light and
// the dark look.
class NavigatorFocusRenderingTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { m_theme = ThemeStore::shared().current().id; }
    void cleanup() { ThemeStore::shared().set(Theme::byID(m_theme)); }

    void focusRingMarksTheCurrentRowOnly_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light().id;
        QTest::newRow("dark") << Theme::midnight().id;
    }
    void focusRingMarksTheCurrentRowOnly() {
        QFETCH(QString, theme);
        ThemeStore::shared().set(Theme::byID(theme));
        {
            Drawer d(actWithScenes());
            d.key(Qt::Key_Home);
            d.key(Qt::Key_Down);
            d.key(Qt::Key_Down);
            QVERIFY(d.list()->hasFocus());
            const QImage focused = d.list()->viewport()->grab().toImage();
            keepImage(d.drawer.grab().toImage(), QStringLiteral("outline-%1.png").arg(theme));
            d.list()->clearFocus();
            QVERIFY(!d.list()->hasFocus());
            const QImage unfocused = d.list()->viewport()->grab().toImage();
            std::vector<QRect> rows;
            for (const auto& row : d.drawer.rows()) {
                rows.push_back(row.rect);
            }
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
                cards.push_back(card.rect.translated(0, -b.board.verticalScrollBar()->value()));
            }
            QCOMPARE(rowsThatDiffer(focused, unfocused, cards), std::vector<int>{1});
        }
    }

  private:
    QString m_theme;
};

VIVEVOD_REGISTER_TEST(OutlineKeyboardTest);
VIVEVOD_REGISTER_TEST(BeatBoardKeyboardTest);
VIVEVOD_REGISTER_TEST(NavigatorFocusRenderingTest);
#include "NavigatorKeyboardTest.moc"
