/*
 * Makes PDFs, imports them, and checks the screenplay elements, title-page fields, progress
 * reports and errors that come back. The PDFs come from a screenplay fixture, from objects put
 * together byte by byte so that fonts, text states and page trees can be odd on purpose, or from
 * Qt's PDF writer. Most tests hand the importer a path and an opener for the poppler-based text
 * reader, then compare the elements as lines of text, which makes a failure readable. The last
 * tests skip the importer and ask the reader for its pages directly. Files go to a temporary
 * directory that lives as long as the test object.
 */
#include "ScreenplayPdfFixture.h"
#include "model/ScriptMetadata.h"
#include "pdfimport/PDFImporter.h"
#include "platform/PdfDocumentText.h"
#include "renderkit/TitlePageText.h"

#include "support/TestRegistry.h"

#include <QMetaType>

#include <thread>

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

using Elements = std::vector<ScriptElement>;

ScriptElement el(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

// The paragraph that stands between elements. It is an element of its own in the scripts, so the
// importer has to bring it back from the spacing on the page.
ScriptElement blank() {
    return el(ElementType::action, QStringLiteral(""));
}

ScriptElement heading(const QString& content, std::optional<QString> number = std::nullopt) {
    ScriptElement e = el(ElementType::sceneHeading, content);
    e.sceneNumber = std::move(number);
    return e;
}

// Shows the type, the content, and the scene number and centring where they are set; a heading
// numbered 12 ends in " #12". Elements that differ in some other field look the same here, so a
// test that needs full equality must compare the elements too.
QString describe(const ScriptElement& e) {
    QString line =
        rawValue(e.type) + QStringLiteral(": ") + e.content.value_or(QStringLiteral("<none>"));
    if (e.sceneNumber) {
        line += QStringLiteral(" #") + *e.sceneNumber;
    }
    if (e.isCentered.value_or(false)) {
        line += QStringLiteral(" (centred)");
    }
    return line;
}

QStringList describe(const Elements& elements) {
    QStringList lines;
    for (const ScriptElement& e : elements) {
        lines << describe(e);
    }
    return lines;
}

// A script long enough to run over six pages, so that speeches break with (MORE) and (CONT'D).
Elements pagesLongScript() {
    // Each scene has 14 elements: heading, blank and action, then three speeches of three elements
    // with one parenthetical among them, then a blank. Nine scenes and the closing transition make
    // 127.
    const ScriptElement john = el(ElementType::character, QStringLiteral("JOHN"));
    const ScriptElement mary = el(ElementType::character, QStringLiteral("MARY"));
    Elements script;
    for (int scene = 1; scene <= 9; ++scene) {
        script.push_back(
            heading(QStringLiteral("INT. HARBOUR OFFICE - NIGHT"), QString::number(scene)));
        script.push_back(blank());
        script.push_back(el(ElementType::action,
                            QStringLiteral("The clock ticks on the wall while the harbour master "
                                           "sorts letters into piles, one for every ship that "
                                           "never came back.")));
        for (int speech = 0; speech < 3; ++speech) {
            script.push_back(blank());
            // Speeches 0 and 2 are John's and speech 1 is Mary's, so the speaker changes with each
            // speech inside a scene.
            script.push_back(speech % 2 ? mary : john);
            if (speech == 1) {
                script.push_back(el(ElementType::parenthetical, QStringLiteral("(quietly)")));
            }
            script.push_back(el(ElementType::dialogue,
                                QStringLiteral("There were nine of them in the winter of the "
                                               "storm, and every one of them left a name on "
                                               "this wall. I have read them so often that I "
                                               "hear them at night, one after the other, like "
                                               "the bell of the buoy outside.")));
        }
        script.push_back(blank());
    }
    script.push_back(el(ElementType::transition, QStringLiteral("FADE OUT.")));
    return script;
}

// The expected result of many tests below. kitchenPage() draws the same script by hand, so a
// change to one has to be made in the other.
Elements onePageScript() {
    return {heading(QStringLiteral("INT. KITCHEN - DAY")),
            blank(),
            el(ElementType::action, QStringLiteral("The kettle whistles.")),
            blank(),
            el(ElementType::character, QStringLiteral("LENA")),
            el(ElementType::dialogue, QStringLiteral("Tea?"))};
}

// A PDF written byte by byte: the objects numbered from 1 in the order given (the first is the
// catalog) and their cross-reference table.
QByteArray rawPdf(const QList<QByteArray>& objects) {
    // Builds the file front to back and notes where each object begins, because the table at the
    // end lists byte offsets. The header line is 9 bytes long, so object 1 starts at offset 9. A
    // change to the text written before an object is picked up by itself, as offsets are read from
    // the growing output.
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // One more than the number of objects, since the table also has entry 0, the head of the free
    // list: three objects give a size of 4.
    const QByteArray size = QByteArray::number(objects.size() + 1);
    out += "xref\n0 " + size + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        // A table entry must be exactly 20 bytes long, because readers may jump to one by its
        // number. Offset 9 becomes "0000000009 00000 n " and a line feed; the space before the
        // line feed is part of the 20.
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) +
           "\n%%EOF\n";
    return out;
}

