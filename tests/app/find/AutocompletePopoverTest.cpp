#include "app/editor/ViewTestSupport.h"

#include "editor/engine/TextAttributeKey.h"
#include "editor/view/PageColumnControls.h"
#include "find/AutocompletePopoverController.h"
#include "support/TestRegistry.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

std::vector<ScriptElement> script() {
    return {
        element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
        element(ElementType::action, "Steam."),
        element(ElementType::character, "JOHN"),
        element(ElementType::dialogue, "Hi."),
        element(ElementType::sceneHeading, "EXT. PARK - NIGHT"),
        element(ElementType::character, "JOANNA"),
        element(ElementType::dialogue, "Yo."),
    };
}

struct Fixture {
    CanvasFixture canvas;
    AutocompletePopoverController popover{partsOf(*canvas.view)};
    explicit Fixture(const std::vector<ScriptElement>& elements = script()) : canvas(elements) {}
    EditorCanvas& view() { return *canvas.view; }
    QString text() const { return canvas.text(); }
    // The text of the caret's paragraph and its element type.
    QString paragraph() {
        const TextStorage& storage = partsOf(view()).document->textStorage();
        QString p =
            storage.substring(storage.paragraphRange(partsOf(view()).selection->range().end()));
        p.remove(QLatin1Char('\n'));
        return p;
    }
    ElementType paragraphType() {
        const TextStorage& storage = partsOf(view()).document->textStorage();
        return textattr::elementType(storage.attributes(
            storage.paragraphRange(partsOf(view()).selection->range().end()).location));
    }
    QStringList shown() const {
        QStringList out;
        if (!popover.isVisible()) {
            return out;
        }
        for (const AutocompleteCandidate& c :
             const_cast<AutocompletePopoverController&>(popover).model().candidates()) {
            out << c.display;
        }
        return out;
    }
    // A new paragraph after the last one, of `type`.
    void newParagraphAtEnd(ElementType type) {
        const qsizetype end = text().size() - 1;  // before the last line feed
        partsOf(view()).select(end, end);
        QTest::keyClick(&view(), Qt::Key_Return);
        partsOf(view()).document->elementTypes().set(type, partsOf(view()).selection->range().end(),
                                                     false, false);
    }
};

// The number of pixel rows of `area` of `image` that hold dark ink.
int inkHeight(const QImage& image, QRect area) {
    area &= image.rect();
    int rows = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

}  // namespace

class AutocompletePopoverTest : public QObject {
    Q_OBJECT

  private slots:
    void cueNamesAndExtensions() {
        Fixture f;
        f.newParagraphAtEnd(ElementType::character);
        QTest::keyClicks(&f.view(), "j");
        QVERIFY(f.shown().isEmpty());  // one typed character is not enough
        QTest::keyClicks(&f.view(), "o");
        QCOMPARE(f.shown(), (QStringList{"JOANNA", "JOHN"}));
        QTest::keyClicks(&f.view(), "h");
        QCOMPARE(f.shown(), QStringList{"JOHN"});
        QCOMPARE(f.popover.panel()->height(), 22 + 12);
        QTest::keyClick(&f.view(), Qt::Key_Tab);  // accepts, in the entry's own case
        QCOMPARE(f.paragraph(), QStringLiteral("JOHN"));
        QCOMPARE(f.paragraphType(), ElementType::character);
        QVERIFY(!f.popover.isVisible());
        QCOMPARE(partsOf(f.view()).document->undoRecorder().undoActionName(),
                 QStringLiteral("Autocomplete"));
        // A known name and a space: the four extensions at once; Down, Up wrap.
        QTest::keyClick(&f.view(), Qt::Key_Space);
        QCOMPARE(f.shown(), (QStringList{"(V.O.)", "(O.S.)", "(CONT'D)", "(MORE)"}));
        QCOMPARE(f.popover.model().selectedIndex(), 0);
        QTest::keyClick(&f.view(), Qt::Key_Up);
        QCOMPARE(f.popover.model().selectedIndex(), 3);
        QTest::keyClick(&f.view(), Qt::Key_Down);
        QCOMPARE(f.popover.model().selectedIndex(), 0);
        QTest::keyClick(&f.view(), Qt::Key_Down);
        QTest::keyClick(&f.view(), Qt::Key_Return);  // no new paragraph
        QCOMPARE(f.paragraph(), QStringLiteral("JOHN (O.S.)"));
        QVERIFY(!f.popover.isVisible());
        QCOMPARE(f.paragraphType(), ElementType::character);
    }

    // A name spoken only on right-hand cues is offered as any other.
    void rightHandCueNamesAreOffered() {
        std::vector<ScriptElement> pair = script();
        pair.push_back(element(ElementType::dualDialogueCharacter, "KEEPER"));
        pair.push_back(element(ElementType::dualDialogue, "Here."));
        Fixture f(pair);
        f.newParagraphAtEnd(ElementType::character);
        QTest::keyClicks(&f.view(), "ke");
        QCOMPARE(f.shown(), QStringList{"KEEPER"});
    }

