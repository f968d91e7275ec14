/*
 * Checks how the words of a PDF page become text with positions, from three sides. Hand-made words
 * go straight into PdfPageText, whose string, character boxes, font runs and selection boxes are
 * compared with worked-out values. Other words pass through pdftext::encodePage and decodePage,
 * and hand-written bytes go to decodePage alone. The last test draws a real PDF, opens it with
 * PdfDocumentText and reads its tokens through PDFImporter. Rectangles are in points, with y
 * growing upwards from the bottom of the page.
 */
#include "pdfimport/PDFImporter.h"
#include "platform/PdfDocumentText.h"
#include "platform/PdfPageText.h"
#include "platform/PdfTextProtocol.h"
#include "renderkit/ScreenplayFonts.h"

#include "support/TestRegistry.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

// A word of fixed-pitch glyphs 7.2 points wide and 12 high from (x, y).
PdfWord word(const QString& text, double x, double y, bool spaceAfter = true,
             const QString& font = QString()) {
    PdfWord w;
    w.text = text;
    w.spaceAfter = spaceAfter;
    // One box and one font go in per UTF-16 unit, so the lists match the glyphs as long as the
    // text has no surrogate pairs. fontsAndScalars, which needs one, swaps its text in afterwards.
    for (qsizetype i = 0; i < text.size(); ++i) {
        w.glyphBoxes.push_back({x + double(i) * 7.2, y, 7.2, 12});
        w.glyphFonts.push_back(font);
    }
    return w;
}

// US Letter in points: 8.5 by 11 inches at 72 to the inch.
constexpr PdfRect kLetter{0, 0, 612, 792};

}  // namespace

class PdfPageTextTest : public QObject {
    Q_OBJECT

  private slots:
    // Gaps between the words of a line become blanks, as many as the gap holds characters.
    void gapsBecomeBlanks_data() {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("spaceAfter");
        QTest::addColumn<int>("blanks");

        QTest::newRow("one space") << 7.2 << true << 1;
        // 100 / 7.2 is 13.9, which rounds to 14 blanks.
        QTest::newRow("wide gap") << 100.0 << true << 14;
        // 0.5 / 7.2 rounds to nothing and no space was seen, so the two words join up.
        QTest::newRow("kerning") << 0.5 << false << 0;
        // A space that was seen counts even with no room for it, so the words do not run together.
        QTest::newRow("space seen, no gap") << 0.0 << true << 1;
        // 5000 / 7.2 would be about 694 blanks; the count is expected to stop at the maximum.
        QTest::newRow("very wide gap") << 5000.0 << true << PdfPageText::maximumGapBlanks;
    }

    void gapsBecomeBlanks() {
        QFETCH(double, gap);
        QFETCH(bool, spaceAfter);
        QFETCH(int, blanks);
        // The first word ends at 108 + 4 * 7.2 = 136.8, and the second starts one gap further on.
        const PdfPageText page({word(QStringLiteral("INT."), 108, 700, spaceAfter),
                                word(QStringLiteral("HOUSE"), 108 + 4 * 7.2 + gap, 700)},
                               kLetter);
        QCOMPARE(page.string(),
                 QStringLiteral("INT.") + QString(blanks, u' ') + QStringLiteral("HOUSE"));
        // The count is in UTF-16 units and includes the blanks made from gaps.
        QCOMPARE(page.characterCount(), page.string().size());
        // Index 4 is a blank just when there are some, and a gap of zero has no width to divide.
        // For the wide gap, 14 blanks of 100 / 14 = 7.14 points start where INT. ends.
        if (blanks > 0 && gap > 0) {
            // The blanks share the gap.
            const PdfRect first = page.characterBounds(4);
            QCOMPARE(first.x, 108 + 4 * 7.2);
            QCOMPARE(first.width, gap / blanks);
        }
    }

    void linesBreak() {
        // The drop from 700 to 688 starts a new line. On that line the first word ends at 129.6
        // and the next starts at 180; the 50.4 between them makes 7 blanks.
        const PdfPageText page(
            {word(QStringLiteral("one"), 108, 700), word(QStringLiteral("two"), 108, 688),
             word(QStringLiteral("three"), 180, 688),
             // Back to the left on the same baseline: drawn again.
             word(QStringLiteral("two"), 108, 688)},
            kLetter);
        QCOMPARE(page.string(),
                 QStringLiteral("one\ntwo") + QString(7, u' ') + QStringLiteral("three\ntwo"));
        // Index 3 is the line break after the first word; it stands for nothing drawn, so its box
        // is empty.
        QCOMPARE(page.characterBounds(3), PdfRect{});
    }

