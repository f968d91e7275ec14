/*
 * Checks the order in which the tokens of a page are read, and when two columns count as dual
 * dialogue. Tokens are built from text and position, passed to orderTokens, and flattened by
 * describe into strings that show both the order and the dual marks. Most cases vary the one
 * layout from sideBySide, changing its words or its rows, so they depend on the positions of the
 * entries in that vector. The last cases look at the split at vertical gaps directly and at the
 * ordering of crowded pages.
 */
#include "FakePdf.h"
#include "pdfimport/PDFImporter.h"
#include "pdfimport/ReadingOrder.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using pdftest::token;

namespace {

// Each token as "text" or "text[group side]".
QStringList describe(const std::vector<Token>& tokens) {
    QStringList out;
    for (const Token& t : tokens) {
        QString line = t.text;
        // This tests whether a group is present, not its number, so the first group, number 0, is
        // still printed as "[0 L]" or "[0 R]".
        if (t.dualGroup) {
            line +=
                QStringLiteral("[%1 %2]")
                    .arg(*t.dualGroup)
                    .arg(t.dualSide == DualSide::left ? QStringLiteral("L") : QStringLiteral("R"));
        }
        out << line;
    }
    return out;
}

// Two columns over the rows 700, 688 and 676, the left from x 108 and the right from x 324, listed
// out of order so that no test passes by keeping the input order. Tests below rely on the indices:
// the cues are entries 1 and 3, and the first and last entries make up the bottom row.
std::vector<Token> sideBySide() {
    return {
        token(QStringLiteral("like the sea"), 324, 676),
        token(QStringLiteral("MARY"), 396, 700),
        token(QStringLiteral("I know it"), 108, 688),
        token(QStringLiteral("JOHN"), 180, 700),
        token(QStringLiteral("You said"), 324, 688),
        token(QStringLiteral("by heart."), 108, 676),
    };
}

}  // namespace

class ReadingOrderTest : public QObject {
    Q_OBJECT

  private slots:
    void oneTokenUnchanged() {
        const std::vector<Token> tokens = {token(QStringLiteral("JOHN"), 180, 700)};
        QCOMPARE(PDFImporter::orderTokens(tokens), tokens);
    }

    void singleColumnRowByRow() {
        // "12" is at the far right but shares y 700 with "first", so it is read straight after it.
        // Rows go from the largest y to the smallest, and left to right within a row.
        const std::vector<Token> tokens = {
            token(QStringLiteral("second"), 108, 688), token(QStringLiteral("12"), 560, 700),
            token(QStringLiteral("first"), 108, 700), token(QStringLiteral("third"), 108, 640)};
        QCOMPARE(describe(PDFImporter::orderTokens(tokens)),
                 (QStringList{QStringLiteral("first"), QStringLiteral("12"),
                              QStringLiteral("second"), QStringLiteral("third")}));
    }

    // Two speeches side by side: the left column first, then the right one, as one group.
    void dualDialogue() {
        QCOMPARE(
            describe(PDFImporter::orderTokens(sideBySide())),
            (QStringList{QStringLiteral("JOHN[0 L]"), QStringLiteral("I know it[0 L]"),
                         QStringLiteral("by heart.[0 L]"), QStringLiteral("MARY[0 R]"),
                         QStringLiteral("You said[0 R]"), QStringLiteral("like the sea[0 R]")}));
    }

    // Two columns of prose are not dialogue: read row by row across both.
    void proseColumnsStayRows() {
        std::vector<Token> tokens = sideBySide();
        // Only the two cues change, to mixed case; every position stays. The words at the head of
        // the columns therefore decide, not the gutter.
        tokens[1].text = QStringLiteral("Then she");
        tokens[3].text = QStringLiteral("Once he");
        QCOMPARE(describe(PDFImporter::orderTokens(tokens)),
                 (QStringList{QStringLiteral("Once he"), QStringLiteral("Then she"),
                              QStringLiteral("I know it"), QStringLiteral("You said"),
                              QStringLiteral("by heart."), QStringLiteral("like the sea")}));
    }