    // A three-letter name is complete at its third letter: it is offered at the second, and
    // Ctrl+Space asks for the list at any length.
    void shortNamesAndCompletionOnRequest() {
        Fixture f;
        f.newParagraphAtEnd(ElementType::character);
        QTest::keyClicks(&f.view(), "SAM");
        QTest::keyClick(&f.view(), Qt::Key_Return);
        QTest::keyClicks(&f.view(), "Hi.");
        f.newParagraphAtEnd(ElementType::character);
        QTest::keyClicks(&f.view(), "SA");
        QCOMPARE(f.shown(), QStringList{"SAM"});
        QTest::keyClick(&f.view(), Qt::Key_Escape);
        f.newParagraphAtEnd(ElementType::character);
        QTest::keyClicks(&f.view(), "j");
        QVERIFY(f.shown().isEmpty());
        QTest::keyClick(&f.view(), Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(f.shown(), (QStringList{"JOANNA", "JOHN"}));
        QCOMPARE(f.paragraph(), QStringLiteral("J"));  // the chord types nothing
    }

    void headingsAndEscape() {
        Fixture f;
        f.newParagraphAtEnd(ElementType::sceneHeading);
        QTest::keyClicks(&f.view(), "INT. ");
        QVERIFY(f.shown().isEmpty());
        QTest::keyClicks(&f.view(), "par");
        QCOMPARE(f.shown(), QStringList{"PARK"});
        QTest::keyClick(&f.view(), Qt::Key_Escape);  // closes, changes nothing
        QVERIFY(!f.popover.isVisible());
        QCOMPARE(f.paragraph(), QStringLiteral("INT. PAR"));  // headings are typed in capitals
        QTest::keyClicks(&f.view(), "k - d");
        QCOMPARE(f.shown(), (QStringList{"DAY", "DAWN", "DUSK"}));
        QTest::keyClick(&f.view(), Qt::Key_Left);  // closes and moves the caret
        QVERIFY(!f.popover.isVisible());
        QCOMPARE(partsOf(f.view()).selection->range().end(), f.text().size() - 2);
        QTest::keyClick(&f.view(), Qt::Key_End);
        QTest::keyClicks(&f.view(), "a");
        QCOMPARE(f.shown(), (QStringList{"DAY", "DAWN"}));
        QTest::keyClick(&f.view(), Qt::Key_Enter);
        QCOMPARE(f.paragraph(), QStringLiteral("INT. PARK - DAY"));
        // Without the keyboard focus nothing is offered.
        f.view().clearFocus();
        f.popover.refreshAutocomplete();
        QVERIFY(!f.popover.isVisible());
    }

    // The list is drawn at the editor's zoom: its rows grow with the page, and a name in the
    // list stands about as tall as the same name on the page.
    void listFollowsThePagesZoom() {
        Fixture f;
        constexpr double zoom = 2;
        partsOf(f.view()).pages->setZoom(zoom);
        f.newParagraphAtEnd(ElementType::character);
        QTest::keyClicks(&f.view(), "jo");
        QCOMPARE(f.shown(), (QStringList{"JOANNA", "JOHN"}));
        QWidget* panel = f.popover.panel();
        QCOMPARE(panel->size(), QSize(280 * zoom, (2 * 22 + 2 * 6) * zoom));
        // "JOHN" in the list's second row, which is not selected.
        const QImage list = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int listInk = inkHeight(
            list, QRect(int(12 * zoom), int((6 + 22) * zoom), int(200 * zoom), int(22 * zoom)));
        // The cue "JOHN" on the page, the script's third paragraph.
        QTextDocument* doc = partsOf(f.view()).document->textStorage().document();
        const QRectF block = doc->documentLayout()->blockBoundingRect(doc->findBlockByNumber(2));
        QCOMPARE(doc->findBlockByNumber(2).text(), QStringLiteral("JOHN"));
        const QPointF origin = partsOf(f.view()).viewport->geometry().containerOrigin();
        const QRect onPage(f.canvas.pixel(block.topLeft() + origin),
                           f.canvas.pixel(block.bottomRight() + origin));
        QVERIFY(f.view().viewport()->rect().contains(onPage));
        const int pageInk = inkHeight(f.canvas.image(), onPage);
        QVERIFY(pageInk > 10);
        QVERIFY2(listInk >= 0.8 * pageInk && listInk <= 1.5 * pageInk,
                 qPrintable(QStringLiteral("list %1, page %2").arg(listInk).arg(pageInk)));
    }

    void selectionFollowsTheList() {
        Fixture f;
        f.popover.show({{"A", "A", AutocompleteSuggestion::Kind::characterExtension},
                        {"B", "B", AutocompleteSuggestion::Kind::characterExtension},
                        {"C", "C", AutocompleteSuggestion::Kind::characterExtension},
                        {"D", "D", AutocompleteSuggestion::Kind::characterExtension}},
                       QPoint(0, 0));
        f.popover.moveSelection(+1);
        f.popover.moveSelection(+1);
        QCOMPARE(f.popover.model().selectedIndex(), 2);
        f.popover.show({{"A", "A", AutocompleteSuggestion::Kind::characterExtension},
                        {"B", "B", AutocompleteSuggestion::Kind::characterExtension}},
                       QPoint(0, 0));
        QCOMPARE(f.popover.model().selectedIndex(), 0);  // the row is gone: back to the first
        std::vector<AutocompleteCandidate> eight(
            8, {"X", "X", AutocompleteSuggestion::Kind::characterExtension});
        f.popover.show(eight, QPoint(0, 0));
        QCOMPARE(f.popover.panel()->height(), 188);
    }
};

VIVEVOD_REGISTER_TEST(AutocompletePopoverTest);
#include "AutocompletePopoverTest.moc"