    void fontsAndScalars() {
        // Two glyphs are built first, then the text is replaced by three UTF-16 units, a surrogate
        // pair and a letter. Boxes and fonts thus still number one per code point.
        PdfWord emoji = word(QStringLiteral("ab"), 165.6, 700, false, QStringLiteral("Emoji"));
        emoji.text = QStringLiteral(u"\U0001F600b");
        const PdfPageText page(
            {word(QStringLiteral("He"), 108, 700, true, QStringLiteral("F")),
             word(QStringLiteral("is"), 129.6, 700, true, QStringLiteral("F-Bold")), emoji},
            kLetter);
        // The second word ends at 144 and the emoji starts at 165.6, so the gap of 21.6 gives
        // three blanks.
        QCOMPARE(page.string(), QStringLiteral(u"He is   \U0001F600b"));
        const std::optional<PdfAttributedText> attributed = page.attributedText();
        QVERIFY(attributed.has_value());
        QCOMPARE(attributed->length, page.string().size());
        // A run is start, length and font, in UTF-16 units. The blanks at 2 and at 5 to 7 belong
        // to no run, and the last run is 3 long because the emoji takes two units.
        QCOMPARE(attributed->fontRuns, (std::vector<PdfFontRun>{{0, 2, QStringLiteral("F")},
                                                                {3, 2, QStringLiteral("F-Bold")},
                                                                {8, 3, QStringLiteral("Emoji")}}));
        // Both units of the surrogate pair have its glyph's box.
        QCOMPARE(page.characterBounds(8), (PdfRect{165.6, 700, 7.2, 12}));
        QCOMPARE(page.characterBounds(9), (PdfRect{165.6, 700, 7.2, 12}));
        // The third unit of the word is its second glyph, so its box lies one glyph width along,
        // not two.
        QCOMPARE(page.characterBounds(10).x, 165.6 + 7.2);
    }

    void selections() {
        const PdfPageText page(
            {word(QStringLiteral("ab"), 108, 700), word(QStringLiteral("c"), 108, 680)}, kLetter);
        // The range runs from the first index up to, but not including, the second; the string has
        // four units, counting the line break. The union reaches from the bottom of the lower line
        // at 680 to the top of the upper one at 712, hence 32. The empty box of the break must not
        // pull it towards the origin.
        const std::optional<PdfRect> m_union = page.selectionBounds(0, 4);
        QVERIFY(m_union.has_value());
        QCOMPARE(m_union->x, 108.0);
        QCOMPARE(m_union->y, 680.0);
        QCOMPARE(m_union->width, 14.4);
        QCOMPARE(m_union->height, 32.0);
        // A range of just the line break is valid but covers nothing drawn, so it gives an empty
        // box. An empty range, or one past the end, gives no value at all.
        QCOMPARE(page.selectionBounds(2, 3), PdfRect{});
        QCOMPARE(page.selectionBounds(1, 1), std::nullopt);
        QCOMPARE(page.selectionBounds(0, 5), std::nullopt);
    }

    // A page answer reads back as it was written, each glyph's font included (a null font apart
    // from an empty one), whether the fonts repeat from glyph to glyph, change, or skip a word
    // that has none; a font said to repeat before any glyph had one is a broken answer.
    void pageAnswersReadBack_data() {
        QTest::addColumn<std::vector<PdfWord>>("words");
        const QString regular = QStringLiteral("QSZAAA+CourierPrime-Regular");
        const QString bold = QStringLiteral("QYZAAA+CourierPrime-Bold");
        PdfWord bare = word(QStringLiteral("no"), 300, 700);
        // The word keeps its two boxes but has no font list, which must come back empty and not as
        // two null fonts.
        bare.glyphFonts.clear();
        PdfWord mixed = word(QStringLiteral("abcd"), 108, 680, true, regular);
        // One word now holds a font, another font, a null one and an empty one, so the font
        // changes at each glyph.
        mixed.glyphFonts[1] = bold;
        mixed.glyphFonts[2] = QString();
        mixed.glyphFonts[3] = QStringLiteral("");
        QTest::newRow("one font") << std::vector<PdfWord>{
            word(QStringLiteral("INT."), 108, 700, true, regular),
            word(QStringLiteral("DAY"), 144, 700, false, regular)};
        QTest::newRow("fonts change")
            << std::vector<PdfWord>{word(QStringLiteral("He"), 108, 700, true, bold), mixed,
                                    word(QStringLiteral("it"), 108, 660, true, QStringLiteral(""))};
        QTest::newRow("a word without fonts between")
            << std::vector<PdfWord>{word(QStringLiteral("a"), 108, 700, true, regular), bare,
                                    word(QStringLiteral("b"), 108, 680, true, regular)};
        QTest::newRow("null fonts") << std::vector<PdfWord>{
            word(QStringLiteral("x"), 108, 700), word(QStringLiteral("y"), 108, 680, true, bold),
            word(QStringLiteral("z"), 108, 660)};
        QTest::newRow("no words") << std::vector<PdfWord>{};
    }

