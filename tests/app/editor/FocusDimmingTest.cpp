/*
 * Checks focus dimming at three levels: the range arithmetic, the computed list of dims, and the
 * pixels the view paints. The first two call FocusDimming directly and compare its answers as
 * short strings. The painting test goes through the view's settings, selection and key presses,
 * then looks at images and at the dims held in the view's decorations. Its steps depend on their
 * order, since the later images are measured against one taken before focus mode goes on.
 */
#include "ViewTestSupport.h"

#include "editor/layout/TextLayoutQueries.h"
#include "marks/FocusDimming.h"
#include "marks/TextDecorationLayer.h"
#include "marks/ViewMarks.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Two scenes: action, a cue with a parenthetical and dialogue, a second cue and dialogue.
std::vector<ScriptElement> twoScenes() {
    return {element(ElementType::action, "Before any scene."),
            element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
            element(ElementType::action, "Rain."),
            element(ElementType::character, "MARA"),
            element(ElementType::parenthetical, "(quiet)"),
            element(ElementType::dialogue, "Not here."),
            element(ElementType::character, "JOS"),
            element(ElementType::dialogue, "Where then?"),
            element(ElementType::sceneHeading, "EXT. DOCK - DAY"),
            element(ElementType::action, "Gulls.")};
}

QString dims(const CanvasFixture& f, const std::vector<FocusDimming::Dim>& list) {
    QStringList out;
    // Entries keep the order they were given in, so the expected strings fix the order as well as
    // the ranges. A newline shows as "|": a range over two whole paragraphs gives "INT. KITCHEN -
    // NIGHT|Rain.|@0.6".
    for (const FocusDimming::Dim& d : list) {
        QString text = partsOf(*f.view).document->textStorage().substring(d.range);
        text.replace(QLatin1Char('\n'), QLatin1Char('|'));
        out.append(QStringLiteral("%1@%2").arg(text).arg(d.alpha));
    }
    return out.join(QStringLiteral(" / "));
}

}  // namespace

class FocusDimmingTest : public QObject {
    Q_OBJECT

  private slots:
    void complements_data() {
        QTest::addColumn<int>("innerStart");
        QTest::addColumn<int>("innerLength");
        QTest::addColumn<QString>("expected");
        // Taking 10+5 out of 0+100 leaves 0 to 10 and 15 to 100, written as start+length. An inner
        // range that touches an edge leaves no empty piece there, and one equal to the outer range
        // leaves nothing.
        QTest::newRow("middle") << 10 << 5 << "0+10,15+85";
        QTest::newRow("start") << 0 << 5 << "5+95";
        QTest::newRow("end") << 90 << 10 << "0+90";
        QTest::newRow("all") << 0 << 100 << "";
    }
    void complements() {
        QFETCH(int, innerStart);
        QFETCH(int, innerLength);
        QFETCH(QString, expected);
        QStringList out;
        for (const TextRange r : FocusDimming::complementRanges(TextRange{innerStart, innerLength},
                                                                TextRange{0, 100})) {
            out.append(QStringLiteral("%1+%2").arg(r.location).arg(r.length));
        }
        QCOMPARE(out.join(QLatin1Char(',')), expected);
    }

    // Which text is dimmed, and how much, for the caret in each kind of place.
    void dimmedRanges() {
        CanvasFixture f(twoScenes());
        const TextStorage& storage = partsOf(*f.view).document->textStorage();
        const qsizetype dialogue = f.text().indexOf(QStringLiteral("Not here"));
        // The caret in MARA's dialogue keeps her cue, parenthetical and speech clear. The rest of
        // the scene comes first at 0.6, in two pieces because the focus splits it, then the text
        // before and after the scene at 0.25.
        QCOMPARE(dims(f, FocusDimming::compute(storage, dialogue, FocusScope::element)),
                 QStringLiteral("INT. KITCHEN - NIGHT|Rain.|@0.6 / JOS|Where then?|@0.6 / "
                                "Before any scene.|@0.25 / EXT. DOCK - DAY|Gulls.|@0.25"));
        const qsizetype action = f.text().indexOf(QStringLiteral("Rain"));
        QCOMPARE(
            dims(f, FocusDimming::compute(storage, action, FocusScope::element)),
            QStringLiteral("INT. KITCHEN - NIGHT|@0.6 / MARA|(quiet)|Not here.|JOS|Where "
                           "then?|@0.6 / Before any scene.|@0.25 / EXT. DOCK - DAY|Gulls.|@0.25"));
        // Before the first heading the scene runs from the text's start.
        QCOMPARE(dims(f, FocusDimming::compute(storage, 3, FocusScope::element)),
                 QStringLiteral("INT. KITCHEN - NIGHT|Rain.|MARA|(quiet)|Not here.|JOS|Where "
                                "then?|EXT. DOCK - DAY|Gulls.|@0.25"));
        // The same caret in paragraph scope gives the same range, but at 0.28.
        QCOMPARE(dims(f, FocusDimming::compute(storage, 3, FocusScope::paragraph)),
                 QStringLiteral("INT. KITCHEN - NIGHT|Rain.|MARA|(quiet)|Not here.|JOS|Where "
                                "then?|EXT. DOCK - DAY|Gulls.|@0.28"));
        QCOMPARE(focusScopeFromRawValue(QStringLiteral("scene")), FocusScope::paragraph);
        QCOMPARE(focusScopeFromRawValue(QStringLiteral("element")), FocusScope::element);
        // Characters 0 to 5 lie in the focused first paragraph, so no dim covers them and the
        // lookup yields no value.
        QCOMPARE(FocusDimming::dimAlpha(FocusDimming::compute(storage, 3, FocusScope::paragraph),
                                        TextRange{0, 5}),
                 std::nullopt);
    }

