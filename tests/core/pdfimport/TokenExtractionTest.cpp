/*
 * Checks how PDFImporter::extractTokens turns the characters of a page and their boxes into text
 * tokens. Each test builds a FakePage from text, boxes and sometimes font names, runs the
 * extraction and compares text, geometry or token count. The cases cover where a line is cut, what
 * is dropped (watermark lettering, overprinted copies, blank lines), how a box is estimated when
 * none can be measured, and how fonts become emphasis markup. The boxes must match the text one
 * for one, blanks included.
 */
#include "FakePdf.h"
#include "pdfimport/PDFImporter.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using pdftest::FakePage;

namespace {

QStringList texts(const std::vector<Token>& tokens) {
    QStringList out;
    for (const Token& t : tokens) {
        out << t.text;
    }
    return out;
}

// One text line: `left` from x 108, `blanks` blanks, then `right` from `rightX`, the blanks
// sharing the gap between them.
FakePage& twoParts(FakePage& page, const QString& left, int blanks, const QString& right,
                   double rightX) {
    // One box per UTF-16 unit, in the order of the string passed to characters() below: left part,
    // blanks, right part.
    std::vector<PdfRect> boxes;
    for (qsizetype i = 0; i < left.size(); ++i) {
        boxes.push_back({108 + double(i) * 7.2, 700, 7.2, 12});
    }
    const double leftEnd = 108 + double(left.size()) * 7.2;
    for (int b = 0; b < blanks; ++b) {
        // Dividing the gap by the number of blanks makes them fill it exactly, however wide it is.
        // With no blanks the loop doesn't run, so there is no division by zero.
        const double share = (rightX - leftEnd) / blanks;
        boxes.push_back({leftEnd + b * share, 700, share, 12});
    }
    for (qsizetype i = 0; i < right.size(); ++i) {
        boxes.push_back({rightX + double(i) * 7.2, 700, 7.2, 12});
    }
    page.characters(left + QString(blanks, u' ') + right, boxes);
    return page.newLine();
}

}  // namespace

class TokenExtractionTest : public QObject {
    Q_OBJECT

  private slots:
    void cuts_data() {
        QTest::addColumn<int>("blanks");
        QTest::addColumn<double>("rightX");
        QTest::addColumn<bool>("columnAware");
        QTest::addColumn<QStringList>("tokens");

        const QString heading = QStringLiteral("INT. HOUSE - DAY");
        // The heading has 16 characters of 7.2 points, so it ends at 108 + 115.2 = 223.2. The rows
        // add the width of the gap to this.
        const double end = 108 + 16 * 7.2;
        const QStringList two = {heading, QStringLiteral("12")};
        // When the line isn't cut, its two blanks stay in the text as they are. This value
        // therefore fits only the rows with two blanks.
        const QStringList one = {heading + QStringLiteral("  12")};
        // 21.6 is three blanks of normal width, so the number of blanks alone causes this cut. The
        // + binds tighter than <<, so the sum is streamed as one value.
        QTest::newRow("three blanks") << 3 << end + 21.6 << true << two;
        // 14.4 is two blanks of normal width: too few blanks and too narrow a gap to cut, even
        // when column aware.
        QTest::newRow("two blanks, narrow gap") << 2 << end + 14.4 << true << one;
        // Two blanks stretched over 40 points are cut, but only in column-aware mode. The next row
        // repeats the same geometry without it and expects one token.
        QTest::newRow("two blanks, wide gap") << 2 << end + 40 << true << two;
        QTest::newRow("two blanks, wide gap, not column aware") << 2 << end + 40 << false << one;
        QTest::newRow("three blanks, not column aware") << 3 << end + 300 << false << two;
    }

    void cuts() {
        QFETCH(int, blanks);
        QFETCH(double, rightX);
        QFETCH(bool, columnAware);
        QFETCH(QStringList, tokens);
        FakePage page;
        twoParts(page, QStringLiteral("INT. HOUSE - DAY"), blanks, QStringLiteral("12"), rightX);
        QCOMPARE(texts(PDFImporter::extractTokens(page, columnAware, true)), tokens);
    }