    void pageAnswersReadBack() {
        QFETCH(std::vector<PdfWord>, words);
        const PdfPageWords page{kLetter, words};
        // The result is two optionals deep: the outer one is empty for bytes that cannot be read,
        // the inner one for a page that was absent when written.
        const auto decoded = pdftext::decodePage(pdftext::encodePage(page));
        QVERIFY(decoded && *decoded);
        QCOMPARE((*decoded)->mediaBox, kLetter);
        // QCOMPARE leaves the test on a mismatch, so the loop below can index both lists up to the
        // same size.
        QCOMPARE((*decoded)->words.size(), words.size());
        for (std::size_t w = 0; w < words.size(); ++w) {
            const PdfWord& read = (*decoded)->words[w];
            QCOMPARE(read.text, words[w].text);
            QCOMPARE(read.spaceAfter, words[w].spaceAfter);
            QCOMPARE(read.glyphBoxes, words[w].glyphBoxes);
            QCOMPARE(read.glyphFonts, words[w].glyphFonts);
            for (std::size_t g = 0; g < read.glyphFonts.size(); ++g) {
                // QString compares a null string equal to an empty one, so comparing the lists
                // above cannot tell them apart.
                QCOMPARE(read.glyphFonts[g].isNull(), words[w].glyphFonts[g].isNull());
            }
        }
        const auto absent = pdftext::decodePage(pdftext::encodePage(std::nullopt));
        QVERIFY(absent && !*absent);
    }

    void repeatedFontBeforeAnyFontIsBroken() {
        // A page of one word of one glyph, its font as `font` writes it.
        const auto answer = [](const std::function<void(QDataStream&)>& font) {
            QByteArray payload;
            QDataStream out(&payload, QIODevice::WriteOnly);
            // QDataStream writes as many bytes as the type has, so the casts matter. After the two
            // leading values come the media box, word count, text, space flag, box count, one box
            // and font count, in the order decodePage reads them.
            out << qint32(0x50445031) << true << 0.0 << 0.0 << 612.0 << 792.0 << quint32(1)
                << QStringLiteral("a") << true << quint32(1) << 0.0 << 0.0 << 7.2 << 12.0
                << quint32(1);
            font(out);
            return payload;
        };
        // No earlier glyph has a font, so there is nothing to repeat and the whole answer is
        // refused.
        QVERIFY(!pdftext::decodePage(answer([](QDataStream& out) { out << quint32(0xfffffffe); })));
        // The same bytes with a font written out do decode, which shows that the refusal came from
        // the font and not from the rest of the payload.
        const auto written =
            pdftext::decodePage(answer([](QDataStream& out) { out << QStringLiteral("F"); }));
        QVERIFY(written && *written);
        QCOMPARE((*written)->words.at(0).glyphFonts, std::vector<QString>{QStringLiteral("F")});
    }

    // Text drawn at known places reads back at those places, in points from the bottom left.
    void pdfCoordinates() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("place.pdf"));
        {
            // At the end of this block the painter is destroyed before the writer, which completes
            // the file before it is opened below.
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QPageSize::Letter));
            // With no margins and 72 dots to the inch, painter coordinates are points from the top
            // left corner of the sheet.
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setResolution(72);
            QPainter painter(&writer);
            painter.setFont(ScreenplayFonts::font(FontFace::regular, 12));
            // The painter measures down from the top, the page up from the bottom, so a baseline
            // at 100 is expected at 792 - 100 = 692.
            painter.drawText(QPointF(108, 100), QStringLiteral("HELLO"));
            painter.setFont(ScreenplayFonts::font(FontFace::bold, 12));
            painter.drawText(QPointF(300, 700), QStringLiteral("BOLD"));
        }
        const std::unique_ptr<PdfDocumentSource> document = PdfDocumentText::open(path);
        QVERIFY(document);
        QCOMPARE(document->pageCount(), 1);
        const std::unique_ptr<PdfPageSource> page = document->page(0);
        QVERIFY(page);
        QCOMPARE(page->mediaBox().width, 612.0);
        QCOMPARE(page->mediaBox().height, 792.0);
        // Pages count from 0, so 1 is past the end of this document and gives null.
        QVERIFY(!document->page(1));
        const std::vector<Token> tokens = PDFImporter::extractTokens(*page, false, true);
        QCOMPARE(tokens.size(), std::size_t(2));
        QCOMPARE(tokens[0].text, QStringLiteral("HELLO"));
        QVERIFY(std::abs(tokens[0].x - 108) < 0.5);
        QVERIFY(std::abs(tokens[0].width - 5 * 7.2) < 0.5);
        // The bottom of the glyph boxes lies a little below the baseline, 692 points up.
        QVERIFY(tokens[0].y < 692 && tokens[0].y > 686);
        QVERIFY(tokens[0].height > 10 && tokens[0].height < 20);
        QVERIFY(!tokens[0].fullyStyledText);
        // The bold word carries its text wrapped in stars, while the regular one has no styled
        // text.
        QCOMPARE(tokens[1].fullyStyledText, std::optional<QString>(QStringLiteral("**BOLD**")));
        // The baseline drawn at 700 lies 92 points up, with the same window of six points below
        // it.
        QVERIFY(tokens[1].y < 92 && tokens[1].y > 86);
    }
};

VIVEVOD_REGISTER_TEST(PdfPageTextTest);

#include "PdfPageTextTest.moc"
