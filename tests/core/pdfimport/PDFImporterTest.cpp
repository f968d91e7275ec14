/*
 * Runs whole imports over pages built in memory and checks the elements, metadata, progress
 * reports and errors that come out. bodyPage and titlePage place text at fixed page coordinates,
 * documentOf turns a page-making function into the opener that importFileFull takes, and describe
 * and contents flatten reports and elements into strings, so that a test can compare whole lists
 * at once. Page functions count from 0 and return null for a page that cannot be produced, while
 * reports and left-out ranges count from 1. Each test builds its own documents and its own list of
 * reports, so the tests can run in any order.
 */
#include "FakePdf.h"
#include "pdfimport/PDFImporter.h"

#include "support/TestRegistry.h"

#include <QTest>

#include <cmath>

using namespace vivevod;
using pdftest::FakeDocument;
using pdftest::FakePage;

namespace {

using Progress = PDFImporter::ImportProgress;
using Phase = Progress::Phase;

// Places five lines by x and y, where a larger y is higher on the page: a header at 760, then
// heading, action, cue and speech at 700, 676, 652 and 640. Heading and action start at 108, the
// cue at 252 and the speech at 180. The number goes into the header and the action line, so those
// two differ from page to page while the others repeat exactly.
std::unique_ptr<PdfPageSource> bodyPage(int number) {
    auto page = std::make_unique<FakePage>();
    page->line(QStringLiteral("THE LAST LIGHT %1.").arg(number), 108, 760)
        .line(QStringLiteral("INT. HOUSE - DAY"), 108, 700)
        .line(QStringLiteral("She waits for page %1.").arg(number), 108, 676)
        .line(QStringLiteral("JOHN"), 252, 652)
        .line(QStringLiteral("Hello there."), 180, 640);
    return page;
}

// Holds no scene heading, since a page with one is never read as a title page. The importer takes
// the first line as the title and the line under "Written by" as the author.
std::unique_ptr<PdfPageSource> titlePage() {
    auto page = std::make_unique<FakePage>();
    page->line(QStringLiteral("THE LAST LIGHT"), 250, 500)
        .line(QStringLiteral("Written by"), 260, 452)
        .line(QStringLiteral("Jane Doe"), 265, 428);
    return page;
}

// A document whose pages are made by `pages` (index to page, or nothing).
PdfDocumentOpener documentOf(int count, std::function<std::unique_ptr<PdfPageSource>(int)> pages) {
    // The opener keeps copies of count and pages, so it stays valid after documentOf returns, and
    // each call makes a fresh FakeDocument. A page function that captures a variable by reference
    // still reaches that same variable through every copy.
    return pdftest::openerOf(
        [count, pages] { return std::make_unique<FakeDocument>(count, pages); });
}

QString describe(const Progress& p) {
    // Two decimals keep the text stable against rounding in the fraction. Page 2 of 3 gives
    // "extractingText 0.60 page 2/3"; a report without a current page ends after the fraction, as
    // in "analyzing 0.93", even though it has a page count.
    return Progress::rawValue(p.phase) + u' ' + QString::number(p.fractionCompleted, 'f', 2) +
           (p.currentPage ? QStringLiteral(" page %1/%2").arg(*p.currentPage).arg(p.pageCount)
                          : QString());
}

QStringList contents(const std::vector<ScriptElement>& elements) {
    QStringList out;
    for (const ScriptElement& e : elements) {
        // Elements without text are skipped, so the lists and counts expected below cover only
        // elements that carry text.
        if (!e.content->isEmpty()) {
            out << rawValue(e.type) + QStringLiteral(": ") + *e.content;
        }
    }
    return out;
}

}  // namespace

class PDFImporterTest : public QObject {
    Q_OBJECT

