/*
 * Checks the figures PDFImporter derives from token positions and text: line pitches, row and gap
 * tolerances, the key that makes running headers comparable, and index orders. Tokens are built by
 * hand with given coordinates, y growing upwards, so each expected value can be worked out from
 * its row.
 */
#include "FakePdf.h"
#include "pdfimport/PDFImporter.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using pdftest::pageOf;
using pdftest::token;

// Lets a vector of doubles be a table column, since addColumn and QFETCH look up the cell type in
// Qt's meta-type system.
Q_DECLARE_METATYPE(std::vector<double>)

class LayoutStatisticsTest : public QObject {
    Q_OBJECT

  private slots:
    void blockLinePitch_data() {
        QTest::addColumn<std::vector<double>>("ys");
        QTest::addColumn<double>("pitch");  // 0: none

        QTest::newRow("repeated gap wins") << std::vector<double>{700, 688, 676, 640} << 12.0;
        // Both gaps are 5, so the result is raised to the lower limit.
        QTest::newRow("at least 6") << std::vector<double>{700, 695, 690} << 6.0;
        QTest::newRow("two values") << std::vector<double>{700, 680} << 0.0;
        // The gaps 14 and 36 occur once each, and the tie goes to the smaller.
        QTest::newRow("smallest single gap") << std::vector<double>{700, 686, 650} << 14.0;
        QTest::newRow("half-point buckets") << std::vector<double>{700, 687.9, 675.8} << 12.0;
        QTest::newRow("no descent") << std::vector<double>{600, 650, 700} << 0.0;
    }

    void blockLinePitch() {
        QFETCH(std::vector<double>, ys);
        QFETCH(double, pitch);
        // An absent pitch becomes 0, which is how the table writes it.
        QCOMPARE(PDFImporter::blockLinePitch(ys).value_or(0), pitch);
    }

    void orderingContext_data() {
        QTest::addColumn<std::vector<double>>("heights");
        QTest::addColumn<double>("characterWidth");  // of every token; 0: no width
        QTest::addColumn<double>("rowTolerance");
        QTest::addColumn<double>("gapThreshold");

        QTest::newRow("no heights, no widths") << std::vector<double>{0, 0} << 0.0 << 4.5 << 10.8;
        // Half the median height of 12 gives 6.0; one and a half character widths of 7.2 give
        // 10.8.
        QTest::newRow("courier") << std::vector<double>{12, 12, 14} << 7.2 << 6.0 << 10.8;
        // Half of 4 would be 2, so the 3.0 is a lower limit.
        QTest::newRow("small type") << std::vector<double>{4, 4} << 8.0 << 3.0 << 12.0;
        // The upper median of an even count.
        QTest::newRow("even count") << std::vector<double>{10, 12, 14, 16} << 6.0 << 7.0 << 10.0;
    }

    void orderingContext() {
        QFETCH(std::vector<double>, heights);
        QFETCH(double, characterWidth);
        QFETCH(double, rowTolerance);
        QFETCH(double, gapThreshold);
        std::vector<Token> tokens;
        for (const double height : heights) {
            Token t = token(QStringLiteral("WORD"), 100, 500, height);
            // WORD has four characters, so this width gives each one the column's value in place
            // of the 7.2 that token() assumes.
            t.width = 4 * characterWidth;
            tokens.push_back(t);
        }
        const OrderingContext context = PDFImporter::orderingContext(tokens);
        QCOMPARE(context.rowTolerance, rowTolerance);
        QCOMPARE(context.gapThreshold, gapThreshold);
        QCOMPARE(context.dualAssignments.size(), tokens.size());
    }

    void documentLinePitch_data() {
        QTest::addColumn<std::vector<double>>("ys");
        QTest::addColumn<double>("pitch");

        // Double-spaced 12-point lines: gaps of 12 and 24 equally often; the smaller wins.
        QTest::newRow("double spaced") << std::vector<double>{700, 688, 664, 652, 628} << 12.0;
        // The gap of 7 occurs three times and is still not taken; 14.0 is the fallback, as in the
        // two rows below.
        QTest::newRow("seven points") << std::vector<double>{700, 693, 686, 679} << 14.0;
        QTest::newRow("gaps out of range") << std::vector<double>{700, 695, 625} << 14.0;
        QTest::newRow("one token") << std::vector<double>{700} << 14.0;
    }

    void documentLinePitch() {
        QFETCH(std::vector<double>, ys);
        QFETCH(double, pitch);
        std::vector<Token> tokens;
        for (const double y : ys) {
            tokens.push_back(token(QStringLiteral("x"), 100, y));
        }
        QCOMPARE(PDFImporter::documentLinePitch({pageOf(1, tokens)}), pitch);
    }

    void furnitureKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");

        QTest::newRow("page of") << QStringLiteral("Page 12 of 30") << QStringLiteral("page of");
        QTest::newRow("upper case") << QStringLiteral("PAGE 3 OF 30") << QStringLiteral("page of");
        QTest::newRow("bracketed count")
            << QStringLiteral("CONT'D (2)") << QStringLiteral("cont'd ()");
        QTest::newRow("only numbers") << QStringLiteral(" 12  3 ") << QString();
        // Digits go, letters become lower case and the run of blanks shrinks to one, which leaves
        // the full stop behind a blank.
        QTest::newRow("title and number")
            << QStringLiteral("THE LAST LIGHT   47.") << QStringLiteral("the last light .");
    }

    void furnitureKey() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(PDFImporter::furnitureKey(text), key);
    }

    void indexOrders() {
        OrderingContext context;
        context.tokens = {
            token(QStringLiteral("a"), 300, 700), token(QStringLiteral("b"), 100, 700),
            token(QStringLiteral("c"), 100, 720), token(QStringLiteral("d"), 100, 700)};
        // Token 2 is highest; the other three share a y and keep the order they were passed in.
        QCOMPARE(PDFImporter::indicesByDescendingY({0, 1, 2, 3}, context),
                 (std::vector<int>{2, 0, 1, 3}));
        QCOMPARE(PDFImporter::indicesByX({3, 0, 1, 2}, context), (std::vector<int>{3, 1, 2, 0}));
        // Tokens 1, 2 and 3 share x 100. Here the index breaks the tie, while indicesByX above
        // keeps the passed order and so starts with 3.
        QCOMPARE(PDFImporter::indicesByXThenIndex({3, 0, 1, 2}, context),
                 (std::vector<int>{1, 2, 3, 0}));
    }
};

VIVEVOD_REGISTER_TEST(LayoutStatisticsTest);

#include "LayoutStatisticsTest.moc"