    // Focus mode follows its setting and the caret (the end of a selection), and the painted
    // text outside the focus is lighter; turning it off leaves nothing dimmed. A run with its own
    // colour is dimmed in that colour.
    void focusModeDimsThePaintedText() {
        CanvasFixture f(twoScenes(), QSize(800, 700));
        TextStorage& storage = partsOf(*f.view).document->textStorage();
        const qsizetype gulls = f.text().indexOf(QStringLiteral("Gulls"));
        storage.performEditingTransaction([&] {
            storage.modifyAttributes(TextRange{gulls, 5}, [](TextAttributes& a) {
                textattr::setForeground(a, QColor(200, 0, 0));
            });
        });
        const Theme& theme = currentTheme();
        const QTextDocument& document = *partsOf(*f.view).document->textStorage().document();
        // Returns the lowest grey level, from 0 for black to 255 for white, in a strip 200 wide
        // along the line that holds the position. Only the strip's height comes from the caret
        // rectangle, so it does not matter where in the line the position falls.
        const auto darkest = [&](const QImage& image, qsizetype at) {
            const QRectF line = TextLayoutQueries::caretRect(document, at, false);
            int best = 255;
            for (double y = line.top() + 2; y < line.bottom() - 2; y += 1) {
                for (double x = 0; x < 200; x += 1) {
                    const QRgb p = image.pixel(f.pixel(QPointF(36 + x, 92 + y)));
                    best = std::min(best, qGray(p));
                }
            }
            return best;
        };
        const qsizetype rain = f.text().indexOf(QStringLiteral("Rain"));
        // The baseline for the darkness comparisons below, so it must be taken before focus mode
        // goes on.
        const QImage plain = f.image();
        partsOf(*f.view).select(rain, rain + 2);
        EditorCanvas::Settings settings = f.view->settings();
        settings.focusModeEnabled = true;
        f.view->setSettings(settings);
        QVERIFY(!partsOf(*f.view).marks->decorations.focusDims().empty());
        const QImage dimmed = f.image();
        const int before = f.text().indexOf(QStringLiteral("Before"));
        // Higher grey is lighter, so a dim of only a few levels would not pass.
        QVERIFY(darkest(dimmed, before) > darkest(plain, before) + 60);  // dimmed
        QCOMPARE(darkest(dimmed, rain), darkest(plain, rain));           // the focus
        // The red run stays red, only fainter.
        const QRectF line = TextLayoutQueries::caretRect(document, gulls, false);
        // Grey pixels have equal channels and cannot pass this. Mixed at 0.28 into white, (200, 0,
        // 0) would come to about (240, 184, 184), where red still leads green by 56.
        bool reddish = false;
        for (double x = 0; x < 40 && !reddish; x += 1) {
            const QRgb p = dimmed.pixel(f.pixel(QPointF(36 + x, 92 + line.center().y())));
            reddish = qRed(p) > qGreen(p) + 20;
        }
        QVERIFY(reddish);
        Q_UNUSED(theme);

        // The caret moves with the keys: the focus follows.
        QTest::keyClick(f.view.get(), Qt::Key_Right);
        // Down takes the caret out of the "Rain." paragraph, so its first two letters must now lie
        // in a dimmed range.
        QTest::keyClick(f.view.get(), Qt::Key_Down);
        QCOMPARE(FocusDimming::dimAlpha(partsOf(*f.view).marks->decorations.focusDims(),
                                        TextRange{rain, 2}),
                 std::optional(FocusDimming::paragraphAlpha));
        settings.focusModeEnabled = false;
        f.view->setSettings(settings);
        QVERIFY(partsOf(*f.view).marks->decorations.focusDims().empty());
        // An empty list says nothing about the paint, so the line is measured again against the
        // baseline.
        QCOMPARE(darkest(f.image(), before), darkest(plain, before));
    }
};

VIVEVOD_REGISTER_TEST(FocusDimmingTest);
#include "FocusDimmingTest.moc"