    // Scene numbers in the right margin of several headings give a gutter, but no cut.
    void marginNumbersAreNotAColumn() {
        const std::vector<Token> tokens = {token(QStringLiteral("INT. HOUSE - DAY"), 108, 700),
                                           token(QStringLiteral("12"), 560, 700),
                                           token(QStringLiteral("EXT. ROAD"), 108, 688),
                                           token(QStringLiteral("13"), 560, 688)};
        const std::vector<Token> ordered = PDFImporter::orderTokens(tokens);
        // No token carries a mark such as "[0 L]", so the numbers stay in their own rows and no
        // dual group is made.
        QCOMPARE(describe(ordered),
                 (QStringList{QStringLiteral("INT. HOUSE - DAY"), QStringLiteral("12"),
                              QStringLiteral("EXT. ROAD"), QStringLiteral("13")}));
    }

    // A row that crosses the gutter is allowed once in a block of more than three rows.
    void crossedRows_data() {
        QTest::addColumn<bool>("fourRows");
        QTest::addColumn<bool>("split");
        QTest::newRow("four rows") << true << true;
        QTest::newRow("three rows") << false << false;
    }

    void crossedRows() {
        QFETCH(bool, fourRows);
        QFETCH(bool, split);
        std::vector<Token> tokens = sideBySide();
        // Removing the first and last entries takes away the whole row at 676. The crossing line
        // then goes in at 676 as the third row, or at 664 as the fourth when nothing was removed,
        // so it is the bottom row in both cases.
        if (!fourRows) {
            tokens.erase(tokens.begin());
            tokens.pop_back();
        }
        tokens.push_back(
            token(QStringLiteral("a line across the whole page"), 150, fourRows ? 664 : 676));
        const std::vector<Token> ordered = PDFImporter::orderTokens(tokens);
        QCOMPARE(ordered.front().dualGroup.has_value(), split);
    }

    void splitAtVerticalGaps() {
        OrderingContext context = PDFImporter::orderingContext(
            {token(QStringLiteral("a"), 108, 700), token(QStringLiteral("b"), 108, 688),
             token(QStringLiteral("c"), 108, 664), token(QStringLiteral("d"), 108, 650)});
        // Gaps of 12, 24 and 14: only the 24-point gap is wider than 1.5 x 12.
        const auto blocks = ReadingOrder::splitAtVerticalGaps({0, 1, 2, 3}, 12, context);
        QVERIFY(blocks.has_value());
        QCOMPARE(*blocks, (std::vector<std::vector<int>>{{0, 1}, {2, 3}}));
        // The only gap here is 12, so nothing is split, and the answer is no value rather than a
        // single block.
        QVERIFY(!ReadingOrder::splitAtVerticalGaps({0, 1}, 12, context));
    }

    // However the tokens of a dense page lie, the ordering ends and keeps every token.
    void densePage_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("perRow");
        QTest::newRow("scattered") << 3000 << 1;
        QTest::newRow("many short rows") << 100 << 30;
        QTest::newRow("few long rows") << 20 << 300;
    }

    void densePage() {
        QFETCH(int, rows);
        QFETCH(int, perRow);
        std::vector<Token> tokens;
        // A fixed seed gives the same page on every run, so a failure can be repeated.
        quint32 state = 7;
        const auto next = [&](quint32 bound) {
            // The unsigned product wraps modulo 2^32 by definition. The shift drops the lowest
            // bits, which repeat after few steps in a generator of this kind.
            state = state * 1664525u + 1013904223u;
            return double((state >> 8) % bound);
        };
        for (int r = 0; r < rows; ++r) {
            // Scattered tokens each get a y of their own from 0 to 699.99. Otherwise the rows are
            // evenly spaced from 760 down: 100 rows lie 7 apart, 20 rows 35 apart.
            const double y = perRow == 1 ? next(70000) / 100 : 760 - r * 700.0 / rows;
            for (int i = 0; i < perRow; ++i) {
                // The capitals "JO" go to every third token of a row, and to each scattered token,
                // since i is then always 0. This mixes capitals into the columns.
                tokens.push_back(token(i % 3 ? QStringLiteral("w") : QStringLiteral("JO"),
                                       next(60000) / 100, y));
            }
        }
        const std::vector<Token> ordered = PDFImporter::orderTokens(tokens);
        QCOMPARE(ordered.size(), tokens.size());
    }
};

VIVEVOD_REGISTER_TEST(ReadingOrderTest);

#include "ReadingOrderTest.moc"