// /Length counts the data alone, without the line feed put before endstream. The dictionary
// entries come without their angle brackets and may be empty.
QByteArray streamObject(const QByteArray& dictionary, const QByteArray& data) {
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

// Lines of 12-point Courier at (x, baseline y) in PDF content operators; `text` is written as a
// PDF string (octal escapes allowed).
QByteArray courierLines(const QList<std::tuple<int, int, QByteArray>>& lines) {
    // Each line has its own BT and ET, and BT resets the text matrix, so x and y count from the
    // page's origin and not from the line before. The text goes in unescaped: a lone parenthesis
    // or a backslash in it has its PDF meaning. The page's resources must name the font F1.
    QByteArray content;
    for (const auto& [x, y, text] : lines) {
        content += "BT /F1 12 Tf " + QByteArray::number(x) + ' ' + QByteArray::number(y) + " Td (" +
                   text + ") Tj ET\n";
    }
    return content;
}

// The one-page script of onePageScript() as plain content operators.
QByteArray kitchenPage() {
    // No blank lines are drawn; the baselines imply them. The steps from 720 to 696 to 672 are 24
    // points, two lines of 12, and read as a blank between elements. The step from 672 to 660 is
    // one line, so the dialogue follows its character directly. The left edges 108, 252 and 180
    // set action, character and dialogue apart.
    return courierLines({{108, 720, "INT. KITCHEN - DAY"},
                         {108, 696, "The kettle whistles."},
                         {252, 672, "LENA"},
                         {180, 660, "Tea?"}});
}

// A document of pages drawn with the content given, in 12-point Courier (object 3, with
// `fontExtra` in its dictionary); each page with its /Rotate and the extra resources given.
QByteArray courierPdf(const QList<QByteArray>& contents, int rotate = 0,
                      const QByteArray& fontExtra = {}, const QList<QByteArray>& extraObjects = {},
                      const QByteArray& resourcesExtra = {}) {
    // 1 catalog, 2 page tree, 3 font, then the extra objects, then content and page pairs.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier " + fontExtra + " >>"};
    // The first extra object gets number 4 and the next 5. Callers write these numbers into their
    // references, so an object put in before this point would break them.
    objects += extraObjects;
    QByteArray kids;
    for (const QByteArray& content : contents) {
        objects << streamObject(QByteArray(), content);
        // Object numbers start at 1, so right after an append the list's size is the number of the
        // object just added. With one page and no extra objects, the content is object 4, the page
        // object 5, and the page tree lists "5 0 R".
        const QByteArray contentRef = QByteArray::number(objects.size()) + " 0 R";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " +
                       QByteArray::number(rotate) + " /Contents " + contentRef +
                       " /Resources << /Font << /F1 3 0 R >> " + resourcesExtra + " >> >>";
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    // Fills the place kept empty at the start: the page tree has to be object 2, but the numbers
    // of its pages are known only now.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " +
                 QByteArray::number(contents.size()) + " >>";
    return rawPdf(objects);
}

// A page that draws ten forms, each drawing the next one eight times: 8^9 draws of one letter
// from a file of a few kilobytes; pages of `before` come first.
QByteArray formBombPdf(const QList<QByteArray>& before = {}) {
    // The form of level n is object 4 + n, as the forms are the extra objects of courierPdf().
    // Level 0 is object 4, drawn by the page as /X0, and level 9 is object 13.
    QList<QByteArray> forms;
    for (int level = 0; level < 10; ++level) {
        const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] ";
        // The innermost form draws the letter and calls no other form, so the nesting has an end:
        // 8^9 is 134,217,728 draws.
        if (level == 9) {
            forms << streamObject(form + "/Resources << /Font << /F1 3 0 R >> >>",
                                  "BT /F1 12 Tf 100 700 Td (A) Tj ET");
            continue;
        }
        const QByteArray name = "/X" + QByteArray::number(level + 1);
        QByteArray draws;
        for (int i = 0; i < 8; ++i) {
            draws += name + " Do ";
        }
        // The form of level 0 names the next one /X1 and points to object 5, level 1's own number.
        // Each form carries the resources for the one name it uses.
        forms << streamObject(form + "/Resources << /XObject << " + name + ' ' +
                                  QByteArray::number(5 + level) + " 0 R >> >>",
                              draws);
    }
    return courierPdf(before + QList<QByteArray>{"/X0 Do"}, 0, QByteArray(), forms,
                      "/XObject << /X0 4 0 R >>");
}

// The fraction is cut to two decimals, so that expected reports can be written as plain text
// without rounding noise.
QString describe(const PDFImporter::ImportProgress& progress) {
    return PDFImporter::ImportProgress::rawValue(progress.phase) + u' ' +
           QString::number(progress.fractionCompleted, 'f', 2) + u' ' +
           progress.localizedDescription();
}

}  // namespace

// Lets a script be a column of test data. The macro specialises a Qt template, so it has to stand
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Elements)

class PdfImportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The thread that creates the test object. threadsReadTheSameScript() expects its progress
    // calls on it, so the tests have to run on the thread that made the object.
    const std::thread::id m_mainThread = std::this_thread::get_id();

    QString pdfOf(const Elements& elements, const test::ScreenplayPdfOptions& options = {}) {
        // Counts through the whole run, so a later call does not overwrite a PDF that a test still
        // reads. fileOf() has a counter of its own and another file name prefix, which keeps the
        // two apart.
        static int counter = 0;
        const QString path = m_dir.filePath(QStringLiteral("fixture%1.pdf").arg(++counter));
        if (test::writeScreenplayPdf(path, elements, options) < 0) {
            // QVERIFY returns without a value and cannot be used in a function that returns a
            // path, so a fixture that fails to write ends the run.
            qFatal("cannot write the fixture PDF");
        }
        return path;
    }

    QString fileOf(const QByteArray& bytes) {
        static int counter = 0;
        const QString path = m_dir.filePath(QStringLiteral("raw%1.pdf").arg(++counter));
        QFile file(path);
        // A short write counts as a failure too. The file is closed when it goes out of scope, so
        // its bytes are written out before the caller has the path.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write the raw PDF");
        }
        return path;
    }

  private slots:
    void roundTrip_data() {
        QTest::addColumn<Elements>("script");
        QTest::addColumn<bool>("sceneNumbers");
        QTest::addColumn<QString>("watermark");

        const ScriptElement john = el(ElementType::character, QStringLiteral("JOHN"));
        const ScriptElement mary = el(ElementType::character, QStringLiteral("MARY"));
        // The asterisks are part of the expected content: emphasis has to come back as the same
        // marks in the text.
        QTest::newRow("single column, emphasis")
            << Elements{
                   el(ElementType::transition, QStringLiteral("FADE IN:")),
                   blank(),
                   heading(QStringLiteral("INT. LIGHTHOUSE - NIGHT")),
                   blank(),
                   el(ElementType::action,
                      QStringLiteral("Rain hammers the glass. MARA climbs the last steps, soaked, "
                                     "a lantern swinging from her hand.")),
                   blank(),
                   el(ElementType::character, QStringLiteral("MARA")),
                   el(ElementType::parenthetical, QStringLiteral("(breathless)")),
                   el(ElementType::dialogue,
                      QStringLiteral("Someone has been keeping this light burning for years.")),
                   blank(),
                   el(ElementType::character, QStringLiteral("JONAH (O.S.)")),
                   el(ElementType::dialogue, QStringLiteral("Not someone. Me.")),
                   blank(),
                   el(ElementType::action, QStringLiteral("She turns. He is **already** there, "
                                                          "*smiling*.")),
                   blank(),
                   el(ElementType::transition, QStringLiteral("CUT TO:")),
               }
            << false << QString();

        // The first speaker keeps the ordinary kinds and the second alone has the dual ones. Mary
        // speaks once more afterwards by herself and must then be read as an ordinary character.
        QTest::newRow("dual dialogue")
            << Elements{
                   heading(QStringLiteral("EXT. PIER - DAWN")),
                   blank(),
                   el(ElementType::action, QStringLiteral("They both talk at once.")),
                   blank(),
                   john,
                   el(ElementType::parenthetical, QStringLiteral("(shouting)")),
                   el(ElementType::dialogue, QStringLiteral("I told you the boat would not "
                                                            "wait for anyone.")),
                   el(ElementType::dualDialogueCharacter, QStringLiteral("MARY")),
                   el(ElementType::dualDialogue, QStringLiteral("You never said a word about "
                                                                "the boat.")),
                   // No blank paragraph is kept after side-by-side dialogue.
                   el(ElementType::action, QStringLiteral("Silence.")),
                   blank(),
                   mary,
                   el(ElementType::dialogue, QStringLiteral("Fine.")),
               }
            << false << QString();

        // Scene numbers are text, so "12A" has to come back whole, with its letter.
        QTest::newRow("scene numbers in both margins")
            << Elements{
                   heading(QStringLiteral("INT. BOATHOUSE - NIGHT"), QStringLiteral("12")),
                   blank(),
                   el(ElementType::action, QStringLiteral("Ropes creak in the dark.")),
                   blank(),
                   heading(QStringLiteral("EXT. COASTAL ROAD - DAY"), QStringLiteral("12A")),
                   blank(),
                   el(ElementType::action, QStringLiteral("A truck passes.")),
               }
            << true << QString();

        // Kinds that only their place on the page tells apart.
        ScriptElement centred = el(ElementType::action, QStringLiteral("THE END"));
        centred.isCentered = true;
        // The wording would mislead here: "FADE IN:" is an action although the first row has it as
        // a transition, one heading has no INT. or EXT., and the second transition does not end in
        // "TO:".
        QTest::newRow("kinds known by their place")
            << Elements{
                   el(ElementType::action, QStringLiteral("FADE IN:")),
                   blank(),
                   heading(QStringLiteral("THE SALT FLATS - DAWN")),
                   blank(),
                   el(ElementType::action, QStringLiteral("Wind. Nothing else moves.")),
                   blank(),
                   el(ElementType::character, QStringLiteral("LENA")),
                   el(ElementType::parenthetical, QStringLiteral("(to herself)")),
                   el(ElementType::dialogue, QStringLiteral("Still here.")),
                   blank(),
                   el(ElementType::transition, QStringLiteral("BACK TO THE FLATS.")),
                   blank(),
                   heading(QStringLiteral("EXT. ROAD - DAY")),
                   blank(),
                   el(ElementType::character, QStringLiteral("JOHN")),
                   el(ElementType::parenthetical, QStringLiteral("(waving)")),
                   el(ElementType::dialogue, QStringLiteral("Over here!")),
                   blank(),
                   centred,
               }
            << false << QString();

        const Elements longScript = pagesLongScript();
        QTest::newRow("page breaks, scene numbers") << longScript << true << QString();
        // The same script as in the row above, so the expected elements are the same: nothing of
        // the watermark may reach them.
        QTest::newRow("page breaks, watermark")
            << longScript << true << QStringLiteral("CONFIDENTIAL");
    }

    // PDFs printed the way other programs print screenplays read back as the elements that
    // made them.
    void roundTrip() {
        QFETCH(Elements, script);
        QFETCH(bool, sceneNumbers);
        QFETCH(QString, watermark);
        // Numbers that are not printed cannot be read back, so they are taken out of the expected
        // script when the row turns them off.
        Elements expected = script;
        if (!sceneNumbers) {
            for (ScriptElement& e : expected) {
                e.sceneNumber.reset();
            }
        }
        test::ScreenplayPdfOptions options;
        options.sceneNumbersInBothMargins = sceneNumbers;
        options.watermark = watermark;
        const auto result =
            PDFImporter::importFileFull(pdfOf(script, options), PdfDocumentText::opener());
        QVERIFY(result.has_value());
        // The texts come first because their difference is readable; the comparison of the
        // elements after it also covers the fields that describe() leaves out.
        QCOMPARE(describe(result->elements).join(u'\n'), describe(expected).join(u'\n'));
        QVERIFY(result->elements == expected);
        // No row prints a title page, so a transition or heading at the top of page one must not
        // be taken for a title.
        QVERIFY(result->metadata.empty());
    }

    // Title pages are set aside and read into the metadata; the script follows.
    void titlePage() {
        test::ScreenplayPdfOptions options;
        options.titlePage = {
            {QStringLiteral("title"), QStringLiteral("THE LAST LIGHT")},
            {QStringLiteral("credit"), QStringLiteral("WRITTEN BY")},
            {QStringLiteral("author"), QStringLiteral("Jane Doe\nJohn Roe")},
            {QStringLiteral("draftDate"), QStringLiteral("2024-03-01")},
            {QStringLiteral("contact"), QStringLiteral("Harbour Pictures\n12 Quay Street")},
        };
        const auto result =
            PDFImporter::importFileFull(pdfOf(onePageScript(), options), PdfDocumentText::opener());
        QVERIFY(result.has_value());
        // The credit comes back as "Written By" although it was printed in capitals; the other
        // fields keep their spelling. Fields of two lines keep the line break.
        const std::map<QString, QString> expected = {
            {QStringLiteral("title"), QStringLiteral("THE LAST LIGHT")},
            {QStringLiteral("credit"), QStringLiteral("Written By")},
            {QStringLiteral("author"), QStringLiteral("Jane Doe\nJohn Roe")},
            {QStringLiteral("draftDate"), QStringLiteral("2024-03-01")},
            {QStringLiteral("contact"), QStringLiteral("Harbour Pictures\n12 Quay Street")},
        };
        QCOMPARE(result->metadata, expected);
        // The body is the same as without a title page: none of the title page's lines may show up
        // as an element.
        QCOMPARE(describe(result->elements).join(u'\n'), describe(onePageScript()).join(u'\n'));
    }

    // A one-page body reports extraction, then each later stage once, in order.
    void progressOfOnePage() {
        QStringList reports;
        const auto result = PDFImporter::importFileFull(
            pdfOf(onePageScript()), PdfDocumentText::opener(),
            [&](const PDFImporter::ImportProgress& p) { reports << describe(p); });
        QVERIFY(result.has_value());
        // Extraction reports page 0 before anything is read and then the page just done, and it
        // ends at 0.90. The later stages share the last tenth.
        const QStringList expected = {
            QStringLiteral("extractingText 0.00 Extracting text \u2014 page 0 of 1"),
            QStringLiteral("extractingText 0.90 Extracting text \u2014 page 1 of 1"),
            QStringLiteral("analyzing 0.93 Analyzing layout"),
            QStringLiteral("classifying 0.95 Recognizing screenplay elements"),
            QStringLiteral("finalizing 1.00 Finishing up"),
        };
        QCOMPARE(reports, expected);
    }

    // Cancelling while a page is extracted stops before the next page is read; nothing is
    // reported afterwards.
    void cancellationStopsWithinOnePage() {
        const QString path = pdfOf(pagesLongScript());
        std::vector<PDFImporter::ImportProgress> reports;
        int checks = 0;
        const auto result = PDFImporter::importFileFull(
            path, PdfDocumentText::opener(),
            [&](const PDFImporter::ImportProgress& p) { reports.push_back(p); },
            [&] {
                ++checks;
                // Reads the last report, so the importer has to report before it first asks; with
                // no report yet, back() on the empty vector would be undefined. A report without a
                // page number does not equal 3 and lets the import go on.
                return reports.back().currentPage == 3;
            });
        QCOMPARE(result, std::unexpected(PDFImporter::ImportError::cancelled));
        // The reports for pages 0, 1, 2 and 3, and none after the answer was yes.
        QCOMPARE(reports.size(), std::size_t(4));
        QCOMPARE(reports.back().currentPage, std::optional<int>(3));
        // Asked before every page (and while a page is read).
        QVERIFY(checks >= 4);
    }

    // Several imports may run at once, each on its own thread.
    void concurrentImports() {
        const QString path = pdfOf(pagesLongScript());
        const auto sequential = PDFImporter::importFile(path, PdfDocumentText::opener());
        QVERIFY(sequential.has_value());
        // Sized before the threads start, because each thread holds a reference to its slot and a
        // growing vector would move the slots. A slot starts as an empty script, so one that was
        // not filled would differ from the sequential result.
        std::vector<std::expected<Elements, PDFImporter::ImportError>> results(4);
        std::vector<std::thread> threads;
        for (auto& slot : results) {
            threads.emplace_back([&slot, &path] {
                slot = PDFImporter::importFile(path, PdfDocumentText::opener());
            });
        }
        // The results may be read only after the joins; until then the threads may still be
        // writing them.
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const auto& result : results) {
            QVERIFY(result == sequential);
        }
    }

    // Pages read on several threads, each with a helper of its own, give the same result as
    // pages read one by one on the caller's thread, with progress still in page order; a
    // cancellation still stops right after the page it saw.
    void threadsReadTheSameScript() {
        Elements script;
        // Five copies of 127 elements make 635, well over the bounds checked below.
        for (int copy = 0; copy < 5; ++copy) {
            const Elements part = pagesLongScript();
            script.insert(script.end(), part.begin(), part.end());
        }
        test::ScreenplayPdfOptions options;
        options.titlePage = {{QStringLiteral("title"), QStringLiteral("THE LAST LIGHT")},
                             {QStringLiteral("credit"), QStringLiteral("WRITTEN BY")},
                             {QStringLiteral("author"), QStringLiteral("Jane Doe")}};
        options.sceneNumbersInBothMargins = true;
        options.watermark = QStringLiteral("CONFIDENTIAL");
        const QString path = pdfOf(script, options);
        int singlePages = 0;
        const auto single = PDFImporter::importFileFull(
            path, PdfDocumentText::opener(), [&](const PDFImporter::ImportProgress& p) {
                // Keeps the highest page number reported. Reports of the later stages may carry no
                // page and then count as 0, which leaves the maximum as it is.
                singlePages = std::max(singlePages, p.currentPage.value_or(0));
            });
        QVERIFY(single.has_value());
        // These bounds guard the comparisons further down: two runs that both read next to nothing
        // would agree as well.
        QVERIFY(singlePages > 20);
        QVERIFY(single->elements.size() > 150);
        QCOMPARE(single->metadata.size(), std::size_t(3));

        for (const int threads : {0, 3, 8}) {
            std::vector<int> pages;
            const auto threaded = PDFImporter::importFileFull(
                path, PdfDocumentText::opener(),
                [&](const PDFImporter::ImportProgress& p) {
                    // Runs inside the callback, so a failure returns from the callback alone; the
                    // test is marked as failed but the import goes on.
                    QVERIFY(std::this_thread::get_id() == m_mainThread);
                    if (p.currentPage) {
                        pages.push_back(*p.currentPage);
                    }
                },
                {}, threads);
            QVERIFY(threaded.has_value());
            QCOMPARE(describe(threaded->elements).join(u'\n'),
                     describe(single->elements).join(u'\n'));
            QVERIFY(*threaded == *single);
            // One more than the number of pages, for the report of page 0. Together with the loop
            // this asks for 0, 1, 2 and so on, without a gap, a repeat or a swap, in whatever
            // order the threads finish.
            QCOMPARE(pages.size(), std::size_t(singlePages + 1));
            for (std::size_t i = 0; i < pages.size(); ++i) {
                QCOMPARE(pages[i], int(i));
            }
        }

        std::vector<PDFImporter::ImportProgress> reports;
        const auto cancelled = PDFImporter::importFileFull(
            path, PdfDocumentText::opener(),
            [&](const PDFImporter::ImportProgress& p) { reports.push_back(p); },
            [&] { return reports.back().currentPage == 3; }, 4);
        QCOMPARE(cancelled, std::unexpected(PDFImporter::ImportError::cancelled));
        // Again pages 0 to 3, as with one thread: pages that other threads may have read ahead are
        // not reported.
        QCOMPARE(reports.size(), std::size_t(4));
    }

    // Files that are not PDFs, or are broken, give the importer's error or whatever text
    // survives; never a crash or a hang.
    void brokenFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");  // -1: any outcome but a crash

        const int unreadable = int(PDFImporter::ImportError::unreadable);
        const int empty = int(PDFImporter::ImportError::empty);
        QTest::newRow("empty file") << QByteArray() << unreadable;
        QTest::newRow("plain text") << QByteArray("INT. HOUSE - DAY\nHello.\n") << unreadable;
        QTest::newRow("header only") << QByteArray("%PDF-1.7\n") << unreadable;
        // A file that can be read but has no page is "empty", not "unreadable". It has no
        // cross-reference table either, so its objects must be found without one.
        QTest::newRow("no pages")
            << QByteArray(
                   "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                   "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                   "trailer << /Root 1 0 R >>\n%%EOF\n")
            << empty;

        // Needed only while the valid file is written and read back; the rows keep the bytes
        // themselves.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("valid.pdf"));
        test::writeScreenplayPdf(path, pagesLongScript());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray valid = file.readAll();
        // The first half has lost the end of the file, where a reader looks for the
        // cross-reference table; the last half has lost the header and the early objects.
        QTest::newRow("first half") << valid.first(valid.size() / 2) << -1;
        QTest::newRow("last half") << valid.sliced(valid.size() / 2) << -1;
        // Deterministic damage spread over the file: objects, streams and the cross-reference.
        quint32 state = 12345;
        for (int round = 0; round < 12; ++round) {
            QByteArray damaged = valid;
            for (int hit = 0; hit < 40; ++hit) {
                // A linear congruential generator in 32-bit unsigned arithmetic, where overflow
                // wraps by definition, so each run damages the same places. The state is carried
                // from round to round, which gives the rounds different damage.
                state = state * 1664525u + 1013904223u;
                // The remainder picks the place and the top eight bits give the new byte. A place
                // can be hit twice, or get the byte it had, so a round changes at most 40 bytes.
                damaged[qsizetype(state % quint32(damaged.size()))] = char(state >> 24);
            }
            QTest::newRow(qPrintable(QStringLiteral("damaged %1").arg(round))) << damaged << -1;
        }
    }

    void brokenFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        const QString path = m_dir.filePath(QStringLiteral("broken.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closed before the import, because bytes still in the file's buffer would be missing for
        // the reader. The name is used again by the next row, which truncates the file first.
        file.close();
        const auto result = PDFImporter::importFileFull(path, PdfDocumentText::opener());
        // In the rows marked -1 the check is that the import came back at all; both a script and
        // an error are accepted.
        if (error >= 0) {
            QVERIFY(!result.has_value());
            QCOMPARE(int(result.error().kind), error);
        }
    }

    // A path that does not exist gives the same error as a file that is no PDF.
    void missingFile() {
        const auto result = PDFImporter::importFileFull(
            m_dir.filePath(QStringLiteral("does-not-exist.pdf")), PdfDocumentText::opener());
        QCOMPARE(result, std::unexpected(PDFImporter::ImportError::unreadable));
    }

    // The title page as the application prints it reads back field by field: a title of two
    // lines, the story credit, the draft date and the copyright line included.
    void printedTitlePage() {
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("THE LAST\nLIGHT");
        metadata.credit = QStringLiteral("Written by");
        metadata.author = QStringLiteral("Jane Doe");
        metadata.storyBy = QStringLiteral("John Roe");
        metadata.draftDate = QStringLiteral("2024-03-01");
        metadata.contact = QStringLiteral("Harbour Pictures\n12 Quay Street");
        metadata.copyright = QStringLiteral("\u00A9 2024 Jane Doe");
        const QString path = m_dir.filePath(QStringLiteral("titlepage.pdf"));
        {
            // The block ends the painter and then the writer, in the reverse order of their
            // declaration. The PDF is complete only after that, so the import has to stay outside
            // the block.
            QPdfWriter writer(path);
            // At 72 dots per inch one unit is one point, so the Letter page is 612 units wide, the
            // width handed to draw() below. With no margins the painter's origin is the corner of
            // the page.
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter(&writer);
            TitlePageText::draw(painter, metadata, QColor(Qt::black), 612);
        }
        const auto result = PDFImporter::importFileFull(path, PdfDocumentText::opener());
        QVERIFY(result.has_value());
        const std::map<QString, QString> expected = {
            {QStringLiteral("title"), QStringLiteral("THE LAST\nLIGHT")},
            {QStringLiteral("credit"), QStringLiteral("Written By")},
            {QStringLiteral("author"), QStringLiteral("Jane Doe")},
            {QStringLiteral("storyBy"), QStringLiteral("John Roe")},
            {QStringLiteral("draftDate"), QStringLiteral("2024-03-01")},
            {QStringLiteral("contact"), QStringLiteral("Harbour Pictures\n12 Quay Street")},
            {QStringLiteral("copyright"), QStringLiteral("\u00A9 2024 Jane Doe")},
        };
        QCOMPARE(result->metadata, expected);
        // The file is a title page and nothing else, so no line may be left over as script.
        QVERIFY(result->elements.empty());
    }

    // A page turned by /Rotate reads as the same script as the page unturned.
    void rotatedPages_data() {
        QTest::addColumn<int>("rotate");
        for (const int rotate : {0, 90, 180, 270}) {
            QTest::newRow(qPrintable(QString::number(rotate))) << rotate;
        }
    }

    void rotatedPages() {
        QFETCH(int, rotate);
        // The content is the same in each row and the /Rotate entry alone changes, so the importer
        // has to undo the turn before it judges lines by their place.
        const auto result = PDFImporter::importFileFull(fileOf(courierPdf({kitchenPage()}, rotate)),
                                                        PdfDocumentText::opener());
        QVERIFY(result.has_value());
        QCOMPARE(describe(result->elements).join(u'\n'), describe(onePageScript()).join(u'\n'));
    }

    // Control characters and marks that turn the direction of text, which a PDF's text can map
    // its characters to, reach neither the elements nor the title-page fields.
    void controlCharactersAreDropped() {
        // Maps the codes 1 to 5 to a bell, a right-to-left override, a delete, a left-to-right
        // isolate and an escape, and the printable range 20 to 7E to itself. The count before
        // beginbfchar has to match the number of pairs after it.
        const QByteArray toUnicode =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Ctl def "
            "/CMapType 2 def\n1 begincodespacerange <00> <FF> endcodespacerange\n"
            "5 beginbfchar <01> <0007> <02> <202E> <03> <007F> <04> <2066> <05> <001B> "
            "endbfchar\n1 beginbfrange <20> <7E> <0020> endbfrange\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end";
        // The doubled backslash puts an octal escape into the PDF string: "\002" there is the code
        // 2, which the map turns into U+202E. "THE LAST\002 LIGHT" thus holds the override before
        // the space and has to come back without it, the space kept.
        const QByteArray title = courierLines({{250, 500, "\\004THE LAST\\002 LIGHT"},
                                               {270, 450, "Written by"},
                                               {270, 420, "Jane\\005 Doe\\003"}});
        const QByteArray body = courierLines({{108, 720, "INT. KI\\001TCHEN - DAY"},
                                              {108, 696, "The \\002kettle whistles.\\003"},
                                              {252, 672, "\\004LENA"},
                                              {180, 660, "Tea?\\001"}});
        // The map is the one extra object and so has number 4, which the font's /ToUnicode entry
        // names. Both pages use that font.
        const auto result =
            PDFImporter::importFileFull(fileOf(courierPdf({title, body}, 0, "/ToUnicode 4 0 R",
                                                          {streamObject(QByteArray(), toUnicode)})),
                                        PdfDocumentText::opener());
        QVERIFY(result.has_value());
        QCOMPARE(describe(result->elements).join(u'\n'), describe(onePageScript()).join(u'\n'));
        const std::map<QString, QString> expected = {
            {QStringLiteral("title"), QStringLiteral("THE LAST LIGHT")},
            {QStringLiteral("credit"), QStringLiteral("Written By")},
            {QStringLiteral("author"), QStringLiteral("Jane Doe")},
        };
        QCOMPARE(result->metadata, expected);
    }

    // Pages that would keep poppler busy without end, or far longer than their text deserves,
    // are given up when their time runs out; the import ends with what the other pages hold,
    // and when they hold nothing it says which page took too long, not that the PDF holds no
    // text.
    void pagesBeyondTheirBudget_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");  // -1: a result or any error, as long as it ends
        QTest::addColumn<int>("page");   // the page the error names

        const QByteArray bomb = formBombPdf();
        // Keeps the file small, so that it is the nested drawing that takes the time and not the
        // size.
        QVERIFY(bomb.size() < 22 * 1024);
        const int overTime = int(PDFImporter::ImportError::pageOverTime);
        QTest::newRow("forms calling each other") << bomb << overTime << 1;
        // The first page draws a line and no text, so it is finished but adds nothing. Pages in
        // errors count from 1, so the one that took too long is page 2.
        QTest::newRow("forms after a page without text")
            << formBombPdf({QByteArray("0 0 m 10 10 l S")}) << overTime << 2;

        QByteArray runs = "BT /F1 3 Tf\n";
        // Fills a grid of 100 columns and 200 rows, each letter placed by its own matrix. Run 0 is
        // at (20, 770) and run 19999 at (564.5, 33.7), so the whole grid lies on the page. The
        // division i / 100 is meant to be an integer one, as it gives the row.
        for (int i = 0; i < 20000; ++i) {
            runs += "1 0 0 1 " + QByteArray::number(20 + (i % 100) * 5.5, 'f', 1) + ' ' +
                    QByteArray::number(770 - (i / 100) * 3.7, 'f', 1) + " Tm (a) Tj\n";
        }
        runs += "ET";
        // Whether this page is done in time depends on the machine, so any outcome is accepted and
        // the page column is not compared.
        QTest::newRow("20000 one-letter runs") << courierPdf({runs}) << -1 << 0;
    }

    void pagesBeyondTheirBudget() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        QFETCH(int, page);
        PdfDocumentText::Budget budget;
        // The limit is 300 milliseconds, so the rows that cannot finish are over soon.
        budget.time = std::chrono::milliseconds(300);
        const auto result =
            PDFImporter::importFileFull(fileOf(bytes), PdfDocumentText::opener(budget));
        if (error >= 0) {
            QVERIFY(!result.has_value());
            QCOMPARE(int(result.error().kind), error);
            QCOMPARE(result.error().page, page);
        }
    }

    // Text drawn in a state that makes poppler place its glyphs out of their order (mirrored,
    // upside down against the page, running backwards, or with no size or advance) is left out,
    // never put in the script or the title scrambled or reversed, and the rest of its page is
    // imported; text turned as a whole, and deep but sound graphics states, read in order.
    void degenerateTextStates_data() {
        QTest::addColumn<QByteArray>("title");  // the title page's content
        QTest::addColumn<QByteArray>("body");   // the script page's content
        // A second font (its /Widths and the like) and what a form on the script page draws in
        // it; none when empty.
        QTest::addColumn<QByteArray>("formFont");
        QTest::addColumn<QByteArray>("formText");

        const QList<std::tuple<int, int, QByteArray>> title{
            {250, 500, "THE LAST LIGHT"}, {270, 450, "Written by"}, {270, 420, "Jane Doe"}};
        const QList<std::tuple<int, int, QByteArray>> body{{108, 720, "INT. KITCHEN - DAY"},
                                                           {108, 696, "The kettle whistles."},
                                                           {252, 672, "LENA"},
                                                           {180, 660, "Tea?"}};
        // Lines in 12-point Courier set up by `state` before each is placed at its origin.
        const auto lines = [](const QList<std::tuple<int, int, QByteArray>>& text,
                              const QByteArray& state) {
            QByteArray content;
            for (const auto& [x, y, line] : text) {
                // The state goes before Td inside the same text object, so it holds for the line
                // that follows.
                content += "BT /F1 12 Tf " + state + ' ' + QByteArray::number(x) + ' ' +
                           QByteArray::number(y) + " Td (" + line + ") Tj ET\n";
            }
            return content;
        };
        // The same lines drawn through a text matrix, each at the other end of its run.
        const auto matrixLines = [](const QList<std::tuple<int, int, QByteArray>>& text,
                                    const QByteArray& matrix, bool turned) {
            QByteArray content;
            for (const auto& [x, y, line] : text) {
                // A Courier character is 600 thousandths of the font size wide, which is 7.2
                // points at size 12; "LENA" is 28.8 points wide.
                const double width = double(line.size()) * 7.2;
                // Turned, the origin goes through the middle of the 612 by 792 page: (108, 720)
                // becomes (504, 72), and the matrix runs the text back from there. Otherwise x
                // alone moves, to the right-hand end of the run.
                const double atX = turned ? 612 - x : x + width;
                const double atY = turned ? 792 - y : y;
                content += "BT /F1 12 Tf " + matrix + ' ' + QByteArray::number(atX) + ' ' +
                           QByteArray::number(atY) + " Tm (" + line + ") Tj ET\n";
            }
            return content;
        };
        QByteArray negativeWidths = "/FirstChar 32 /LastChar 126 /Widths [";
        // /Widths needs one entry for each code from /FirstChar to /LastChar, here 95. The value
        // is Courier's own width with its sign turned, so the text advances backwards.
        for (int code = 32; code <= 126; ++code) {
            negativeWidths += "-600 ";
        }
        negativeWidths += ']';
        // The script, and one line below it that cannot be read in order.
        const QByteArray titlePage = lines(title, {});
        const QByteArray script = lines(body, {});
        // Uses the font F2, which the page itself does not have; degenerateTextStates() supplies
        // it in a form, so the odd font reaches this line and no other.
        const QByteArray ghost = "BT /F2 12 Tf 300 400 Td (GHOST LINE) Tj ET";

        QTest::newRow("text turned upside down as a whole")
            << matrixLines(title, "-1 0 0 -1", true) << matrixLines(body, "-1 0 0 -1", true)
            << QByteArray() << QByteArray();
        // A negative size flips the glyphs both ways and moves backwards, the same as a half turn.
        // The origins are those of the turned page: 612 - 362 = 250 and 792 - 292 = 500 for the
        // title. As the whole page is turned alike, its text has to be read.
        QTest::newRow("negative font size, the page turned")
            << QByteArray(
                   "BT /F1 -12 Tf 362 292 Td (THE LAST LIGHT) Tj ET\n"
                   "BT /F1 -12 Tf 342 342 Td (Written by) Tj ET\n"
                   "BT /F1 -12 Tf 342 372 Td (Jane Doe) Tj ET\n")
            << QByteArray(
                   "BT /F1 -12 Tf 504 72 Td (INT. KITCHEN - DAY) Tj ET\n"
                   "BT /F1 -12 Tf 504 96 Td (The kettle whistles.) Tj ET\n"
                   "BT /F1 -12 Tf 360 120 Td (LENA) Tj ET\n"
                   "BT /F1 -12 Tf 432 132 Td (Tea?) Tj ET\n")
            << QByteArray() << QByteArray();
        // The same negative size on one line of an upright page: here the line is left out and the
        // rest is kept.
        QTest::newRow("negative font size, one line upside down")
            << titlePage << script + "BT /F1 -12 Tf 400 400 Td (GHOST LINE) Tj ET\n"
            << QByteArray() << QByteArray();
        QTest::newRow("zero font size")
            << titlePage << script + "BT /F1 0 Tf 300 400 Td (GHOST LINE) Tj ET\n"
            << QByteArray() << QByteArray();
        // Tz stays in force after ET, so a line added behind this one would be scaled to nothing
        // as well.
        QTest::newRow("zero horizontal scaling")
            << titlePage << script + "BT /F1 12 Tf 0 Tz 300 400 Td (GHOST LINE) Tj ET\n"
            << QByteArray() << QByteArray();
        QTest::newRow("negative horizontal scaling")
            << titlePage << script + "BT /F1 12 Tf -100 Tz 400 400 Td (GHOST LINE) Tj ET\n"
            << QByteArray() << QByteArray();
        QTest::newRow("a mirrored text matrix")
            << titlePage << script + "BT /F1 12 Tf -1 0 0 1 400 400 Tm (GHOST LINE) Tj ET\n"
            << QByteArray() << QByteArray();
        QTest::newRow("a huge /FirstChar")
            << titlePage << script
            << QByteArray("/FirstChar 4294967295 /LastChar 4294967295 /Widths [600]") << ghost;
        QTest::newRow("negative widths") << titlePage << script << negativeWidths << ghost;
        QByteArray saves;
        QByteArray restores;
        // Saves and restores come in equal number, with the script drawn at the deepest level. The
        // states are deep but valid, so the whole script has to be read.
        for (int i = 0; i < 100000; ++i) {
            saves += "q ";
            restores += "Q ";
        }
        QTest::newRow("100,000 nested graphics states")
            << titlePage << saves + script + restores << QByteArray() << QByteArray();
    }

    void degenerateTextStates() {
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, formFont);
        QFETCH(QByteArray, formText);
        QList<QByteArray> extraObjects;
        QByteArray resources;
        // An empty text means that the row needs no second font, and the document gets neither the
        // font nor the form.
        if (!formText.isEmpty()) {
            // Objects 4 and 5, after the catalog, the page tree and the first font.
            extraObjects << "<< /Type /Font /Subtype /Type1 /BaseFont /Courier " + formFont + " >>"
                         << streamObject(
                                "/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                "/Resources << /Font << /F2 4 0 R >> >>",
                                formText);
            // Added straight to the body, which therefore has to end in a line feed, as the bodies
            // made by lines() do. The resources go to both pages, but the script page alone draws
            // the form.
            body += "/X0 Do\n";
            resources = "/XObject << /X0 5 0 R >>";
        }
        const auto result = PDFImporter::importFileFull(
            fileOf(courierPdf({title, body}, 0, QByteArray(), extraObjects, resources)),
            PdfDocumentText::opener());
        QVERIFY(result.has_value());
        QCOMPARE(describe(result->elements).join(u'\n'), describe(onePageScript()).join(u'\n'));
        const std::map<QString, QString> expected = {
            {QStringLiteral("title"), QStringLiteral("THE LAST LIGHT")},
            {QStringLiteral("credit"), QStringLiteral("Written By")},
            {QStringLiteral("author"), QStringLiteral("Jane Doe")},
        };
        QCOMPARE(result->metadata, expected);
        // Leaving out a line does not count as leaving out its page.
        QVERIFY(result->pagesLeftOut.empty());
    }

    // Cancelling while a page is being read stops the import inside that page.
    void cancellationInsideAPage() {
        const QString path = fileOf(formBombPdf());
        // Counts the questions: the first five are answered no and the sixth yes. The document has
        // a single page, so the sixth cannot come from before another page.
        int checks = 0;
        // Not before the page, but at the fifth look while it is read.
        const auto result = PDFImporter::importFileFull(path, PdfDocumentText::opener(), {},
                                                        [&] { return ++checks > 5; });
        QCOMPARE(result, std::unexpected(PDFImporter::ImportError::cancelled));
        QVERIFY(checks > 5);
    }

    // A PDF without text passes as a title page that says nothing.
    void pageWithoutText() {
        const QString path = m_dir.filePath(QStringLiteral("blank.pdf"));
        {
            QPdfWriter writer(path);
            QPainter painter(&writer);
            // Puts a shape on the page, so there is something drawn but no text. Unlike a document
            // without pages, this one imports without an error.
            painter.drawRect(100, 100, 2000, 2000);
        }
        const auto result = PDFImporter::importFileFull(path, PdfDocumentText::opener());
        QVERIFY(result.has_value());
        QVERIFY(result->elements.empty());
        QVERIFY(result->metadata.empty());
    }

    // Words set so tight that no gap is left between them still read apart: the text helper
    // says which words a space follows, and the page text keeps that space.
    void wordsSetTightKeepTheirSpaces() {
        const QString path = m_dir.filePath(QStringLiteral("tight.pdf"));
        {
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setResolution(72);
            QPainter painter(&writer);
            QFont font(QStringLiteral("Courier Prime"));
            font.setPixelSize(12);
            // Takes 70 percent of a space's width away between words, measured before the font has
            // any word spacing. A space of 7.2 units would lose 5.04 and keep 2.16.
            font.setWordSpacing(-0.7 * QFontMetricsF(font).horizontalAdvance(u' '));
            painter.setFont(font);
            painter.drawText(QPointF(108, 100), QStringLiteral("TIGHT WORDS HERE"));
        }
        // Asks the reader for the page itself, as the test is about the page's text and not about
        // the elements made from it. Page indexes start at 0 here.
        const std::unique_ptr<PdfDocumentSource> document = PdfDocumentText::opener()(path);
        QVERIFY(document);
        const std::unique_ptr<PdfPageSource> page = document->page(0);
        QVERIFY(page);
        QCOMPARE(page->string().trimmed(), QStringLiteral("TIGHT WORDS HERE"));
    }

    // A document whose reader was let go (with pages announced and not read, or none) still
    // produces every page, the same as a document that kept its reader.
    void pagesAfterTheReaderIsReleased() {
        const QString path = pdfOf(pagesLongScript());
        // Two readers of the same file: one is left alone as the reference, the other is released
        // again and again.
        const std::unique_ptr<PdfDocumentSource> kept = PdfDocumentText::opener()(path);
        const std::unique_ptr<PdfDocumentSource> released = PdfDocumentText::opener()(path);
        QVERIFY(kept && released);
        QVERIFY(kept->pageCount() >= 3);
        const auto sameAsKept = [&](int index) {
            const std::unique_ptr<PdfPageSource> expected = kept->page(index);
            const std::unique_ptr<PdfPageSource> page = released->page(index);
            // The text must not be empty before the bounds of character 0 are asked for, as an
            // empty page has no such character; two empty pages would also agree without proving
            // anything. The bounds show that places on the page survive as well as the text.
            return expected && page && !page->string().isEmpty() &&
                   page->string() == expected->string() &&
                   page->characterBounds(0) == expected->characterBounds(0);
        };
        released->releaseReader();
        QVERIFY(sameAsKept(0));
        // Pages 1 and 2 are announced and the reader is let go before either is read; then page 2
        // is asked for first, so the order of the announcements does not bind the reads.
        released->announcePage(1);
        released->announcePage(2);
        released->releaseReader();
        QVERIFY(sameAsKept(2));
        released->releaseReader();
        // A second release with nothing in between has to do no harm, and a page announced after
        // it must still be read.
        released->releaseReader();
        released->announcePage(1);
        QVERIFY(sameAsKept(1));
    }
};

VIVEVOD_REGISTER_TEST(PdfImportTest);

#include "PdfImportTest.moc"
