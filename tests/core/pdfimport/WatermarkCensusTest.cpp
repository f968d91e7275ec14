/*
 * Checks PDFImporterV2::removeWatermarks, which looks for the same large text repeated across the
 * pages of a document. document() builds pages with a tall stamp on some of them and one copy in
 * body type, and stampsLeft() counts the copies that survive. The table probes the limits on page
 * count, share of stamped pages, height and text length.
 */
#include "FakePdf.h"
#include "pdfimport/PDFImporter.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using pdftest::pageOf;
using pdftest::token;

class WatermarkCensusTest : public QObject {
    Q_OBJECT

    // `pages` pages of body text (12 points high); the stamp `stamp` at `height` points on the
    // first `stamped` of them, and once in body type on the first page.
    static std::vector<PageTokens> document(int pages, int stamped, const QString& stamp,
                                            double height) {
        std::vector<PageTokens> out;
        for (int p = 1; p <= pages; ++p) {
            std::vector<Token> tokens;
            for (int line = 0; line < 5; ++line) {
                tokens.push_back(
                    token(QStringLiteral("Body text %1").arg(line), 108, 700 - 12 * line));
            }
            if (p <= stamped) {
                tokens.push_back(token(stamp, 150, 400, height));
            }
            // This extra copy has the height of body text. It must survive even when the tall
            // copies are removed, which is why the table never expects fewer than one.
            if (p == 1) {
                tokens.push_back(token(stamp, 252, 300));
            }
            out.push_back(pageOf(p, tokens));
        }
        return out;
    }

    static int stampsLeft(const std::vector<PageTokens>& pages, const QString& stamp) {
        int count = 0;
        for (const PageTokens& page : pages) {
            for (const Token& t : page.tokens) {
                count += t.text == stamp ? 1 : 0;
            }
        }
        return count;
    }

  private slots:
    void census_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("stamped");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<int>("left");  // stamps left, the body-sized one included

        const QString stamp = QStringLiteral("DRAFT");
        // Nothing is removed from two pages although both are stamped: two tall copies and the one
        // in body type remain.
        QTest::newRow("two pages never") << 2 << 2 << 100.0 << stamp << 3;
        QTest::newRow("4 pages, 3 stamped") << 4 << 3 << 100.0 << stamp << 1;
        // Half of the pages is enough at 5 of 10, but not at 2 of 4, so two stamped pages are too
        // few whatever their share.
        QTest::newRow("4 pages, 2 stamped") << 4 << 2 << 100.0 << stamp << 3;
        QTest::newRow("10 pages, 5 stamped") << 10 << 5 << 100.0 << stamp << 1;
        // 5 of 11 is just under half, so all six copies stay. 6 of 11 is over it.
        QTest::newRow("11 pages, 5 stamped") << 11 << 5 << 100.0 << stamp << 6;
        QTest::newRow("11 pages, 6 stamped") << 11 << 6 << 100.0 << stamp << 1;
        // The mean height (the body-sized occurrence included) must reach 2.5 x the median.
        QTest::newRow("not large enough") << 4 << 3 << 30.0 << stamp << 4;
        QTest::newRow("longer than 60 characters") << 4 << 4 << 100.0 << QString(61, u'X') << 5;
    }

    void census() {
        QFETCH(int, pages);
        QFETCH(int, stamped);
        QFETCH(double, height);
        QFETCH(QString, stamp);
        QFETCH(int, left);
        const std::vector<PageTokens> result =
            PDFImporterV2::removeWatermarks(document(pages, stamped, stamp, height));
        QCOMPARE(stampsLeft(result, stamp), left);
        // Only tokens are taken out. The pages themselves must remain, so that their number still
        // matches the document.
        QCOMPARE(result.size(), std::size_t(pages));
    }
};

VIVEVOD_REGISTER_TEST(WatermarkCensusTest);

#include "WatermarkCensusTest.moc"
