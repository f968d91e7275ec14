/*
 * Gives the importer lists of aligned title-page lines and checks which field each line ends up
 * in: title, credit, author, draft date, contact or notes. The helpers c, r and l build a line
 * with its alignment, a table row holds a whole page, and both sides are compared through
 * describe(). A second table checks looksLikeDate() directly, the judgement that the right-hand
 * rows of the first table turn on.
 */
#include "fdx/FinalDraftImporter.h"

#include "FdxTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::fdxtest;

using Lines = std::vector<FinalDraftImporter::TitlePageLine>;
// Makes the vector usable as a test column, which travels in a QVariant. The macro has to stand
// outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(Lines)

// Turning the aligned title-page paragraphs of a Final Draft document back into named fields.
class FinalDraftTitlePageTest : public QObject {
    Q_OBJECT

    static FinalDraftImporter::TitlePageLine c(const QString& text) { return {"Center", text}; }
    static FinalDraftImporter::TitlePageLine r(const QString& text) { return {"Right", text}; }
    static FinalDraftImporter::TitlePageLine l(const QString& text) { return {"Left", text}; }

  private slots:
    void metadataFromTitlePage_data() {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<Metadata>("expected");

        QTest::newRow("nothing") << Lines{} << Metadata{};
        // Empty lines create no keys at all, not keys with empty values.
        QTest::newRow("only empty lines") << Lines{c({}), r({}), l({})} << Metadata{};
        // The first centred line with text is the title, a known credit phrase comes next and the
        // centred lines after it are authors. On the right the date is picked out, the rest is
        // contact, and lines of one field are joined with line feeds in page order.
        QTest::newRow("full page")
            << Lines{c({}),          c("MY FILM"),        c("Written by"),
                     c("Ann Lee"),   c("Bo Chen"),        l("Based on the novel"),
                     r("June 2024"), r("12 Quay Street"), r("555 0100")}
            << Metadata{{"title", "MY FILM"},
                        {"credit", "Written by"},
                        {"author", "Ann Lee\nBo Chen"},
                        {"draft date", "June 2024"},
                        {"contact", "12 Quay Street\n555 0100"},
                        {"notes", "Based on the novel"}};
        // The left line between title and credit goes to the notes without stopping the search for
        // the credit.
        QTest::newRow("alignment words in any case; left lines between part nothing")
            << Lines{{"CENTER", "T"}, l("x"), {"center", "SCREENPLAY BY"}, c("Ann")}
            << Metadata{
                   {"title", "T"}, {"credit", "SCREENPLAY BY"}, {"author", "Ann"}, {"notes", "x"}};
        // A year in a left line does not make it a draft date.
        QTest::newRow("the left block, a line per paragraph, goes to the notes")
            << Lines{c("T"), l({}), l("(c) 2026 Ann Lee"), l("All rights reserved")}
            << Metadata{{"title", "T"}, {"notes", "(c) 2026 Ann Lee\nAll rights reserved"}};
        QTest::newRow("no alignment at all: every line is left, no field takes one")
            << Lines{{"Left", "MY FILM"},
                     {"Left", "Written by"},
                     {"Left", "Ann Lee"},
                     {"Left", "12 Quay Street"}}
            << Metadata{{"notes", "MY FILM\nWritten by\nAnn Lee\n12 Quay Street"}};
        // "Story by" ends the authors, and every centred line from there on is a note. The notes
        // follow page order, so the left line lands between "Cleo" and "late".
        QTest::newRow("centred lines after the authors: a story credit and a source")
            << Lines{c("T"),    c("Written by"), c("Ann"),  c("Story by"),
                     c("Cleo"), l("Based on"),   c("late"), r("June 2024")}
            << Metadata{{"title", "T"},
                        {"credit", "Written by"},
                        {"author", "Ann"},
                        {"draft date", "June 2024"},
                        {"notes", "Story by\nCleo\nBased on\nlate"}};
        // With no title ahead of it the credit phrase is taken neither as title nor as credit, but
        // its text is kept in the notes.
        QTest::newRow("only a credit is centred")
            << Lines{c("By"), r("2024"), r("Agent")}
            << Metadata{{"draft date", "2024"}, {"contact", "Agent"}, {"notes", "By"}};
        // Unlike a left line, a right line here stops the search, so the credit and the name below
        // it become notes.
        QTest::newRow("a right line before the credit ends the scan")
            << Lines{c("T"), r("Agent"), c("Written by"), c("Ann")}
            << Metadata{{"title", "T"}, {"contact", "Agent"}, {"notes", "Written by\nAnn"}};
        // After the credit a left line does end the authors: "late" is a note and no author key is
        // made.
        QTest::newRow("a credit without authors")
            << Lines{c("T"), c("by"), l("x"), c("late")}
            << Metadata{{"title", "T"}, {"credit", "by"}, {"notes", "x\nlate"}};
        QTest::newRow("no credit")
            << Lines{c("T"), c("Ann")} << Metadata{{"title", "T"}, {"notes", "Ann"}};
        // The first line that passes as a date wins. "1899" does not pass, "12/05/2024" does, and
        // "2024" would but comes second, so it joins the contact lines.
        QTest::newRow("dates and contacts")
            << Lines{r("1899"), r("12/05/2024"), r("2024"), r("Marathon Films")}
            << Metadata{{"draft date", "12/05/2024"}, {"contact", "1899\n2024\nMarathon Films"}};
        // In the first paragraph the quote mark is contact and "Oct 4" is the date. The date is
        // then filled, so both lines of the second paragraph are contact.
        QTest::newRow("a right paragraph of several lines, not a date as a whole, read by line")
            << Lines{r("'\nOct 4"), r("Oct 4\n2026")}
            << Metadata{{"draft date", "Oct 4"}, {"contact", "'\nOct 4\n2026"}};
        QTest::newRow("company before the date")
            << Lines{r("Marathon Films"), r("June 2024")}
            << Metadata{{"draft date", "June 2024"}, {"contact", "Marathon Films"}};
    }

