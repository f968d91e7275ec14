/*
 * Checks how PDFImporter recognises a title page and turns its positioned tokens into a map of
 * metadata fields. The tables pass short texts through lines(), which stacks them as tokens down a
 * page, and some rows then move single tokens to test distance or page position. describe()
 * flattens the resulting map into key=value strings, so one comparison covers both which fields
 * exist and what they hold. The last test reads two pages into one map, because the map carries
 * the fields found so far from call to call.
 */
#include "FakePdf.h"
#include "pdfimport/PDFImporter.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using pdftest::token;

namespace {

using Metadata = std::map<QString, QString>;

// Tokens at x 200, each `step` points below the one before, from y 600.
std::vector<Token> lines(const QStringList& texts, double step = 14) {
    std::vector<Token> tokens;
    double y = 600;
    for (const QString& text : texts) {
        tokens.push_back(token(text, 200, y));
        // y grows upward on a PDF page, so the next line down has the smaller y: with the default
        // step the tokens sit at 600, 586, 572 and so on.
        y -= step;
    }
    return tokens;
}

QStringList describe(const Metadata& metadata) {
    QStringList out;
    for (const auto& [key, value] : metadata) {
        out << key + u'=' + value;
    }
    return out;
}

}  // namespace

// Lets QTest::addColumn and QFETCH carry a token vector through QVariant. The macro specialises a
// Qt template, so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(std::vector<Token>)

class TitlePageTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before looksLikeTitlePage() and runs that test once per row. The values
    // of a row must follow the order and the exact types of the columns.
    void looksLikeTitlePage_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("titlePage");

        QStringList many;
        for (int i = 0; i < 26; ++i) {
            many << QStringLiteral("line");
        }
        // 45 characters is long enough to count as a long line. The rows below show that two such
        // lines are tolerated and three are not.
        const QString longLine(45, u'x');
        QTest::newRow("empty page") << QStringList{} << true;
        QTest::newRow("title and credit")
            << QStringList{QStringLiteral("THE LAST LIGHT"), QStringLiteral("Written by")} << true;
        QTest::newRow("26 lines") << many << false;
        // mid(1) drops one of the 26 lines, which leaves 25, the largest count still accepted.
        QTest::newRow("25 lines") << many.mid(1) << true;
        QTest::newRow("three long lines") << QStringList{longLine, longLine, longLine} << false;
        QTest::newRow("two long lines") << QStringList{longLine, longLine} << true;
        // One screenplay cue is enough to refuse a page, even when it has only two short lines.
        // The transition row checks the same for a cut.
        QTest::newRow("fade in") << QStringList{QStringLiteral("TITLE"), QStringLiteral("FADE IN:")}
                                 << false;
        QTest::newRow("transition")
            << QStringList{QStringLiteral("TITLE"), QStringLiteral("CUT TO:")} << false;
    }

    void looksLikeTitlePage() {
        QFETCH(QStringList, texts);
        QFETCH(bool, titlePage);
        QCOMPARE(PDFImporter::looksLikeTitlePage(lines(texts)), titlePage);
    }

    void readTitlePage_data() {
        QTest::addColumn<std::vector<Token>>("tokens");
        QTest::addColumn<QStringList>("metadata");

        // The credit is stored with its words capitalised, "Written by" becoming "Written By".
        // Authors on lines of their own are joined by a line break, and the date ends up in
        // draftDate although it follows the names at the same spacing.
        QTest::newRow("credit, authors, date")
            << lines({QStringLiteral("TITLE"), QStringLiteral("Written by"),
                      QStringLiteral("Jane Doe"), QStringLiteral("John Roe"),
                      QStringLiteral("2024-03-01")})
            << QStringList{QStringLiteral("author=Jane Doe\nJohn Roe"),
                           QStringLiteral("credit=Written By"),
                           QStringLiteral("draftDate=2024-03-01"), QStringLiteral("title=TITLE")};
        // The lines are evenly spaced at 12 points, so distance can't tell them apart. The
        // trailing "and" is what joins John Roe to the line before with a blank, while Ann Poe
        // starts a new author.
        QTest::newRow("continued author line")
            << lines({QStringLiteral("TITLE"), QStringLiteral("by"), QStringLiteral("Jane Doe and"),
                      QStringLiteral("John Roe"), QStringLiteral("Ann Poe")},
                     12)
            << QStringList{QStringLiteral("author=Jane Doe and John Roe\nAnn Poe"),
                           QStringLiteral("credit=By"), QStringLiteral("title=TITLE")};
        std::vector<Token> farAuthor =
            lines({QStringLiteral("TITLE"), QStringLiteral("WRITTEN BY"),
                   QStringLiteral("Jane Doe"), QStringLiteral("May 3, 2024")});
        // Widens the gap from 14 to 30 points: the author stays at 572 and the date moves from 558
        // to 542. The date must still be found when it is detached from the author block.
        farAuthor[3].y = farAuthor[2].y - 30;
        QTest::newRow("line far below the author")
            << farAuthor
            << QStringList{QStringLiteral("author=Jane Doe"), QStringLiteral("credit=Written By"),
                           QStringLiteral("draftDate=May 3, 2024"), QStringLiteral("title=TITLE")};
        std::vector<Token> dayFirst =
            lines({QStringLiteral("TITLE"), QStringLiteral("WRITTEN BY"),
                   QStringLiteral("Jane Doe"), QStringLiteral("13 December 2026")});
        dayFirst[3].y = dayFirst[2].y - 30;
        QTest::newRow("date with the day first")
            << dayFirst
            << QStringList{QStringLiteral("author=Jane Doe"), QStringLiteral("credit=Written By"),
                           QStringLiteral("draftDate=13 December 2026"),
                           QStringLiteral("title=TITLE")};
        // The two-line title row further down shows that a line right below the title can belong
        // to it. Here the draft wording must win, otherwise the title would come out as two lines.
        QTest::newRow("draft named in words, directly under the title")
            << lines({QStringLiteral("TITLE"), QStringLiteral("Revised Draft 2"),
                      QStringLiteral("Contact:"), QStringLiteral("jane@example.com")})
            << QStringList{QStringLiteral("contact=jane@example.com"),
                           QStringLiteral("draftDate=Revised Draft 2"),
                           QStringLiteral("title=TITLE")};
        // The first credit is kept. The second one closes the author list, so neither "Teleplay
        // by" nor the name under it may appear in the author field.
        QTest::newRow("credit ending in by")
            << lines({QStringLiteral("TITLE"), QStringLiteral("Screenplay by"),
                      QStringLiteral("Jane Doe"), QStringLiteral("Teleplay by"),
                      QStringLiteral("Ann Poe")})
            << QStringList{QStringLiteral("author=Jane Doe"),
                           QStringLiteral("credit=Screenplay By"), QStringLiteral("title=TITLE")};
        // The "Based on" line is only a label, and the line below it becomes the source with its
        // "by" intact. That "by" must not be taken for a credit, so no author or credit field is
        // expected.
        QTest::newRow("source and story")
            << lines({QStringLiteral("TITLE"), QStringLiteral("Based on the novel"),
                      QStringLiteral("by Jane Austen"), QStringLiteral("Story by"),
                      QStringLiteral("Ann Poe")})
            << QStringList{QStringLiteral("source=by Jane Austen"),
                           QStringLiteral("storyBy=Ann Poe"), QStringLiteral("title=TITLE")};
        // A title on two lines, the story credit on the label's own line, a copyright line.
        QTest::newRow("two-line title, story credit in line, copyright")
            << lines({QStringLiteral("THE LAST"), QStringLiteral("LIGHT"),
                      QStringLiteral("Written by"), QStringLiteral("Jane Doe"),
                      QStringLiteral("Story by John Roe"), QStringLiteral("\u00A9 2024 Jane Doe"),
                      QStringLiteral("2024-03-01")})
            << QStringList{QStringLiteral("author=Jane Doe"),
                           QStringLiteral("copyright=\u00A9 2024 Jane Doe"),
                           QStringLiteral("credit=Written By"),
                           QStringLiteral("draftDate=2024-03-01"),
                           QStringLiteral("storyBy=John Roe"),
                           QStringLiteral("title=THE LAST\nLIGHT")};
        // The label itself is not part of the value. The address is picked up at y 572, well above
        // the bottom of the page, so a labelled contact doesn't depend on position.
        QTest::newRow("contact label")
            << lines({QStringLiteral("TITLE"), QStringLiteral("Contact:"),
                      QStringLiteral("jane@example.com")})
            << QStringList{QStringLiteral("contact=jane@example.com"),
                           QStringLiteral("title=TITLE")};
        // Without a contact label: the bottom quarter, but for the title, dates and the date.
        std::vector<Token> corner = lines({QStringLiteral("TITLE"), QStringLiteral("Jane Doe"),
                                           QStringLiteral("1/2/2024"), QStringLiteral("555 0100")});
        for (std::size_t i = 1; i < corner.size(); ++i) {
            // Moves the three lines after the title to y 138, 126 and 114. On a page 792 points
            // high the bottom quarter ends at 198, so they lie inside it while the title stays at
            // 600.
            corner[i].y = 150 - 12 * double(i);
        }
        QTest::newRow("contact corner")
            << corner
            << QStringList{QStringLiteral("contact=Jane Doe\n555 0100"),
                           QStringLiteral("draftDate=1/2/2024"), QStringLiteral("title=TITLE")};
        // No tokens must leave the map empty, not filled with fields that have empty values:
        // describe() would show those as "title=" and the like.
        QTest::newRow("empty page") << std::vector<Token>{} << QStringList{};
    }

    void readTitlePage() {
        QFETCH(std::vector<Token>, tokens);
        QFETCH(QStringList, metadata);
        Metadata fields;
        // 792 is the page height in points, against which the contact corner is measured. The
        // fields are written into the map passed in, which starts empty for each row.
        PDFImporter::readTitlePage(tokens, fields, 792);
        QCOMPARE(describe(fields), metadata);
    }

    // The first page to supply a field wins.
    void secondTitlePageKeepsFields() {
        Metadata fields;
        PDFImporter::readTitlePage(lines({QStringLiteral("FIRST")}), fields, 792);
        // The second page offers a title, a credit and an author. Only the last two are still
        // missing from the map, so they are added and the title stays FIRST.
        PDFImporter::readTitlePage(
            lines({QStringLiteral("SECOND"), QStringLiteral("by"), QStringLiteral("Jane Doe")}),
            fields, 792);
        QCOMPARE(describe(fields),
                 (QStringList{QStringLiteral("author=Jane Doe"), QStringLiteral("credit=By"),
                              QStringLiteral("title=FIRST")}));
    }
};

// The class is declared in a .cpp file, so the .moc include below has to follow it: it holds the
// meta-object code that Q_OBJECT needs.
VIVEVOD_REGISTER_TEST(TitlePageTest);

#include "TitlePageTest.moc"
