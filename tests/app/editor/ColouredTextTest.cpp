#include "ViewTestSupport.h"

#include "editor/engine/TextAttributeKey.h"
#include "editor/layout/ColouredText.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorOverlays.h"
#include "marks/TextDecorationLayer.h"
#include "marks/ViewMarks.h"
#include "support/TestRegistry.h"

#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// A pixel seen as `paper` blended towards `ink`: how far along (0 paper, 1 ink) and how far off
// that line it lies (in channel steps).
struct Blend {
    double coverage = 0;
    double off = 0;
};

Blend blendOf(QRgb pixel, QColor paper, QColor ink) {
    const double d[3] = {double(ink.red() - paper.red()), double(ink.green() - paper.green()),
                         double(ink.blue() - paper.blue())};
    const double p[3] = {double(qRed(pixel) - paper.red()), double(qGreen(pixel) - paper.green()),
                         double(qBlue(pixel) - paper.blue())};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = length > 0 ? (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length : 0;
    double off = 0;
    for (int i = 0; i < 3; ++i) {
        off = std::max(off, std::abs(p[i] - t * d[i]));
    }
    return Blend{t, off};
}

// The assistant's action paragraph of a scene, tinted, in a shown editor.
struct TintedScene {
    CanvasFixture f{scene(QStringLiteral("INT. KITCHEN - NIGHT")), QSize(820, 600)};
    qsizetype start = 0;
    qsizetype end = 0;

    TintedScene() {
        start = f.text().indexOf(QStringLiteral("Rain hammers"));
        end = f.text().indexOf(QStringLiteral("ten minutes.")) + 12;
        partsOf(*f.view).document->textStorage().addAttribute(
            TextAttributeKey::authorship, QStringLiteral("ai"), TextRange{start, end - start});
        partsOf(*f.view).overlays->refreshOverlays();
    }
    TextDecorationLayer& layer() const { return partsOf(*f.view).marks->decorations; }
    // The tint's runs over the paragraph.
    std::vector<RangeRuns<QColor>::Run> runs() const {
        std::vector<RangeRuns<QColor>::Run> out;
        for (const RangeRuns<QColor>::Run& run : layer().tints().runs()) {
            if (run.range.location >= start && run.range.end() <= end) {
                out.push_back(run);
            }
        }
        return out;
    }
    // The viewport pixels of the character at `at`, a pixel in from the sides, where a
    // neighbour's glyph may reach.
    QRect box(qsizetype at) const {
        const QTextDocument& document = *partsOf(*f.view).document->textStorage().document();
        const QPointF origin = partsOf(*f.view).viewport->geometry().containerOrigin();
        const QRectF glyph = TextLayoutQueries::characterRect(document, at).translated(origin);
        return QRect(f.pixel(glyph.topLeft()) + QPoint(1, 0),
                     f.pixel(glyph.bottomRight()) - QPoint(1, 0));
    }
    // The most inked pixel of the characters of `range` (the one furthest from the paper).
    QRgb inkiest(const QImage& image, TextRange range) const {
        const QColor paper(currentTheme().paperBackground);
        QRgb best = paper.rgb();
        for (qsizetype at = range.location; at < range.end(); ++at) {
            const QRect r = box(at);
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    if (distance(image.pixel(x, y), paper) > distance(best, paper)) {
                        best = image.pixel(x, y);
                    }
                }
            }
        }
        return best;
    }
    bool blank(TextRange range) const {
        return f.text().mid(range.location, range.length).trimmed().isEmpty();
    }
    // The runs of `runs` (those with ink) whose most inked pixel in `image` is not the paper
    // blended towards the run's colour (made opaque) within `off` channel steps and by a
    // coverage from `least` to `most`, each told as its text, place, coverage and distance.
    QStringList offColour(const QImage& image, const std::vector<RangeRuns<QColor>::Run>& runs,
                          double off, double least, double most) const {
        const QColor paper(currentTheme().paperBackground);
        QStringList wrong;
        for (const RangeRuns<QColor>::Run& run : runs) {
            if (blank(run.range)) {
                continue;
            }
            QColor opaque = run.value;
            opaque.setAlphaF(1);
            const Blend blend = blendOf(inkiest(image, run.range), paper, opaque);
            if (blend.off > off || blend.coverage < least || blend.coverage > most) {
                wrong << QStringLiteral("%1@%2 (%3, off %4)")
                             .arg(f.text().mid(run.range.location, run.range.length))
                             .arg(run.range.location)
                             .arg(blend.coverage, 0, 'f', 2)
                             .arg(blend.off, 0, 'f', 0);
            }
        }
        return wrong;
    }
};

}  // namespace

