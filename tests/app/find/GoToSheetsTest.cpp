/*
 * Drives the go-to-scene and go-to-page sheets by key presses against a real editor canvas, and
 * checks what they list, when Go is enabled, and where the caret and the scroll position end up. A
 * fixture builds a script of numbered scenes and publishes its outline before a sheet is made. A
 * jump passes from the sheet to the editor's selection and navigator, whose back stack must grow
 * by one entry if the caret really moved. Some cases pass empty view parts, to show how a sheet
 * behaves with no editor behind it.
 */
#include "app/editor/ViewTestSupport.h"

#include "editor/view/EditorNavigator.h"
#include "find/GoToPageSheet.h"
#include "find/GoToSceneSheet.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Scene numbers start at 1, and the scenes with i divisible by 3 are kitchens. With 14 scenes
// those are numbers 1, 4, 7, 10 and 13; the rest are roads. The number is also part of the
// heading, so a typed number can match a scene both by its position and by its text.
std::vector<ScriptElement> scenes(int count) {
    std::vector<ScriptElement> elements;
    for (int i = 0; i < count; ++i) {
        const QString place =
            i % 3 == 0 ? QStringLiteral("INT. KITCHEN") : QStringLiteral("EXT. ROAD");
        const std::vector<ScriptElement> s =
            scene(QStringLiteral("%1 %2 - DAY").arg(place).arg(i + 1));
        elements.insert(elements.end(), s.begin(), s.end());
    }
    return elements;
}

// Holds the canvas and gives short access to its controller and history. The outline is published
// by hand in the constructor because the tests count the listed scenes right after making a sheet,
// without waiting for the event loop.
struct SheetsFixture {
    CanvasFixture canvas;
    explicit SheetsFixture(int count) : canvas(scenes(count), QSize(800, 600)) {
        partsOf(*canvas.view).document->outlinePublisher().publishOutline();
    }
    EditorController& controller() { return canvas.controller; }
    NavigationHistory& history() { return partsOf(*canvas.view).navigator->navigationHistory(); }
};

// The text of each listed row from top to bottom. simplified() folds runs of blanks into one, so
// the comparison doesn't depend on how the number is set apart from the heading.
QStringList rows(const GoToSceneSheet& sheet) {
    QStringList out;
    for (int i = 0; i < sheet.list()->count(); ++i) {
        out << sheet.list()->item(i)->text().simplified();
    }
    return out;
}

}  // namespace

class GoToSheetsTest : public QObject {
    Q_OBJECT