  private slots:
    void openingFailures() {
        QStringList reports;
        const auto record = [&](const Progress& p) { reports << describe(p); };
        // An opener that holds no function and one that returns null both end as unreadable. A
        // document that does open but has zero pages ends as empty instead.
        QCOMPARE(PDFImporter::importFileFull(QStringLiteral("x.pdf"), {}, record),
                 std::unexpected(PDFImporter::ImportError::unreadable));
        QCOMPARE(PDFImporter::importFileFull(
                     QStringLiteral("x.pdf"), [](const QString&) { return nullptr; }, record),
                 std::unexpected(PDFImporter::ImportError::unreadable));
        QCOMPARE(
            PDFImporter::importFileFull(QStringLiteral("x.pdf"), documentOf(0, bodyPage), record),
            std::unexpected(PDFImporter::ImportError::empty));
        // The three failures above happen before the first report, so a caller gets the error
        // without having seen any progress.
        QVERIFY(reports.isEmpty());
        // Pages that cannot be produced give no reports; none at all is an empty document.
        QCOMPARE(PDFImporter::importFileFull(QStringLiteral("x.pdf"),
                                             documentOf(3, [](int) { return nullptr; }), record),
                 std::unexpected(PDFImporter::ImportError::empty));
        // The list is compared whole: the report made before the first page is there, but the
        // three null pages add none and no analysis report follows.
        QCOMPARE(reports, QStringList{QStringLiteral("extractingText 0.00 page 0/3")});
    }

    void onlyATitlePage() {
        QStringList reports;
        const auto result = PDFImporter::importFileFull(
            QStringLiteral("x.pdf"), documentOf(1, [](int) { return titlePage(); }),
            [&](const Progress& p) { reports << describe(p); });
        // A title page alone is a successful import with metadata and no elements, not an empty
        // document.
        QVERIFY(result.has_value());
        QVERIFY(result->elements.empty());
        QCOMPARE(result->metadata.at(QStringLiteral("title")), QStringLiteral("THE LAST LIGHT"));
        QCOMPARE(result->metadata.at(QStringLiteral("author")), QStringLiteral("Jane Doe"));
        // Extraction fills the first 0.9 of the progress in proportion to the pages read, so 1 of
        // 1 gives 0.90. With no script page left over, no analyzing report comes after it.
        QCOMPARE(reports, (QStringList{QStringLiteral("extractingText 0.00 page 0/1"),
                                       QStringLiteral("extractingText 0.90 page 1/1")}));
    }

    // At most three leading pages are title pages; a page with a scene heading never is.
    void titlePageLimits() {
        // Indices 0 to 3 are title pages and index 4 is a script page. Indices 0 to 2 use up the
        // limit of three, so index 3 is read as script although it looks just like the others.
        const auto fourTitlePages = PDFImporter::importFileFull(
            QStringLiteral("x.pdf"),
            documentOf(5, [](int i) { return i < 4 ? titlePage() : bodyPage(i + 1); }));
        QVERIFY(fourTitlePages.has_value());
        QCOMPARE(fourTitlePages->metadata.at(QStringLiteral("title")),
                 QStringLiteral("THE LAST LIGHT"));
        // The fourth page is script text: its title, centred with nothing under it, is
        // centred action.
        QVERIFY(
            contents(fourTitlePages->elements).contains(QStringLiteral("action: THE LAST LIGHT")));

        const auto noTitlePage = PDFImporter::importFileFull(
            QStringLiteral("x.pdf"), documentOf(1, [](int) { return bodyPage(1); }));
        QVERIFY(noTitlePage.has_value());
        QVERIFY(noTitlePage->metadata.empty());
        // On a single page the header cannot be told from the script.
        QCOMPARE(contents(noTitlePage->elements),
                 (QStringList{QStringLiteral("action: THE LAST LIGHT 1."),
                              QStringLiteral("sceneHeading: INT. HOUSE - DAY"),
                              QStringLiteral("action: She waits for page 1."),
                              QStringLiteral("character: JOHN"),
                              QStringLiteral("dialogue: Hello there.")}));
    }

    // A title page after a page the document cannot produce is read from its own page.
    void titlePageAfterAMissingPage() {
        QStringList reports;
        const auto result =
            PDFImporter::importFileFull(QStringLiteral("x.pdf"),
                                        documentOf(3,
                                                   [](int i) -> std::unique_ptr<PdfPageSource> {
                                                       // The two return statements have different types,
                                                       // nullptr and a unique_ptr, so the compiler could
                                                       // not deduce the return type and the lambda has to
                                                       // spell it out.
                                                       if (i == 0) {
                                                           return nullptr;
                                                       }
                                                       return i == 1 ? titlePage() : bodyPage(3);
                                                   }),
                                        [&](const Progress& p) { reports << describe(p); });
        QVERIFY(result.has_value());
        QCOMPARE(result->metadata.at(QStringLiteral("title")), QStringLiteral("THE LAST LIGHT"));
        // The missing first page gets no report, but it still counts in the fraction: page 2 of 3
        // gives 0.9 x 2 / 3 = 0.60. Only the first three reports are compared, because the script
        // page leads to later phases.
        QCOMPARE(reports.mid(0, 3), (QStringList{QStringLiteral("extractingText 0.00 page 0/3"),
                                                 QStringLiteral("extractingText 0.60 page 2/3"),
                                                 QStringLiteral("extractingText 0.90 page 3/3")}));
    }