    // A line whose second half sits on another baseline is cut even without blanks.
    void baselineJump() {
        FakePage page;
        std::vector<PdfRect> boxes;
        for (int i = 0; i < 6; ++i) {
            // The first three characters sit on y 700 and the last three on 650, while x runs on
            // evenly. Only the change of baseline can cause the cut, as column awareness is off.
            boxes.push_back({100 + i * 7.2, i < 3 ? 700.0 : 650.0, 7.2, 12});
        }
        page.characters(QStringLiteral("abcdef"), boxes).newLine();
        const std::vector<Token> tokens = PDFImporter::extractTokens(page, false, true);
        QCOMPARE(texts(tokens), (QStringList{QStringLiteral("abc"), QStringLiteral("def")}));
        QCOMPARE(tokens[1].y, 650.0);
        // The second token takes its position from its own first character: 100 + 21.6 = 121.6.
        QCOMPARE(tokens[1].x, 100 + 3 * 7.2);
    }

    void geometry() {
        FakePage page;
        page.line(QStringLiteral("  Hello there  "), 100, 500, 7.2, 12);
        const std::vector<Token> tokens = PDFImporter::extractTokens(page, true, true);
        // QCOMPARE returns from the test when it fails, so front() is reached only if there is a
        // token.
        QCOMPARE(tokens.size(), std::size_t(1));
        const Token& t = tokens.front();
        QCOMPARE(t.text, QStringLiteral("Hello there"));
        // The two leading blanks are trimmed from the box as well as from the text: x moves from
        // 100 to 114.4, and the width counts the 11 characters that remain, 79.2 points.
        QCOMPARE(t.x, 100 + 2 * 7.2);
        QCOMPARE(t.y, 500.0);
        QCOMPARE(t.width, 11 * 7.2);
        QCOMPARE(t.height, 12.0);
        QCOMPARE(t.line, 0);
        QVERIFY(!t.dualGroup && !t.dualSide);
    }

    void giantLettering_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("kept");