  private slots:
    // Each sheet's text field has a name of its own (its placeholder only describes it), and no
    // label reads as a bare symbol.
    void fieldsAndLabelsReadAsWords() {
        SheetsFixture f(3);
        GoToSceneSheet scenes(f.controller(), partsOf(*f.canvas.view));
        GoToPageSheet pages(f.controller(), partsOf(*f.canvas.view));
        const auto spoken = [](QWidget* widget) {
            return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        };
        QCOMPARE(spoken(scenes.queryField()), QStringLiteral("Find a scene"));
        QCOMPARE(spoken(pages.pageField()), QStringLiteral("Page number"));
        // Two letters in a row count as a word. A label showing only an arrow or a key symbol
        // would fail unless it has an accessible name in words.
        const QRegularExpression word(QStringLiteral("\\p{L}{2}"));
        // The element type is spelled out because the two sheets have different classes, and a
        // bare braced list of their addresses gives the loop no common type.
        for (QWidget* sheet : std::initializer_list<QWidget*>{&scenes, &pages}) {
            for (QLabel* label : sheet->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    QVERIFY2(word.match(spoken(label)).hasMatch(), qPrintable(spoken(label)));
                }
            }
        }
    }

    void sceneFilterAndSelection() {
        SheetsFixture f(14);
        GoToSceneSheet sheet(f.controller(), partsOf(*f.canvas.view));
        sheet.show();
        QCOMPARE(sheet.list()->count(), 14);
        QCOMPARE(sheet.footer()->text(), QStringLiteral("14 scenes"));
        // Blanks around the query and the case of its letters don't count: this still finds the
        // five "KITCHEN" headings.
        QTest::keyClicks(sheet.queryField(), "  Kitchen ");
        QCOMPARE(sheet.list()->count(), 5);  // scenes 1, 4, 7, 10, 13
        // Selecting the whole field first makes the next key replace the old query instead of
        // adding to it.
        QTest::keyClick(sheet.queryField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(sheet.queryField(), "3");
        // Scene 3 and 13 by number; every heading holding "3" by its text (the same ones).
        QCOMPARE(rows(sheet), (QStringList{"3 EXT. ROAD 3 - DAY", "13 INT. KITCHEN 13 - DAY"}));
        QCOMPARE(sheet.footer()->text(), QStringLiteral("2 scenes"));
        QCOMPARE(sheet.list()->currentRow(), 0);
        // The arrow keys are sent to the text field but move the selection in the list. It stops
        // at both ends: Up on row 0 stays there, and two Downs in a list of two rows end on row 1.
        QTest::keyClick(sheet.queryField(), Qt::Key_Up);  // no wrap
        QCOMPARE(sheet.list()->currentRow(), 0);
        QTest::keyClick(sheet.queryField(), Qt::Key_Down);
        QTest::keyClick(sheet.queryField(), Qt::Key_Down);
        QCOMPARE(sheet.list()->currentRow(), 1);
        QVERIFY(sheet.queryField()->cursorPosition() == 1);  // the field's caret stayed
        // The query is now "3x", which matches no heading. With no rows there is no selected
        // scene, so Go is disabled and Return must leave the sheet open.
        QTest::keyClicks(sheet.queryField(), "x");
        QVERIFY(!sheet.selectedID());
        QVERIFY(!sheet.goButton()->isEnabled());
        QCOMPARE(sheet.footer()->text(), QStringLiteral("0 scenes"));
        QTest::keyClick(sheet.queryField(), Qt::Key_Return);  // nothing to go to
        QVERIFY(sheet.isVisible());
        QTest::keyClick(sheet.queryField(), Qt::Key_Backspace);
        QTest::keyClick(sheet.queryField(), Qt::Key_Up);  // nothing selected: Up takes the last
        QCOMPARE(sheet.list()->currentRow(), 0);
        QVERIFY(sheet.selectedID());
    }

    void sceneJumpIsRecorded() {
        SheetsFixture f(14);
        // The history is compared with its size before the jump, so the test doesn't depend on
        // what building the canvas may already have recorded.
        const std::size_t before = f.history().backStack().size();
        GoToSceneSheet sheet(f.controller(), partsOf(*f.canvas.view));
        sheet.show();
        QTest::keyClicks(sheet.queryField(), "12");
        QTest::keyClick(sheet.queryField(), Qt::Key_Return);
        QVERIFY(!sheet.isVisible());
        const qsizetype caret = partsOf(*f.canvas.view).selection->range().location;
        QVERIFY(f.canvas.text().mid(caret).startsWith(QLatin1String("EXT. ROAD 12 - DAY")));
        QCOMPARE(f.history().backStack().size(), before + 1);
        // The entry holds the place that was left, not the target: the caret stood at 0 before the
        // jump.
        QCOMPARE(f.history().backStack().back().anchor, 0);
        // Going to where the caret already is adds nothing.
        GoToSceneSheet again(f.controller(), partsOf(*f.canvas.view));
        again.show();
        QTest::keyClicks(again.queryField(), "12");
        QTest::keyClick(again.queryField(), Qt::Key_Return);
        QCOMPARE(f.history().backStack().size(), before + 1);
        // No script headings: nothing listed, and Return does nothing.
        EditorController empty;
        GoToSceneSheet none(empty, EditorViewParts{});
        none.show();
        QCOMPARE(none.footer()->text(), QStringLiteral("0 scenes"));
        QVERIFY(!none.goButton()->isEnabled());
        QTest::keyClick(none.queryField(), Qt::Key_Return);
        QVERIFY(none.isVisible());
    }

    void pageNumbers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-2" << false;
        QTest::newRow("decimal") << "3.5" << false;
        QTest::newRow("letters") << "4a" << false;
        QTest::newRow("beyond the end") << "6" << false;
        QTest::newRow("plus sign") << "+3" << true;
        QTest::newRow("blanks around") << " 3 " << true;
    }

    void pageNumbers() {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        EditorController controller;
        // With five pages, 6 is the first number past the end. The field must accept a plus sign
        // and outer blanks, yet refuse a decimal point or a trailing letter.
        controller.setPageCount(5);
        GoToPageSheet sheet(controller, EditorViewParts{});
        sheet.show();
        QTest::keyClicks(sheet.pageField(), typed);
        QCOMPARE(sheet.goButton()->isEnabled(), valid);
        QTest::keyClick(sheet.pageField(), Qt::Key_Return);
        // The sheet closes exactly when the number was valid, so a refused number stays on screen
        // to be corrected.
        QCOMPARE(sheet.isVisible(), !valid);  // without an editor a valid Go still closes
    }

    void pageJumpIsRecorded() {
        SheetsFixture f(40);
        // The page breaks are set by hand so that the targets are known: page 2 starts at y = 700
        // and page 3 at y = 1400. Forty scenes give the canvas enough height to scroll that far.
        // The page count is set apart from the breaks and has to agree with them, as the sheet
        // checks a typed number against it.
        f.canvas.pagination.breaks = {PageBreak{}, PageBreak{}};
        f.canvas.pagination.breaks[0].yPosition = 700;
        f.canvas.pagination.breaks[0].pageNumber = 2;
        f.canvas.pagination.breaks[1].yPosition = 1400;
        f.canvas.pagination.breaks[1].pageNumber = 3;
        f.controller().setPageCount(3);
        const std::size_t before = f.history().backStack().size();
        const double top = partsOf(*f.canvas.view).navigator->scrollY();
        GoToPageSheet sheet(f.controller(), partsOf(*f.canvas.view));
        sheet.show();
        QCOMPARE(sheet.positionLabel()->text(), QStringLiteral("1 of 3"));
        QTest::keyClicks(sheet.pageField(), "3");
        QTest::keyClick(sheet.pageField(), Qt::Key_Return);
        QVERIFY(!sheet.isVisible());
        QVERIFY(partsOf(*f.canvas.view).navigator->scrollY() > top + 1000);
        // The caret is at the start of the page's first paragraph, and the page's position
        // follows it.
        const EditorEngine& engine = *partsOf(*f.canvas.view).document;
        const qsizetype caret = partsOf(*f.canvas.view).selection->range().location;
        QVERIFY(caret > 0);
        // Three checks pin the caret to the first paragraph of page 3. It is at the start of its
        // own paragraph, that paragraph begins at or below y = 1400, and the character before it,
        // which belongs to the paragraph above, lies in one that begins higher up.
        QCOMPARE(engine.textStorage().paragraphRange(caret).location, caret);
        QVERIFY(engine.digests().paragraphTopY(caret) >= 1400);
        QVERIFY(engine.digests().paragraphTopY(caret - 1) < 1400);
        // The controller learns the new page a little after the jump, so this waits for it instead
        // of reading it once.
        QTRY_COMPARE(f.controller().currentPage(), qint64(3));
        // What is typed next lands there, and the view stays on the page, also once the
        // caret-following scroll that the jump held back is running again.
        const double onPage = partsOf(*f.canvas.view).navigator->scrollY();
        // Waits until the time in which the navigator holds back caret-following scrolls has run
        // out. Typing earlier wouldn't show whether that scroll pulls the view off the page.
        QTest::qWait(EditorNavigator::revealSuppressionMs + 100);
        QTest::keyClicks(f.canvas.view.get(), "Z");
        QCoreApplication::processEvents();
        QCOMPARE(f.canvas.text().mid(caret, 1), QStringLiteral("Z"));
        QVERIFY(std::abs(partsOf(*f.canvas.view).navigator->scrollY() - onPage) < 100);
        // Typing adds no entry of its own, so one step back undoes the jump: both the scroll
        // position and the caret return to where they were before it.
        QCOMPARE(f.history().backStack().size(), before + 1);
        partsOf(*f.canvas.view).navigator->goBack();
        QCOMPARE(partsOf(*f.canvas.view).navigator->scrollY(), top);
        QCOMPARE(partsOf(*f.canvas.view).selection->range().location, 0);
    }

    // On a page that starts with a centred line, the caret goes after its ">": what is typed
    // joins the line, which stays centred.
    void pageJumpLandsAfterAMarker() {
        // Each element is a centred line, which the canvas text stores with a ">" in front. There
        // are enough of them to reach past the break at y = 700, whichever line comes first on
        // page 2.
        std::vector<ScriptElement> lines;
        for (int i = 0; i < 60; ++i) {
            ScriptElement line = element(ElementType::action, QStringLiteral("THE END %1").arg(i));
            line.isCentered = true;
            lines.push_back(line);
        }
        CanvasFixture canvas(lines, QSize(800, 600));
        canvas.pagination.breaks = {PageBreak{}};
        canvas.pagination.breaks[0].yPosition = 700;
        canvas.pagination.breaks[0].pageNumber = 2;
        canvas.controller.setPageCount(2);
        GoToPageSheet sheet(canvas.controller, partsOf(*canvas.view));
        sheet.show();
        QTest::keyClicks(sheet.pageField(), "2");
        QTest::keyClick(sheet.pageField(), Qt::Key_Return);
        const EditorEngine& engine = *partsOf(*canvas.view).document;
        const qsizetype caret = partsOf(*canvas.view).selection->range().location;
        const qsizetype start = engine.textStorage().paragraphRange(caret).location;
        // A start above 0 shows that the jump left the first paragraph. Without this check a caret
        // that never moved to page 2 could meet the conditions below if it stood after the first
        // marker.
        QVERIFY(start > 0);
        QCOMPARE(canvas.text().mid(start, 1), QStringLiteral(">"));
        QCOMPARE(caret, start + 1);
        QTest::keyClicks(canvas.view.get(), "Z");
        QCoreApplication::processEvents();
        QCOMPARE(canvas.text().mid(start, 2), QStringLiteral(">Z"));
    }
};

VIVEVOD_REGISTER_TEST(GoToSheetsTest);
#include "GoToSheetsTest.moc"