    // The pages the document cannot produce are named in the result, whether one thread reads
    // the pages or several do.
    void pagesLeftOutAreNamed_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("three threads") << 3;
    }
    void pagesLeftOutAreNamed() {
        QFETCH(int, threads);
        // Indices 2, 5, 6 and 11 give null, which are pages 3, 6, 7 and 12. The page function
        // captures nothing, so calls from several threads share no state through it.
        const auto gaps = PDFImporter::importFileFull(
            QStringLiteral("x.pdf"),
            documentOf(12,
                       [](int i) -> std::unique_ptr<PdfPageSource> {
                           return i == 2 || i == 5 || i == 6 || i == 11 ? nullptr : bodyPage(i + 1);
                       }),
            {}, {}, threads);
        QVERIFY(gaps.has_value());
        // Ranges count from 1, include both ends and come in page order whatever the thread count.
        // Neighbours 6 and 7 merge into one range, a single page gives a range with equal ends,
        // and the gap that runs to the last page is closed too.
        QCOMPARE(gaps->pagesLeftOut, (std::vector<std::pair<int, int>>{{3, 3}, {6, 7}, {12, 12}}));
        QVERIFY(
            contents(gaps->elements).contains(QStringLiteral("action: She waits for page 11.")));
        const auto whole = PDFImporter::importFileFull(
            QStringLiteral("x.pdf"), documentOf(4, [](int i) { return bodyPage(i + 1); }), {}, {},
            threads);
        QVERIFY(whole.has_value());
        QVERIFY(whole->pagesLeftOut.empty());
    }

    // A page tree that claims two billion pages: after a hundred pages in a row that cannot be
    // produced the import reads no further, and imports what it read.
    void claimedPagesBeyondTheFile() {
        int asked = 0;
        const auto result = PDFImporter::importFileFull(
            QStringLiteral("x.pdf"),
            documentOf(2147483647, [&](int i) -> std::unique_ptr<PdfPageSource> {
                // Counts every request for a page, including those answered with null.
                ++asked;
                return i == 0 || i == 150 ? bodyPage(i + 1) : nullptr;
            }));
        QVERIFY(result.has_value());
        // Index 0 gives a page and indices 1 to 100 give null, which makes 1 + 100 requests. The
        // page at index 150 lies past the stop, so it is never asked for.
        QCOMPARE(asked, 101);
        QVERIFY(contents(result->elements).contains(QStringLiteral("dialogue: Hello there.")));
        // Every page after the first is left out, the unread ones too.
        QCOMPARE(result->pagesLeftOut, (std::vector<std::pair<int, int>>{{2, 2147483647}}));
        // A run shorter than that is skipped and reading goes on.
        const auto gaps = PDFImporter::importFileFull(
            QStringLiteral("x.pdf"), documentOf(200, [](int i) -> std::unique_ptr<PdfPageSource> {
                // Pages exist at indices 0, 99 and 198, with runs of 98 nulls between them, just
                // under the limit of a hundred. Index 198 is page 199, whose text is looked for
                // below, so the run has to start again from zero after each page that is found.
                return i % 99 == 0 ? bodyPage(i + 1) : nullptr;
            }));
        QVERIFY(gaps.has_value());
        QVERIFY(
            contents(gaps->elements).contains(QStringLiteral("action: She waits for page 199.")));
        // With no page at all, the same limit ends the import early, and the result is the empty
        // error rather than a success that leaves everything out.
        QCOMPARE(PDFImporter::importFileFull(QStringLiteral("x.pdf"),
                                             documentOf(2147483647, [](int) { return nullptr; })),
                 std::unexpected(PDFImporter::ImportError::empty));
    }

    // A header in the top band of every page carries the page number; it is counted under
    // one key and dropped.
    void runningHeaders() {
        const auto result = PDFImporter::importFileFull(
            QStringLiteral("x.pdf"), documentOf(4, [](int i) { return bodyPage(i + 1); }));
        QVERIFY(result.has_value());
        const QStringList texts = contents(result->elements);
        // Four pages keep four lines each once the header is gone. The heading, cue and speech
        // also repeat on every page, so the count shows that repetition alone does not remove a
        // line.
        QCOMPARE(texts.size(), 16);
        // Joining the texts allows a search for part of a line; contains on the list itself would
        // only find a whole entry.
        QVERIFY(!texts.join(u'|').contains(QStringLiteral("LAST LIGHT")));
    }

    // The dialogue state survives a page break.
    void dialogueAcrossAPageBreak() {
        // The cue and the start of the speech sit at the foot of the first page. The next page
        // opens at x 140, which is neither the 108 of the action nor the 180 of the speech above.
        const auto pages = [](int i) {
            auto page = std::make_unique<FakePage>();
            if (i == 0) {
                page->line(QStringLiteral("INT. HOUSE - DAY"), 108, 700)
                    .line(QStringLiteral("She waits."), 108, 676)
                    .line(QStringLiteral("JOHN"), 252, 90)
                    .line(QStringLiteral("I was saying,"), 180, 78);
            } else {
                page->line(QStringLiteral("the rest of it."), 140, 700)
                    .line(QStringLiteral("EXT. ROAD - NIGHT"), 108, 676);
            }
            return page;
        };
        const auto result =
            PDFImporter::importFileFull(QStringLiteral("x.pdf"), documentOf(2, pages));
        QVERIFY(result.has_value());
        QCOMPARE(
            contents(result->elements).join(u'|'),
            (QStringList{QStringLiteral("sceneHeading: INT. HOUSE - DAY"),
                         QStringLiteral("action: She waits."), QStringLiteral("character: JOHN"),
                         QStringLiteral("dialogue: I was saying, the rest of it."),
                         QStringLiteral("sceneHeading: EXT. ROAD - NIGHT")})
                .join(u'|'));
    }

    void cancellationAfterAnalysis() {
        QStringList reports;
        // The last callback asks for cancellation once the newest report is an analyzing one. It
        // reads reports.last(), which needs a non-empty list, so it relies on a report being made
        // before the first cancellation check.
        const auto result = PDFImporter::importFileFull(
            QStringLiteral("x.pdf"), documentOf(2, bodyPage),
            [&](const Progress& p) { reports << describe(p); },
            [&] { return reports.last().startsWith(QStringLiteral("analyzing")); });
        QCOMPARE(result, std::unexpected(PDFImporter::ImportError::cancelled));
        // Nothing is reported once the cancellation is seen, so the analyzing report stays the
        // last one.
        QCOMPARE(reports.last(), QStringLiteral("analyzing 0.93"));
    }

    void progressValues() {
        QCOMPARE(Progress::phaseFromRawValue(u"analyzing"), std::optional(Phase::analyzing));
        // Phase names are matched with their case, and an unknown name gives no value instead of a
        // default phase.
        QCOMPARE(Progress::phaseFromRawValue(u"Analyzing"), std::nullopt);
        QCOMPARE(Progress::rawValue(Phase::finalizing), QStringLiteral("finalizing"));
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((Progress{Phase::extractingText, 0.5, 3, 120}).localizedDescription(),
                 QStringLiteral(u"Extracting text \u2014 page 3 of 120"));
        // The page count of 10 is not shown without a current page to go with it.
        QCOMPARE((Progress{Phase::extractingText, 0.5, std::nullopt, 10}).localizedDescription(),
                 QStringLiteral("Extracting text"));
        QCOMPARE((Progress{Phase::analyzing, 0.93, std::nullopt, 1}).localizedDescription(),
                 QStringLiteral("Analyzing layout"));
        QCOMPARE((Progress{Phase::classifying, 0.95, std::nullopt, 1}).localizedDescription(),
                 QStringLiteral("Recognizing screenplay elements"));
        QCOMPARE((Progress{Phase::finalizing, 1, std::nullopt, 1}).localizedDescription(),
                 QStringLiteral("Finishing up"));
        // A current page of 0 is a value, as in the first report of an import, and must not
        // compare equal to having no page.
        QVERIFY((Progress{Phase::extractingText, 0, 0, 1}) !=
                (Progress{Phase::extractingText, 0, std::nullopt, 1}));
        // NaN differs from itself, so a report that holds one is not equal even to itself. A
        // comparison that took a shortcut for the same object would break this.
        const Progress notANumber{Phase::analyzing, std::nan(""), std::nullopt, 1};
        QVERIFY(!(notANumber == notANumber));
    }
};

VIVEVOD_REGISTER_TEST(PDFImporterTest);

#include "PDFImporterTest.moc"