    void metadataFromTitlePage() {
        QFETCH(Lines, lines);
        QFETCH(Metadata, expected);
        QCOMPARE(describe(FinalDraftImporter::metadataFromTitlePage(lines)), describe(expected));
    }

    void looksLikeDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("numeric") << QStringLiteral(" 12/05/2024 ") << true;
        QTest::newRow("dots and dashes") << QStringLiteral("2024-5.1") << true;
        // A numeric date has to be the whole text apart from blanks around it.
        QTest::newRow("numeric with words") << QStringLiteral("on 12/05/2024") << false;
        QTest::newRow("year") << QStringLiteral("2024") << true;
        QTest::newRow("old year") << QStringLiteral("1899") << false;
        // With a month word, other words are allowed, but a day or year must be there too.
        QTest::newRow("month word") << QStringLiteral("Draft of SEPTEMBER 3") << true;
        QTest::newRow("abbreviation") << QStringLiteral("3 Jan. 2025") << true;
        // "Marathon" begins with "Mar", but an abbreviation counts only as a whole word.
        QTest::newRow("company beginning with a month")
            << QStringLiteral("Marathon Films") << false;
        // Here the month is a whole word but there is no number.
        QTest::newRow("month word without a day or year")
            << QStringLiteral("May Productions") << false;
        // Here there is a number, but "May" is only part of a word.
        QTest::newRow("month inside a longer word") << QStringLiteral("12 Mayfair Row") << false;
        QTest::newRow("full month and year") << QStringLiteral("June 2024") << true;
        QTest::newRow("inside a word") << QStringLiteral("Pajamas") << false;
        // A group of four digits alone does not make a date: there is no month word and no numeric
        // date form.
        QTest::newRow("telephone") << QStringLiteral("+44 20 7946 0000") << false;
    }

    void looksLikeDate() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(FinalDraftImporter::looksLikeDate(text), expected);
    }
};

VIVEVOD_REGISTER_TEST(FinalDraftTitlePageTest);
#include "FinalDraftTitlePageTest.moc"