        // The watermark height of a 792-point page is 158.4.
        QTest::newRow("300 points") << 10 << 300.0 << false;
        // Below the watermark height, so large type such as this is kept. Height is the only
        // difference from the row before.
        QTest::newRow("150 points") << 10 << 150.0 << true;
        // Very tall text is dropped only up to 80 characters. One more and it is kept at the same
        // height, so length and height have to be judged together.
        QTest::newRow("81 positions") << 81 << 300.0 << true;
        QTest::newRow("80 positions") << 80 << 300.0 << false;
    }

    void giantLettering() {
        QFETCH(int, length);
        QFETCH(double, height);
        QFETCH(bool, kept);
        FakePage page;
        page.line(QString(length, u'W'), 10, 300, 5, height);
        QCOMPARE(PDFImporter::extractTokens(page, true, true).size(), std::size_t(kept ? 1 : 0));
    }

    void overprintedDuplicates_data() {
        QTest::addColumn<double>("secondX");
        QTest::addColumn<int>("count");

        QTest::newRow("same place") << 100.0 << 1;
        // Positions are compared after rounding to half points: 100.2 rounds to 100.0 and merges
        // with the first copy, while 100.3 rounds to 100.5 and counts as separate text.
        QTest::newRow("same half-point bucket") << 100.2 << 1;
        QTest::newRow("next bucket") << 100.3 << 2;
    }

    void overprintedDuplicates() {
        QFETCH(double, secondX);
        QFETCH(int, count);
        FakePage page;
        page.line(QStringLiteral("SAME"), 100, 600).line(QStringLiteral("SAME"), secondX, 600);
        QCOMPARE(PDFImporter::extractTokens(page, false, true).size(), std::size_t(count));
    }

    // Fragments without measurable characters get an estimated box.
    void degenerateBounds() {
        FakePage page;
        page.newLine().newLine().newLine();
        // Seven boxes without size, one for each of the four blanks and three letters.
        page.characters(QStringLiteral("    abc"), std::vector<PdfRect>(7));
        page.newLine().characters(QStringLiteral("de"), std::vector<PdfRect>(2));
        const std::vector<Token> tokens = PDFImporter::extractTokens(page, false, true);
        QCOMPARE(tokens.size(), std::size_t(2));
        QCOMPARE(tokens[0].x, 100.8);
        QCOMPARE(tokens[0].y, 678.0);
        QCOMPARE(tokens[0].width, 3 * 7.2);
        QCOMPARE(tokens[0].height, 12.0);
        QCOMPARE(tokens[0].line, 3);
        // The next line: one line lower, at the left margin found so far.
        QCOMPARE(tokens[1].x, 100.8);
        // 678 - 14. This last line has no line break after it and must still give a token.
        QCOMPARE(tokens[1].y, 664.0);
    }

    void blankLinesGiveNothing() {
        FakePage page;
        // A tab counts as blank too. A line that is empty after trimming gives no token, even
        // though its characters have real boxes.
        page.newLine().line(QStringLiteral(" \t  "), 100, 700).newLine();
        QVERIFY(PDFImporter::extractTokens(page, true, true).empty());
        FakePage empty;
        QVERIFY(PDFImporter::extractTokens(empty, true, true).empty());
    }

    void emphasisFromFonts() {
        const QString bold = QStringLiteral("CourierPrime-Bold");
        const QString regular = QStringLiteral("CourierPrime");
        FakePage page;
        page.line(QStringLiteral("INT. HOUSE"), 108, 700, 7.2, 12, bold);
        // This line is made of three runs in different fonts, with no line break until newLine()
        // below, so the extraction must gather them into one token.
        page.characters(QStringLiteral("He "),
                        {{108, 676, 7.2, 12}, {115.2, 676, 7.2, 12}, {122.4, 676, 7.2, 12}},
                        regular);
        page.characters(QStringLiteral("is"), {{129.6, 676, 7.2, 12}, {136.8, 676, 7.2, 12}}, bold);
        page.characters(QStringLiteral(" *here*"),
                        std::vector<PdfRect>(7, PdfRect{144, 676, 7.2, 12}), regular);
        page.newLine();
        const std::vector<Token> tokens = PDFImporter::extractTokens(page, false, true);
        QCOMPARE(tokens.size(), std::size_t(2));
        // A token that is bold throughout reports its markup in fullyStyledText and leaves
        // styledText empty. The mixed line below does the reverse, so the two are never both set
        // here.
        QCOMPARE(tokens[0].fullyStyledText,
                 std::optional<QString>(QStringLiteral("**INT. HOUSE**")));
        QVERIFY(!tokens[0].styledText);
        // Asterisks that belong to the text are escaped in the markup so that they don't read as
        // emphasis. The plain text two checks on keeps them unescaped.
        QCOMPARE(tokens[1].styledText,
                 std::optional<QString>(QStringLiteral("He **is** \\*here\\*")));
        QVERIFY(!tokens[1].fullyStyledText);
        QCOMPARE(tokens[1].text, QStringLiteral("He is *here*"));
    }

    void misdecodedPunctuationIsRepaired() {
        FakePage page;
        // The UTF-8 bytes E2 80 99 of a right single quote, read as Windows-1252, give these three
        // characters. The repair shortens the text from seven units to five, although the page had
        // a box for each of the seven.
        page.line(QStringLiteral(u"don\u00E2\u20AC\u2122t"), 108, 700);
        QCOMPARE(texts(PDFImporter::extractTokens(page, true, true)),
                 QStringList{QStringLiteral(u"don\u2019t")});
    }
};

VIVEVOD_REGISTER_TEST(TokenExtractionTest);

#include "TokenExtractionTest.moc"