class ColouredTextTest : public QObject {
    Q_OBJECT

  private slots:
    // Every two characters of the assistant's text show their own colour of the tint, at full
    // strength: none is left in the body colour. So do the characters of an underlined word
    // (drawn with the underline, which takes their colours), and of a word with the style
    // check's underline.
    void everyRunOfTheTintShowsItsColour_data() {
        QTest::addColumn<QString>("underline");
        QTest::newRow("plain") << QString();
        QTest::newRow("an underlined word") << "own";
        QTest::newRow("the style check's underline") << "check";
    }
    void everyRunOfTheTintShowsItsColour() {
        QFETCH(QString, underline);
        TintedScene s;
        const qsizetype word = s.f.text().indexOf(QStringLiteral("scrubbing"));
        const TextRange underlined{word, 9};
        if (underline == QStringLiteral("own")) {
            TextStorage& storage = partsOf(*s.f.view).document->textStorage();
            storage.performEditingTransaction([&] {
                storage.modifyAttributes(underlined, [](TextAttributes& a) {
                    a.setUnderlineStyle(QTextCharFormat::SingleUnderline);
                });
            });
            partsOf(*s.f.view).overlays->refreshOverlays();
        } else if (underline == QStringLiteral("check")) {
            s.layer().underlines().set(underlined, QColor(Qt::darkGray));
        }
        const std::vector<RangeRuns<QColor>::Run> runs = s.runs();
        QVERIFY(runs.size() > 40);
        const QStringList wrong = s.offColour(s.f.image(), runs, 24, 0.6, 1.1);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // In focus mode the tint outside the caret's paragraph shows at its dim alpha, and nothing
    // stronger lies under it (the body colour is not drawn beneath the tint).
    void dimmedTintShowsOnlyTheDimColour() {
        TintedScene s;
        partsOf(*s.f.view).select(0, 0);  // the caret in the heading
        EditorCanvas::Settings settings = s.f.view->settings();
        settings.focusModeEnabled = true;
        s.f.view->setSettings(settings);
        partsOf(*s.f.view).overlays->refreshOverlays();
        const std::vector<RangeRuns<QColor>::Run> runs = s.runs();
        QVERIFY(!runs.empty());
        QVERIFY(std::abs(runs.front().value.alphaF() - 0.28) < 0.01);
        const QStringList wrong = s.offColour(s.f.image(), runs, 16, 0.15, 0.36);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // The writer's selection over tinted text shows its own background with the text in the
    // body colour; the tint goes on beside it.
    void selectionOverTheTintShowsTheSelectedText() {
        TintedScene s;
        const qsizetype from = s.f.text().indexOf(QStringLiteral("MARA, forties"));
        const qsizetype to = from + 24;
        partsOf(*s.f.view).select(from, to);
        const QImage image = s.f.image();
        const Theme& theme = currentTheme();
        const QColor selection(theme.selection);
        const QColor body(theme.bodyText);
        const QColor paper(theme.paperBackground);
        QStringList wrong;
        int inside = 0;
        for (const RangeRuns<QColor>::Run& run : s.runs()) {
            if (s.blank(run.range)) {
                continue;
            }
            const bool selected = run.range.location >= from && run.range.end() <= to;
            if (selected) {
                ++inside;
            } else if (run.range.end() > from && run.range.location < to) {
                continue;  // half in
            }
            const QRgb pixel = s.inkiest(image, run.range);
            const Blend blend =
                selected ? blendOf(pixel, selection, body) : blendOf(pixel, paper, run.value);
            if (blend.off > 24 || blend.coverage < 0.6) {
                wrong << QStringLiteral("%1%2@%3 (%4, off %5)")
                             .arg(selected ? QStringLiteral("selected ") : QString())
                             .arg(s.f.text().mid(run.range.location, run.range.length))
                             .arg(run.range.location)
                             .arg(blend.coverage, 0, 'f', 2)
                             .arg(blend.off, 0, 'f', 0);
            }
        }
        QVERIFY(inside >= 10);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // A paragraph in runs of two characters of three colours draws exactly as each run's
    // characters shaped alone and drawn in its colour, where a shaper makes of the characters
    // other glyphs than one each in text order too: accents of their own, ligatures, words
    // written right to left.
    void runsDrawAsEachShapedAlone_data() {
        QTest::addColumn<QString>("words");
        QTest::newRow("plain") << "Mara slides the ledger across the table, page 12. Jonas "
                                  "does not look at it; the clock ticks on the wall.";
        QTest::newRow("accents of their own") << QStringLiteral(
            "Zoe\u0308 eats at the cafe\u0301, then a cre\u0301pe na\u0131\u0308ve.");
        QTest::newRow("ligatures") << "The office staff fly off to the affluent fjords, first.";
        QTest::newRow("right to left") << QStringLiteral(
            "She reads \u05E9\u05DC\u05D5\u05DD \u05E2\u05DC\u05D9\u05DB\u05DD "
            "aloud, then \u0645\u0631\u062D\u0628\u0627 twice.");
    }
    void runsDrawAsEachShapedAlone() {
        QFETCH(QString, words);
        QTextDocument document;
        document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 15));
        document.setTextWidth(200);
        document.setPlainText(words);
        (void)document.size();  // laid out
        const QTextBlock block = document.firstBlock();
        const QTextLayout& layout = *block.layout();
        QVERIFY(layout.lineCount() > 1);
        const QColor palette[] = {QColor(200, 0, 0), QColor(0, 0, 220), QColor(0, 150, 0)};
        std::vector<TextPaint::ColourRun> colours;
        for (int at = 0; at < words.size(); at += 2) {
            colours.push_back(TextPaint::ColourRun{at, std::min<int>(2, int(words.size()) - at),
                                                   palette[(at / 2) % 3]});
        }
        const auto blank = [] {
            QImage image(340, 400, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            return image;
        };
        QImage drawn = blank();
        {
            QPainter painter(&drawn);
            ColouredText::draw(&painter, block, layout, {}, colours, QRectF(), Qt::black);
        }
        QImage expected = blank();
        {
            QPainter painter(&expected);
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                const int lineEnd = line.textStart() + line.textLength();
                for (const TextPaint::ColourRun& run : colours) {
                    const int start = std::max(run.location, line.textStart());
                    const int end = std::min(run.end(), lineEnd);
                    if (start >= end) {
                        continue;
                    }
                    painter.setPen(QPen(run.colour, 0));
                    for (const QGlyphRun& glyphs : line.glyphRuns(start, end - start)) {
                        painter.drawGlyphRun(layout.position(), glyphs);
                    }
                }
            }
        }
        QVERIFY(drawn != blank());
        QVERIFY(drawn == expected);
    }

    // Text drawn in a paint-time colour that is its own colour looks exactly as the text drawn
    // without it: the glyphs stand where the layout draws them, once, and the text around them
    // is untouched.
    void ownColourRunsDrawTheSamePixels_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("a whole paragraph") << "Rain hammers"
                                           << "ten minutes.";
        QTest::newRow("words inside lines") << "MARA, forties"
                                            << "scrubbing";
        QTest::newRow("runs of two") << "window"
                                     << "been clean";
    }
    void ownColourRunsDrawTheSamePixels() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        CanvasFixture f(scene(QStringLiteral("INT. KITCHEN - NIGHT")), QSize(820, 600));
        const QImage plain = f.image();
        const qsizetype start = f.text().indexOf(from);
        const qsizetype end = f.text().indexOf(to) + to.size();
        TextDecorationLayer& layer = partsOf(*f.view).marks->decorations;
        const QColor body(currentTheme().bodyText);
        const qsizetype step =
            QTest::currentDataTag() == QByteArray("runs of two") ? 2 : end - start;
        for (qsizetype at = start; at < end; at += step) {
            layer.foregrounds().set(TextRange{at, std::min(step, end - at)}, body);
        }
        QVERIFY(!layer.isEmpty());
        const QImage coloured = f.image();
        if (coloured != plain) {
            coloured.save(QStringLiteral("/tmp/vivevod-coloured-text.png"));
            plain.save(QStringLiteral("/tmp/vivevod-coloured-text-plain.png"));
        }
        QVERIFY(coloured == plain);
    }
};

VIVEVOD_REGISTER_TEST(ColouredTextTest);
#include "ColouredTextTest.moc"
