#include "PaginationTestSupport.h"

#include "editor/engine/EditorBuffer.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "fountain/FountainImporter.h"
#include "pagination/PDFExporter.h"
#include "pagination/PrintLayout.h"
#include "renderkit/ParagraphLineBreaker.h"
#include "renderkit/ScreenplayFonts.h"
#include "support/TestRegistry.h"

#include <QGlyphRun>
#include <QTest>
#include <QTextLayout>

#include <functional>

using namespace vivevod;
using namespace vivevod::pgtest;

namespace {

std::vector<ScriptElement> sampleElements(std::map<QString, QString>* metadata = nullptr) {
    const auto imported = FountainImporter::importFile(
        QStringLiteral(VIVEVOD_SOURCE_DIR "/resources/samples/Sample.fountain"));
    if (!imported) {
        return {};
    }
    if (metadata) {
        *metadata = imported->metadata;
    }
    return imported->elements;
}

// A scene whose speech runs over the first page: 50 one-line actions, BOB's cue, a three-line
// and a five-line speech.
std::vector<ScriptElement> speechAcrossABreak() {
    std::vector<ScriptElement> out;
    out.push_back(
        element(ElementType::sceneHeading, QStringLiteral("INT. LIGHTHOUSE - NIGHT #7#")));
    for (int i = 1; i < 50; ++i) {
        out.push_back(element(ElementType::action, QStringLiteral("Line %1").arg(i)));
    }
    out.push_back(element(ElementType::character, QStringLiteral("BOB")));
    out.push_back(element(ElementType::dialogue, QStringLiteral("word ").repeated(18)));
    out.push_back(element(ElementType::dialogue, QStringLiteral("more ").repeated(30)));
    out.push_back(element(ElementType::sceneHeading, QStringLiteral("EXT. SHORE - DAY")));
    out.push_back(element(ElementType::action, QStringLiteral("The end.")));
    return out;
}

// A speech of `count` sentences ("Then 1 on on ... on."), some two and a half lines each, after
// 20 one-line actions and BOB's cue.
std::vector<ScriptElement> speechOfSentences(int count) {
    std::vector<ScriptElement> out = oneLineActions(20);
    out.push_back(element(ElementType::character, QStringLiteral("BOB")));
    QStringList sentences;
    for (int i = 1; i <= count; ++i) {
        sentences << QStringLiteral("Then %1 ").arg(i) + QStringLiteral("on ").repeated(24) +
                         QStringLiteral("and on.");
    }
    out.push_back(element(ElementType::dialogue, sentences.join(QLatin1Char(' '))));
    out.push_back(element(ElementType::action, QStringLiteral("After.")));
    return out;
}

// An action paragraph that no page holds (some 75 lines), right after a heading.
std::vector<ScriptElement> overTallAction() {
    return {element(ElementType::sceneHeading, QStringLiteral("INT. HALL - DAY")),
            element(ElementType::action, words(QStringLiteral("a"), 900)),
            element(ElementType::action, QStringLiteral("The end."))};
}

// A speech that no page holds (some 130 lines of dialogue), starting down the first page.
std::vector<ScriptElement> overTallSpeech() {
    std::vector<ScriptElement> out = oneLineActions(20);
    out.push_back(element(ElementType::character, QStringLiteral("BOB")));
    out.push_back(element(ElementType::dialogue, words(QStringLiteral("b"), 900)));
    out.push_back(element(ElementType::action, QStringLiteral("After.")));
    return out;
}

// A heading at the foot of a full page, then a block taller than a page.
std::vector<ScriptElement> headingPlusBlock() {
    std::vector<ScriptElement> out = oneLineActions(54);
    out.push_back(element(ElementType::sceneHeading, QStringLiteral("EXT. ROOF - NIGHT")));
    out.push_back(element(ElementType::action, words(QStringLiteral("c"), 900)));
    return out;
}

// `count` one-line actions, each after a section or a synopsis and an empty line, with an empty
// line after it: the outline of a script, which a print with the default options leaves out.
std::vector<ScriptElement> outlinedActions(int count) {
    std::vector<ScriptElement> out;
    for (int i = 1; i <= count; ++i) {
        out.push_back(i % 2 ? element(ElementType::section, QStringLiteral("Part %1").arg(i))
                            : element(ElementType::synopsis, QStringLiteral("Then %1").arg(i)));
        out.push_back(element(ElementType::action, QString()));
        out.push_back(element(ElementType::action, QStringLiteral("Line %1").arg(i)));
        out.push_back(element(ElementType::action, QString()));
    }
    return out;
}

test::PdfContent read(const std::optional<QByteArray>& pdf) {
    if (!pdf) {
        return {};
    }
    return test::readPdf(*pdf).value_or(test::PdfContent{});
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<ScriptElement>)

class PDFExportTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyTextGivesNoDocument() {
        QVERIFY(!PDFExporter::exportText(AttributedString(), std::nullopt, PDFExportOptions{}));
    }

    // The exported PDF has the editor's pages and the editor's lines, page for page.
    void pagesAndLinesMatchTheEditor_data() {
        QTest::addColumn<std::vector<ScriptElement>>("elements");
        // With dual dialogue the two columns share baselines, so lines are compared as words.
        QTest::addColumn<bool>("sameLineOrder");
        QTest::newRow("sample") << sampleElements() << false;
        QTest::newRow("speech across a break") << speechAcrossABreak() << true;
        std::vector<ScriptElement> longer;
        for (int i = 0; i < 6; ++i) {
            const std::vector<ScriptElement> sample = sampleElements();
            longer.insert(longer.end(), sample.begin(), sample.end());
        }
        QTest::newRow("sample six times") << longer << false;
        QTest::newRow("over-tall action") << overTallAction() << true;
        QTest::newRow("over-tall speech") << overTallSpeech() << true;
        QTest::newRow("heading plus block") << headingPlusBlock() << true;
        std::vector<ScriptElement> dual = oneLineActions(40);
        dual.push_back(element(ElementType::character, QStringLiteral("ANN")));
        dual.push_back(element(ElementType::dialogue, words(QStringLiteral("d"), 400)));
        dual.push_back(element(ElementType::dualDialogueCharacter, QStringLiteral("BOB")));
        dual.push_back(element(ElementType::dualDialogue, words(QStringLiteral("e"), 300)));
        dual.push_back(element(ElementType::action, QStringLiteral("They stop.")));
        QTest::newRow("over-tall dual dialogue") << dual << false;
        QTest::newRow("sections and synopses") << outlinedActions(60) << true;
        // Cut after a sentence, the rest of the speech is laid out anew on the next page.
        QTest::newRow("speech cut after sentences") << speechOfSentences(60) << false;
    }
    void pagesAndLinesMatchTheEditor() {
        QFETCH(std::vector<ScriptElement>, elements);
        QFETCH(bool, sameLineOrder);
        QVERIFY(!elements.empty());
        EditorFixture fixture(elements);
        PDFExportOptions options;
        options.includeTitlePage = false;
        options.includeSceneNumbers = false;
        const test::PdfContent pdf = read(PDFExporter::exportDocument(fixture.document, options));
        QCOMPARE(qsizetype(pdf.pages.size()),
                 qsizetype(fixture.paginator->pageBreaks().size() + 1));
        QString failure;
        QVERIFY2(onlyBodyTextInBody(pdf, &failure), qPrintable(failure));
        QStringList printed;
        for (const test::PdfPage& page : pdf.pages) {
            for (const QString& line : bodyLines(page)) {
                if (!line.endsWith(QStringLiteral("(CONT'D)"))) {
                    printed << line;
                }
            }
        }
        QStringList editor = editorLines(fixture.view);
        // The exporter prints forced scene numbers in the margins, not in the heading.
        for (QString& line : editor) {
            line.remove(QStringLiteral(" #7#"));
        }
        if (sameLineOrder) {
            QCOMPARE(printed, editor);
        } else {
            QStringList printedWords = printed.join(QLatin1Char(' ')).split(QLatin1Char(' '));
            QStringList editorWords = editor.join(QLatin1Char(' ')).split(QLatin1Char(' '));
            printedWords.sort();
            editorWords.sort();
            QCOMPARE(printedWords, editorWords);
        }
    }

    // A dual-dialogue pair stands where the two speeches stand in the script: the blank line
    // between them goes with the columns, so one blank line parts the pair from what follows,
    // as it does a single speech. The editor's pages count the pair alike.
    void dualDialogueKeepsTheScriptsSpacing() {
        std::vector<ScriptElement> elements;
        // Eleven pairs of five lines each and a last line fill one page of 57 lines.
        for (int i = 1; i <= 11; ++i) {
            elements.push_back(element(ElementType::action, QStringLiteral("Before %1.").arg(i)));
            elements.push_back(element(ElementType::action, QString()));
            elements.push_back(element(ElementType::character, QStringLiteral("BOB")));
            elements.push_back(element(ElementType::dialogue, QStringLiteral("Hi.")));
            elements.push_back(element(ElementType::action, QString()));
            elements.push_back(element(ElementType::dualDialogueCharacter, QStringLiteral("MAYA")));
            elements.push_back(element(ElementType::dualDialogue, QStringLiteral("Hello.")));
            elements.push_back(element(ElementType::action, QString()));
        }
        elements.push_back(element(ElementType::action, QStringLiteral("After.")));
        EditorFixture fixture(elements);
        PDFExportOptions options;
        options.includeTitlePage = false;
        const test::PdfContent pdf = read(PDFExporter::exportDocument(fixture.document, options));
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        QVERIFY(fixture.paginator->pageBreaks().empty());
        const test::PdfPage& page = pdf.pages.front();
        const auto top = [&](const QString& text) {
            const std::optional<test::PdfLine> line = page.line(text);
            return line ? line->box.top() : -1000.0;
        };
        const double pitch = top(QStringLiteral("Hi. Hello.")) - top(QStringLiteral("BOB MAYA"));
        QVERIFY2(std::abs(pitch - 12) < 0.5, qPrintable(page.text()));
        // One blank line before the pair and one after it.
        QCOMPARE(qRound(top(QStringLiteral("BOB MAYA")) - top(QStringLiteral("Before 1."))), 24);
        QCOMPARE(qRound(top(QStringLiteral("Before 2.")) - top(QStringLiteral("Hi. Hello."))), 24);
        // Each pair, with the action and the two blank lines, takes five lines of the page.
        QCOMPARE(qRound(top(QStringLiteral("Before 3.")) - top(QStringLiteral("Before 2."))), 60);
    }

    // A speech that no page holds is cut between lines: every page it runs off ends with
    // "(MORE)" below its last line and the next begins with the speaker's "(CONT'D)", at the
    // editor's breaks. A heading never ends a page.
    void overTallParagraphsAreCutBetweenLines() {
        EditorFixture speech(overTallSpeech());
        PDFExportOptions options;
        options.includeTitlePage = false;
        options.includeSceneNumbers = false;
        const test::PdfContent pdf = read(PDFExporter::exportDocument(speech.document, options));
        const std::vector<PageBreak> breaks = speech.paginator->pageBreaks();
        QCOMPARE(pdf.pages.size(), breaks.size() + 1);
        QVERIFY(pdf.pages.size() >= 3);
        for (std::size_t p = 0; p + 1 < pdf.pages.size(); ++p) {
            QCOMPARE(breaks[p].continuingCharacter, std::optional<QString>(QStringLiteral("BOB")));
            const QStringList lines = bodyLines(pdf.pages[p]);
            // Two lines of the speech at least on either side of each cut.
            QVERIFY(lines.size() >= 2 && lines.last().startsWith(u'b') &&
                    lines[lines.size() - 2].startsWith(u'b'));
            const auto more = pdf.pages[p].line(QStringLiteral("(MORE)"));
            QVERIFY2(more.has_value(), qPrintable(QString::number(p)));
            QVERIFY(std::abs(more->box.top() - pdf.pages[p].line(lines.last())->box.top() - 12) <
                    0.5);
            const auto continued = pdf.pages[p + 1].line(QStringLiteral("BOB (CONT'D)"));
            QVERIFY(continued.has_value() && continued->box.bottom() <= 72);
            const QStringList next = bodyLines(pdf.pages[p + 1]);
            QVERIFY(next.size() >= 2 && next[0].startsWith(u'b') && next[1].startsWith(u'b'));
        }
        QVERIFY(!pdf.pages.back().line(QStringLiteral("(MORE)")));

        // The heading at the foot of a page keeps two lines of the block after it.
        EditorFixture block(headingPlusBlock());
        const test::PdfContent blockPdf =
            read(PDFExporter::exportDocument(block.document, options));
        const QStringList first = bodyLines(blockPdf.pages[0]);
        QCOMPARE(first.size(), 57);
        QCOMPARE(first[54], QStringLiteral("EXT. ROOF - NIGHT"));
        QVERIFY(first[55].startsWith(u'c') && first[56].startsWith(u'c'));
    }

    // A speech that runs over pages breaks after a sentence, as a typist breaks it: each page
    // it runs off ends with a whole sentence and "(MORE)", and the next goes on under the
    // speaker's "(CONT'D)" with the next sentence, from the start of a line. The editor counts
    // the same pages.
    void speechesBreakAfterASentence() {
        EditorFixture fixture(speechOfSentences(60));
        PDFExportOptions options;
        options.includeTitlePage = false;
        const test::PdfContent pdf = read(PDFExporter::exportDocument(fixture.document, options));
        const std::vector<PageBreak> breaks = fixture.paginator->pageBreaks();
        QCOMPARE(pdf.pages.size(), breaks.size() + 1);
        QVERIFY(pdf.pages.size() >= 3);
        for (std::size_t p = 0; p + 1 < pdf.pages.size(); ++p) {
            QCOMPARE(breaks[p].continuingCharacter, std::optional<QString>(QStringLiteral("BOB")));
            const QStringList lines = bodyLines(pdf.pages[p]);
            QVERIFY2(
                lines.last().endsWith(QStringLiteral("and on.")),
                qPrintable(QStringLiteral("page %1 ends \"%2\"").arg(p + 1).arg(lines.last())));
            QVERIFY(pdf.pages[p].line(QStringLiteral("(MORE)")).has_value());
            QVERIFY(pdf.pages[p + 1].line(QStringLiteral("BOB (CONT'D)")).has_value());
            const QStringList next = bodyLines(pdf.pages[p + 1]);
            QVERIFY2(next.first().startsWith(QStringLiteral("Then ")), qPrintable(next.first()));
        }
        // Every word printed once.
        QString printed;
        for (const test::PdfPage& page : pdf.pages) {
            printed += bodyLines(page).join(QLatin1Char(' ')) + QLatin1Char(' ');
        }
        for (int i = 1; i <= 60; ++i) {
            QCOMPARE(printed.count(QStringLiteral("Then %1 ").arg(i)), 1);
        }
    }

    void aPageHoldsFiftySevenLines() {
        EditorFixture fixture(oneLineActions(120));
        PDFExportOptions options;
        options.includeTitlePage = false;
        const test::PdfContent pdf = read(PDFExporter::exportDocument(fixture.document, options));
        QCOMPARE(pdf.pages.size(), std::size_t(3));
        QCOMPARE(bodyLines(pdf.pages[0]).size(), 57);
        QCOMPARE(bodyLines(pdf.pages[1]).first(), QStringLiteral("Line 58"));
        QCOMPARE(bodyLines(pdf.pages[2]).size(), 120 - 114);
    }

    void pagesCarryTheirMarks() {
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("The Lake");
        metadata.author = QStringLiteral("Ann Writer");
        metadata.contact = QStringLiteral("ann@example.invalid");
        metadata.draftDate = QStringLiteral("May 2026");
        EditorFixture fixture(speechAcrossABreak(), metadata);
        PDFExportOptions options;
        options.pageHeader = QStringLiteral("Blue Pages");
        options.watermark = QStringLiteral("CONFIDENTIAL");
        const test::PdfContent pdf = read(PDFExporter::exportDocument(fixture.document, options));
        QCOMPARE(pdf.pages.size(), std::size_t(3));  // title page and two body pages
        // The title page as the editor shows it: the title centred from 264 points down, the
        // draft date at the bottom right (ending 720 down, 72 in), the contact above it.
        const auto title = pdf.pages[0].line(QStringLiteral("The Lake"));
        QVERIFY(title.has_value());
        QVERIFY(std::abs(title->box.center().x() - 306) < 2);
        QVERIFY(title->box.top() > 260 && title->box.top() < 280);
        const auto date = pdf.pages[0].line(QStringLiteral("May 2026"));
        const auto contact = pdf.pages[0].line(QStringLiteral("ann@example.invalid"));
        QVERIFY(date.has_value() && contact.has_value());
        QVERIFY(std::abs(date->box.right() - 540) < 2);
        QVERIFY(date->box.bottom() > 705 && date->box.bottom() <= 721);
        QVERIFY(contact->box.bottom() < date->box.top());
        QVERIFY(pdf.pages[0].text().contains(QStringLiteral("CONFIDENTIAL")));
        const test::PdfPage& first = pdf.pages[1];
        const test::PdfPage& second = pdf.pages[2];
        // Header on both, page label on the second only.
        for (const test::PdfPage* page : {&first, &second}) {
            const auto header = page->line(QStringLiteral("Blue Pages"));
            QVERIFY(header.has_value() || page->text().contains(QStringLiteral("Blue Pages")));
            QVERIFY(page->text().contains(QStringLiteral("CONFIDENTIAL")));
        }
        QVERIFY(!first.text().contains(QStringLiteral("1.")));
        bool labelFound = false;
        for (const test::PdfWord& word : second.words) {
            if (word.text == QStringLiteral("2.")) {
                labelFound = true;
                QVERIFY(std::abs(word.box.right() - (612 - 36)) < 1.5);
                QVERIFY(word.box.top() < 50);
            }
        }
        QVERIFY(labelFound);
        // The header centred on the page.
        double headerLeft = -1;
        double headerRight = -1;
        for (const test::PdfWord& word : second.words) {
            if (word.text == QStringLiteral("Blue") && word.box.top() < 50) {
                headerLeft = word.box.left();
            } else if (word.text == QStringLiteral("Pages") && word.box.top() < 50) {
                headerRight = word.box.right();
            }
        }
        QVERIFY(headerLeft > 0 && headerRight > headerLeft);
        QVERIFY2(std::abs(headerLeft + headerRight - 612) < 1.5,
                 qPrintable(QStringLiteral("%1 %2").arg(headerLeft).arg(headerRight)));
        // (MORE) at the foot of the first body page, BOB (CONT'D) atop the second.
        // (MORE) on the line after the last one printed, at the cue's indent.
        const auto more = first.line(QStringLiteral("(MORE)"));
        QVERIFY(more.has_value());
        QVERIFY(std::abs(more->box.left() - 252) < 1);
        const auto above = first.line(bodyLines(first).last());
        QVERIFY(above.has_value());
        QVERIFY2(std::abs(more->box.top() - above->box.top() - 12) < 0.5,
                 qPrintable(QStringLiteral("%1 %2").arg(more->box.top()).arg(above->box.top())));
        const auto continued = second.line(QStringLiteral("BOB (CONT'D)"));
        QVERIFY(continued.has_value());
        QVERIFY(std::abs(continued->box.left() - 252) < 1);
        QVERIFY(continued->box.bottom() <= 72);
        // On the body's line grid: one line above the page's first line.
        const auto firstLine = second.line(bodyLines(second).first());
        QVERIFY(firstLine.has_value());
        QVERIFY2(std::abs(firstLine->box.top() - continued->box.top() - 12) < 0.5,
                 qPrintable(
                     QStringLiteral("%1 %2").arg(continued->box.top()).arg(firstLine->box.top())));
        // Scene numbers in both margins: the forced 7, then 8.
        bool left = false;
        bool right = false;
        for (const test::PdfWord& word : first.words) {
            if (word.text == QStringLiteral("7")) {
                left = left || std::abs(word.box.left() - 36) < 1;
                right = right || std::abs(word.box.right() - (612 - 36)) < 1.5;
            }
        }
        QVERIFY(left && right);
        QVERIFY(second.text().contains(QStringLiteral("8 EXT. SHORE - DAY 8")));
        QVERIFY(!first.text().contains(QStringLiteral("#7#")));
    }

    // What the print leaves out takes no room: sections and synopses, and the empty lines that
    // only set them apart. The page begins with its first printed line, and printed paragraphs
    // keep the empty lines the writer put between them.
    void unprintedTextTakesNoRoom() {
        const ScriptElement empty = element(ElementType::action, QString());
        EditorFixture fixture(
            {element(ElementType::section, QStringLiteral("ACT ONE")), empty,
             element(ElementType::synopsis, QStringLiteral("A storm comes.")), empty,
             element(ElementType::sceneHeading, QStringLiteral("INT. HOUSE - DAY")), empty,
             element(ElementType::action, QStringLiteral("Rain.")), empty,
             element(ElementType::synopsis, QStringLiteral("She leaves.")), empty,
             element(ElementType::sceneHeading, QStringLiteral("EXT. YARD - DAY")), empty,
             element(ElementType::action, QStringLiteral("Mud.")), empty, empty,
             element(ElementType::section, QStringLiteral("ACT TWO")), empty,
             element(ElementType::action, QStringLiteral("Later."))});
        PDFExportOptions options;
        options.includeTitlePage = false;
        options.includeSceneNumbers = false;
        const test::PdfContent pdf = read(PDFExporter::exportDocument(fixture.document, options));
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        const test::PdfPage& page = pdf.pages[0];
        QCOMPARE(bodyLines(page),
                 QStringList({QStringLiteral("INT. HOUSE - DAY"), QStringLiteral("Rain."),
                              QStringLiteral("EXT. YARD - DAY"), QStringLiteral("Mud."),
                              QStringLiteral("Later.")}));
        const auto top = [&page](const QString& line) {
            const auto found = page.line(line);
            return found ? found->box.top() : -1000.0;
        };
        // A one-line script prints its line where this page prints its first.
        EditorFixture alone(
            {element(ElementType::sceneHeading, QStringLiteral("INT. HOUSE - DAY"))});
        const test::PdfContent single = read(PDFExporter::exportDocument(alone.document, options));
        QCOMPARE(single.pages.size(), std::size_t(1));
        const auto first = single.pages[0].line(QStringLiteral("INT. HOUSE - DAY"));
        QVERIFY(first.has_value());
        QVERIFY2(std::abs(top(QStringLiteral("INT. HOUSE - DAY")) - first->box.top()) < 0.5,
                 qPrintable(QString::number(top(QStringLiteral("INT. HOUSE - DAY")))));
        // One empty line before the next scene, two before "Later." as the writer left them.
        QCOMPARE(
            std::lround(top(QStringLiteral("Rain.")) - top(QStringLiteral("INT. HOUSE - DAY"))),
            24L);
        QCOMPARE(std::lround(top(QStringLiteral("EXT. YARD - DAY")) - top(QStringLiteral("Rain."))),
                 24L);
        QCOMPARE(std::lround(top(QStringLiteral("Later.")) - top(QStringLiteral("Mud."))), 36L);

        // Printed, the outline keeps its lines.
        options.includeSections = true;
        options.includeSynopsis = true;
        const test::PdfContent outlined =
            read(PDFExporter::exportDocument(fixture.document, options));
        QCOMPARE(bodyLines(outlined.pages[0]).first(), QStringLiteral("ACT ONE"));
        QCOMPARE(bodyLines(outlined.pages[0]).size(), 9);
    }

    // A right-hand cue with no speech before it to pair with prints alone in the right half of
    // the page, its speech under it at the right column's indent, and the editor shows them
    // where they print: each line's indent from the column's left edge is the same on screen.
    void unpairedRightHandCueShowsWhereItPrints() {
        EditorFixture fixture(
            {element(ElementType::sceneHeading, QStringLiteral("INT. ROOM")),
             element(ElementType::action, QStringLiteral("Rain falls.")),
             element(ElementType::dualDialogueCharacter, QStringLiteral("KEEPER")),
             element(ElementType::dualDialogue, QStringLiteral("I watch."))});
        PDFExportOptions options;
        options.includeTitlePage = false;
        const test::PdfContent pdf =
            read(PDFExporter::exportText(fixture.text(), std::nullopt, options));
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        const TextStorage& storage = fixture.document.textStorage();
        QTextDocument* document = storage.document();
        // Where the editor draws the first printed character of the paragraph holding `text`.
        const auto shownAt = [&](const QString& text) {
            const QTextBlock block = document->findBlock(int(storage.string().indexOf(text)));
            const QRectF box = document->documentLayout()->blockBoundingRect(block);
            return box.x() + block.layout()->lineAt(0).cursorToX(0);
        };
        const auto printedAt = [&](const QString& text) {
            const std::optional<test::PdfLine> line = pdf.pages[0].line(text);
            return line ? line->box.left() : -1.0;
        };
        const double shownColumn = shownAt(QStringLiteral("Rain falls."));
        const double printedColumn = printedAt(QStringLiteral("Rain falls."));
        for (const QString& text : {QStringLiteral("KEEPER"), QStringLiteral("I watch.")}) {
            QVERIFY2(printedAt(text) > printedColumn + 100, qPrintable(text));
            QVERIFY2(
                std::abs((shownAt(text) - shownColumn) - (printedAt(text) - printedColumn)) < 1,
                qPrintable(QStringLiteral("%1: shown at %2, printed at %3")
                               .arg(text)
                               .arg(shownAt(text) - shownColumn)
                               .arg(printedAt(text) - printedColumn)));
        }
    }

    // Marks that force a paragraph's kind or centre it are not printed.
    void forceMarkersAreNotPrinted() {
        ScriptElement end = element(ElementType::action, QStringLiteral("THE END"));
        end.isCentered = true;
        EditorFixture fixture({element(ElementType::action, QStringLiteral("Jo leaves.")),
                               element(ElementType::transition, QStringLiteral("JO")), end});
        AttributedString text = fixture.text();
        const qsizetype at = text.text().indexOf(QStringLiteral("JO\n"));
        TextAttributes marker = text.attributes(at);
        textattr::set(marker, TextAttributeKey::forceMarkerChar, true);
        text.insert(at, AttributedString(QStringLiteral(">"), marker));
        QVERIFY(text.text().contains(QStringLiteral(">THE END<")));
        PDFExportOptions options;
        options.includeTitlePage = false;
        const test::PdfContent pdf = read(PDFExporter::exportText(text, std::nullopt, options));
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        QCOMPARE(bodyLines(pdf.pages[0]),
                 QStringList({QStringLiteral("Jo leaves."), QStringLiteral("JO"),
                              QStringLiteral("THE END")}));
        // Centred on the column without its marks, the transition flush right.
        const auto centred = pdf.pages[0].line(QStringLiteral("THE END"));
        QVERIFY(std::abs(centred->box.center().x() - (108 + 216)) < 1);
        QVERIFY(std::abs(pdf.pages[0].line(QStringLiteral("JO"))->box.right() - 540) < 1);
    }

    // A line with emoji (a colour bitmap face) still exports, with every word of the page.
    void emojiDoNotStopTheExport() {
        EditorFixture fixture(
            {element(ElementType::sceneHeading, QStringLiteral("INT. ROOM - DAY")),
             element(ElementType::action,
                     QStringLiteral("She texts back a smiley \U0001F642 at once.")),
             element(ElementType::character, QStringLiteral("BOB")),
             element(ElementType::dialogue, QStringLiteral("Okay \U0001F44D"))});
        PDFExportOptions options;
        options.includeTitlePage = false;
        const std::optional<QByteArray> bytes =
            PDFExporter::exportText(fixture.text(), std::nullopt, options);
        QVERIFY(bytes);
        const test::PdfContent pdf = read(bytes);
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        const QString page = bodyLines(pdf.pages[0]).join(QLatin1Char('\n'));
        for (const auto* word :
             {"INT. ROOM - DAY", "She texts back a smiley", "at once.", "BOB", "Okay"}) {
            QVERIFY2(page.contains(QLatin1String(word)), word);
        }
    }

    // A colour emoji (a bitmap face, as the editor shows it) prints in its place: ink between
    // the words on either side of it, on a body page and on the title page.
    void colourEmojiPrintsInItsPlace_data() {
        QTest::addColumn<std::vector<ScriptElement>>("elements");
        QTest::addColumn<QString>("title");
        const QString text = QStringLiteral("Roll \U0001F3AC camera");
        QTest::newRow("action") << std::vector<ScriptElement>{element(ElementType::action, text)}
                                << QString();
        QTest::newRow("dialogue")
            << std::vector<ScriptElement>{element(ElementType::character, QStringLiteral("BOB")),
                                          element(ElementType::dialogue, text)}
            << QString();
        QTest::newRow("two in a heading")
            << std::vector<ScriptElement>{element(ElementType::sceneHeading,
                                                  QStringLiteral("INT. SET \U0001F3AC\U0001F3A5 "
                                                                 "CAMERA - DAY"))}
            << QString();
        QTest::newRow("title page")
            << std::vector<ScriptElement>{element(ElementType::action, QStringLiteral("Body."))}
            << text;
    }
    void colourEmojiPrintsInItsPlace() {
        QFETCH(std::vector<ScriptElement>, elements);
        QFETCH(QString, title);
        std::optional<ScriptMetadata> metadata;
        if (!title.isNull()) {
            metadata.emplace();
            metadata->title = title;
        }
        EditorFixture fixture(elements, metadata);
        PDFExportOptions options;
        options.includeTitlePage = metadata.has_value();
        const std::optional<QByteArray> bytes =
            PDFExporter::exportText(fixture.text(), metadata, options);
        QVERIFY(bytes);
        const test::PdfContent pdf = read(bytes);
        QVERIFY(!pdf.pages.empty());
        // The words either side of the emoji, and the gap between them.
        std::optional<QRectF> before;
        std::optional<QRectF> after;
        for (const test::PdfWord& word : pdf.pages[0].words) {
            if (word.text.compare(QStringLiteral("Roll"), Qt::CaseInsensitive) == 0 ||
                word.text == QStringLiteral("SET")) {
                before = word.box;
            } else if (word.text.compare(QStringLiteral("camera"), Qt::CaseInsensitive) == 0) {
                after = word.box;
            }
        }
        QVERIFY2(before && after, qPrintable(pdf.pages[0].text()));
        // Two pixels to the point; the gap without the spaces' half of a character each side,
        // above the baseline (a title is underlined).
        const QImage page = renderedPage(*bytes, 0, 144);
        const QRect gap(int(2 * (before->right() + 2)), int(2 * before->top()),
                        int(2 * (after->left() - before->right() - 4)),
                        int(2 * 0.75 * before->height()));
        QVERIFY2(gap.width() > 10, qPrintable(QStringLiteral("%1").arg(gap.width())));
        int ink = 0;
        for (int y = gap.top(); y <= gap.bottom(); ++y) {
            for (int x = gap.left(); x <= gap.right(); ++x) {
                ink += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        QVERIFY2(ink > gap.width() * gap.height() / 20,
                 qPrintable(QStringLiteral("%1 dark pixels in %2 x %3")
                                .arg(ink)
                                .arg(gap.width())
                                .arg(gap.height())));
    }

    // The title page draws the fields' emphasis and is left out when no field has anything to
    // print.
    void titlePageFromTheFields() {
        ScriptMetadata metadata;
        metadata.title = QStringLiteral("_**BRICK & STEEL**_");
        metadata.author = QStringLiteral("*Ann* Writer");
        EditorFixture fixture(oneLineActions(3), metadata);
        const test::PdfContent pdf =
            read(PDFExporter::exportText(fixture.text(), metadata, PDFExportOptions{}));
        QCOMPARE(pdf.pages.size(), std::size_t(2));
        const auto title = pdf.pages[0].line(QStringLiteral("BRICK & STEEL"));
        QVERIFY2(title.has_value(), qPrintable(pdf.pages[0].text()));
        QVERIFY(std::abs(title->box.center().x() - 306) < 2);
        QVERIFY(title->fonts.first().contains(QLatin1String("Bold"), Qt::CaseInsensitive));
        const auto author = pdf.pages[0].line(QStringLiteral("Ann Writer"));
        QVERIFY2(author.has_value(), qPrintable(pdf.pages[0].text()));
        QVERIFY(author->fonts[0].contains(QLatin1String("Italic"), Qt::CaseInsensitive));
        QVERIFY(!author->fonts[1].contains(QLatin1String("Italic"), Qt::CaseInsensitive));

        ScriptMetadata blank;
        blank.title = QString();
        EditorFixture untitled(oneLineActions(3), blank);
        const test::PdfContent body =
            read(PDFExporter::exportText(untitled.text(), blank, PDFExportOptions{}));
        QCOMPARE(body.pages.size(), std::size_t(1));
        QCOMPARE(bodyLines(body.pages[0]).first(), QStringLiteral("Line 1"));
    }

    // A page never begins with an empty line: the line after it opens the page, and empty
    // lines after the last full page open none. The editor's pages are the same.
    void pagesDoNotBeginWithEmptyLines() {
        std::vector<ScriptElement> elements = oneLineActions(57);
        elements.push_back(element(ElementType::action, QString()));
        elements.push_back(element(ElementType::action, QStringLiteral("Line 58")));
        elements.push_back(element(ElementType::pageBreak, QStringLiteral("===")));
        elements.push_back(element(ElementType::action, QString()));
        elements.push_back(element(ElementType::action, QStringLiteral("Line 59")));
        elements.push_back(element(ElementType::pageBreak, QStringLiteral("===")));
        elements.push_back(element(ElementType::action, QString()));
        EditorFixture fixture(elements);
        PDFExportOptions options;
        options.includeTitlePage = false;
        const test::PdfContent pdf =
            read(PDFExporter::exportText(fixture.text(), std::nullopt, options));
        QCOMPARE(pdf.pages.size(), std::size_t(3));
        QCOMPARE(fixture.paginator->pageBreaks().size(), std::size_t(2));
        const auto top = pdf.pages[0].line(QStringLiteral("Line 1"));
        QVERIFY(top.has_value());
        for (std::size_t p = 1; p < 3; ++p) {
            const QString expected = QStringLiteral("Line %1").arg(57 + p);
            QCOMPARE(bodyLines(pdf.pages[p]).first(), expected);
            const auto first = pdf.pages[p].line(expected);
            QVERIFY2(std::abs(first->box.top() - top->box.top()) < 0.5,
                     qPrintable(QString::number(first->box.top())));
        }
    }

    // Paragraphs in one run print what sets that run apart from the body font: a revised
    // paragraph its asterisks at the right edge, a heading its bold face; a plain one neither.
    void wholeParagraphMarksPrint() {
        EditorFixture fixture({element(ElementType::sceneHeading, QStringLiteral("INT. DEN - DAY")),
                               element(ElementType::action, QStringLiteral("Rewritten line.")),
                               element(ElementType::action, QStringLiteral("Untouched line."))});
        AttributedString text = fixture.text();
        const qsizetype at = text.text().indexOf(QStringLiteral("Rewritten"));
        text.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue(qlonglong(2)),
                          TextRange{at, 15});
        PDFExportOptions options;
        options.includeTitlePage = false;
        options.includeSceneNumbers = false;
        const test::PdfContent pdf = read(PDFExporter::exportText(text, std::nullopt, options));
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        const test::PdfPage& page = pdf.pages[0];
        const auto heading = page.line(QStringLiteral("INT. DEN - DAY"));
        const auto plain = page.line(QStringLiteral("Untouched line."));
        QVERIFY(heading.has_value() && plain.has_value());
        QVERIFY(heading->fonts.first().contains(QLatin1String("Bold"), Qt::CaseInsensitive));
        QVERIFY(!plain->fonts.first().contains(QLatin1String("Bold"), Qt::CaseInsensitive));
        std::vector<QRectF> stars;
        for (const test::PdfWord& word : page.words) {
            if (word.text.startsWith(u'*')) {
                QCOMPARE(word.text, QStringLiteral("**"));
                stars.push_back(word.box);
            }
        }
        QCOMPARE(stars.size(), std::size_t(1));
        QVERIFY(std::abs(stars[0].right() - (612 - 36)) < 1.5);
        bool besideTheLine = false;
        for (const test::PdfWord& word : page.words) {
            besideTheLine = besideTheLine || (word.text == QStringLiteral("Rewritten") &&
                                              std::abs(word.box.top() - stars[0].top()) < 1);
        }
        QVERIFY(besideTheLine);
    }

    // A revised scene heading's asterisks go beyond its right-hand scene number, so that both
    // can be read; without scene numbers they end at the right margin like every other line's.
    void revisionMarksGoBeyondTheSceneNumber_data() {
        QTest::addColumn<bool>("sceneNumbers");
        QTest::newRow("scene numbers") << true;
        QTest::newRow("no scene numbers") << false;
    }
    void revisionMarksGoBeyondTheSceneNumber() {
        QFETCH(bool, sceneNumbers);
        EditorFixture fixture({element(ElementType::sceneHeading, QStringLiteral("INT. DEN - DAY")),
                               element(ElementType::action, QStringLiteral("Rewritten line."))});
        AttributedString text = fixture.text();
        text.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue(qlonglong(2)),
                          TextRange{text.text().indexOf(QStringLiteral("DEN")), 3});
        PDFExportOptions options;
        options.includeTitlePage = false;
        options.includeSceneNumbers = sceneNumbers;
        const test::PdfContent pdf = read(PDFExporter::exportText(text, std::nullopt, options));
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        std::optional<QRectF> stars;
        std::optional<QRectF> rightNumber;
        for (const test::PdfWord& word : pdf.pages[0].words) {
            if (word.text == QStringLiteral("**")) {
                stars = word.box;
            } else if (word.text == QStringLiteral("1") && word.box.left() > 300) {
                rightNumber = word.box;
            }
        }
        QVERIFY(stars.has_value());
        QCOMPARE(rightNumber.has_value(), sceneNumbers);
        const double margin = 612 - 36;
        if (sceneNumbers) {
            QVERIFY(std::abs(rightNumber->right() - margin) < 1.5);
            QVERIFY(std::abs(stars->top() - rightNumber->top()) < 1);
            QVERIFY2(
                stars->left() > rightNumber->right() + 3,
                qPrintable(QStringLiteral("%1 %2").arg(stars->left()).arg(rightNumber->right())));
            QVERIFY(stars->right() < 612);
        } else {
            QVERIFY(std::abs(stars->right() - margin) < 1.5);
        }
    }

    // The print layout sets text without shaping only where shaping would give the same glyphs
    // at the same places: every character it does so for lays out as it does shaped, and text
    // that shaping changes (a soft hyphen, a combining accent, a letter beyond Latin-1) is shaped.
    void unshapedTextKeepsItsGlyphs() {
        const PrintLayout::BodyFont body;
        QString unshapable;
        for (char16_t c = 0x20; c < 0x100; ++c) {
            const QString one(QChar{c});
            if (&body.fontFor(one) != &body.font()) {
                unshapable += one;
            }
        }
        for (const QChar c : QStringLiteral("aZ09 .,-'\"\u00e9\u00a0")) {
            QVERIFY(unshapable.contains(c));
        }
        const auto device = ScreenplayFonts::pointDevice();
        const auto glyphs = [&](const QFont& font) {
            QTextLayout layout(unshapable, font, device.get());
            layout.setTextOption(ParagraphLineBreaker::textOption(Qt::AlignLeft));
            ParagraphLineBreaker::breakLines(layout, ParagraphLineBreaker::box(200, Qt::AlignLeft));
            std::vector<std::pair<quint32, QPointF>> out;
            for (const QGlyphRun& run : layout.glyphRuns()) {
                for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i) {
                    out.emplace_back(run.glyphIndexes()[i], run.positions()[i]);
                }
            }
            return out;
        };
        QVERIFY(&body.fontFor(unshapable) != &body.font());
        QCOMPARE(glyphs(body.fontFor(unshapable)), glyphs(body.font()));
        for (const char16_t* shaped : {u"co\u00adop", u"cafe\u0301", u"\u0161\u2014", u"a\tb"}) {
            QVERIFY(&body.fontFor(QString::fromUtf16(shaped)) == &body.font());
        }
    }

    // The body font's width of a text is exactly what the font's metrics measure for it whole,
    // for text summed from its characters' remembered advances (asked again, and with characters
    // repeated) as for text that shaping changes, which is measured whole.
    void bodyFontWidthIsTheMeasuredWidth() {
        const PrintLayout::BodyFont body;
        const auto device = ScreenplayFonts::pointDevice();
        const QFontMetricsF metrics(body.font(), device.get());
        const QStringList texts = {
            QString(),
            QStringLiteral("7"),
            QStringLiteral("12A"),
            QStringLiteral("121"),
            QStringLiteral("*****"),
            QStringLiteral("12 W. caf\u00e9"),
            QStringLiteral("co\u00adop"),
            QStringLiteral("cafe\u0301"),
            QStringLiteral("\u0161\u2014"),
            QStringLiteral("a\tb"),
        };
        for (int round = 0; round < 2; ++round) {
            for (const QString& text : texts) {
                const double expected = metrics.horizontalAdvance(text);
                const double width = body.width(text);
                QVERIFY2(width == expected, qPrintable(QStringLiteral("%1: %2, measured %3")
                                                           .arg(text)
                                                           .arg(width, 0, 'g', 17)
                                                           .arg(expected, 0, 'g', 17)));
            }
        }
    }

    // The formats of a text's runs, asked about one after the other through one RunFormats, get
    // the answers each gets asked about alone: whether it draws as the plain body font, and its
    // own copy for another thread. Formats come back equal but not shared, alike but for a
    // property that counts (weight, colour, revision level) or one that does not (a scene
    // number), and more of them than it remembers.
    void runFormatsAnswerEachFormatAsAlone() {
        const PrintLayout::BodyFont body;
        const auto bodyFormat = [&] {
            QTextCharFormat format;
            format.setFontFamilies(body.font().families());
            format.setFontPointSize(body.font().pointSizeF());
            format.setForeground(QColor(Qt::black));
            return format;
        };
        const auto with = [&](const std::function<void(QTextCharFormat&)>& change) {
            QTextCharFormat format = bodyFormat();
            change(format);
            return format;
        };
        const QTextCharFormat plain = bodyFormat();
        const QTextCharFormat bold = with([](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); });
        const QTextCharFormat red = with([](QTextCharFormat& f) { f.setForeground(Qt::red); });
        const QTextCharFormat revised = with([](QTextCharFormat& f) {
            f.setProperty(propertyId(TextAttributeKey::revisionLevel), qint64(2));
        });
        AttributedString text;
        const auto paragraph = [&](const std::vector<QTextCharFormat>& runs) {
            for (std::size_t i = 0; i < runs.size(); ++i) {
                text.append(QStringLiteral("run %1 ").arg(i), runs[i]);
            }
            text.append(QStringLiteral("\n"), runs.back());
        };
        paragraph({plain});
        paragraph({bold});
        paragraph({bodyFormat()});  // equal to the first, made apart
        paragraph({plain});
        paragraph({red});
        paragraph({revised});
        paragraph({plain, bold});
        paragraph({bold, revised});
        for (int i = 0; i < 150; ++i) {
            const QTextCharFormat numbered = with([&](QTextCharFormat& f) {
                f.setProperty(propertyId(TextAttributeKey::sceneNumber), QString::number(i));
            });
            const QTextCharFormat heavy = with([&](QTextCharFormat& f) {
                f.setFontWeight(QFont::Bold);
                f.setProperty(propertyId(TextAttributeKey::sceneNumber), QString::number(i));
            });
            paragraph({i % 3 == 0 ? heavy : numbered});
            paragraph({i % 5 == 0 ? plain : heavy});
            paragraph({i % 2 == 0 ? red : numbered});
        }
        const std::vector<TextRange> ranges = text.paragraphRanges();
        QCOMPARE(ranges.size(), std::size_t(8 + 3 * 150));
        for (const bool own : {false, true}) {
            PrintLayout::RunFormats shared(body.font());
            int plainParagraphs = 0;
            for (std::size_t p = 0; p < ranges.size(); ++p) {
                PrintLayout::RunFormats alone(body.font());
                const PrintLayout::ParagraphText a =
                    PrintLayout::paragraphText(text, ranges[p], shared, own);
                const PrintLayout::ParagraphText b =
                    PrintLayout::paragraphText(text, ranges[p], alone, own);
                const QByteArray where = QByteArray::number(qulonglong(p));
                QVERIFY2(a.text == b.text && a.plain == b.plain, where.constData());
                QVERIFY2(a.formats.size() == b.formats.size(), where.constData());
                for (qsizetype i = 0; i < a.formats.size(); ++i) {
                    QVERIFY2(
                        a.formats[i].start == b.formats[i].start &&
                            a.formats[i].length == b.formats[i].length &&
                            a.formats[i].format.properties() == b.formats[i].format.properties(),
                        where.constData());
                }
                plainParagraphs += a.plain ? 1 : 0;
            }
            // The first, second and fourth, a fifth of the plain ones, and the numbered ones.
            QCOMPARE(plainParagraphs, 3 + 30 + 100 + 75);
        }
    }

    // A long text laid out on two threads has the lines, places and glyphs of the one-thread
    // layout, paragraph for paragraph: plain and formatted runs, text that needs shaping or
    // fallback fonts, tabs, centred lines and dual dialogue, on both sides of the split.
    void twoThreadsLayOutAsOne() {
        std::vector<ScriptElement> elements;
        const std::vector<ScriptElement> sample = sampleElements();
        QVERIFY(!sample.empty());
        qsizetype characters = 0;
        for (int i = 0; characters < PrintLayout::helperMinimumCharacters * 3 / 2; ++i) {
            elements.insert(elements.end(), sample.begin(), sample.end());
            elements.push_back(
                element(ElementType::sceneHeading,
                        QStringLiteral("INT. \u05D1\u05D9\u05EA - NIGHT %1").arg(i)));
            elements.push_back(element(
                ElementType::action, QStringLiteral("Tab\there, caf\u00e9, cafe\u0301, \U0001F600 "
                                                    "**bold** *italic* co\u00adop ") +
                                         words(QStringLiteral("w"), 40)));
            elements.push_back(element(ElementType::character, QStringLiteral("ANN")));
            elements.push_back(element(ElementType::dialogue, words(QStringLiteral("d"), 30)));
            elements.push_back(element(ElementType::dualDialogueCharacter, QStringLiteral("BOB")));
            elements.push_back(element(ElementType::dualDialogue, words(QStringLiteral("e"), 20)));
            characters = 0;
            for (const ScriptElement& e : elements) {
                characters += e.content.value_or(QString()).size() + 1;
            }
        }
        ScreenplayStyleSource style;
        const PDFExporter::PreparedText prepared = PDFExporter::prepareText(
            EditorBuffer::attributedString(elements, &style), PDFExportOptions{});
        const PrintLayout one(prepared.text, PrintLayout::Threads::one);
        const PrintLayout two(prepared.text, PrintLayout::Threads::two);
        QVERIFY(prepared.text.length() >= PrintLayout::helperMinimumCharacters);
        QCOMPARE(two.paragraphs().size(), one.paragraphs().size());
        QCOMPARE(two.height(), one.height());
        QCOMPARE(two.units().size(), one.units().size());
        const auto glyphs = [](const QTextLayout& layout) {
            std::vector<std::tuple<QString, quint32, QPointF>> out;
            for (const QGlyphRun& run : layout.glyphRuns()) {
                for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i) {
                    out.emplace_back(run.rawFont().familyName() + run.rawFont().styleName(),
                                     run.glyphIndexes()[i], run.positions()[i]);
                }
            }
            return out;
        };
        bool someDual = false;
        for (std::size_t p = 0; p < one.paragraphs().size(); ++p) {
            const PrintLayout::Paragraph& a = one.paragraphs()[p];
            const PrintLayout::Paragraph& b = two.paragraphs()[p];
            someDual = someDual || a.column != 0;
            const QByteArray where = QByteArray::number(qulonglong(p));
            QVERIFY2(b.x == a.x && b.y == a.y && b.height == a.height && b.column == a.column &&
                         b.unit == a.unit,
                     where.constData());
            QCOMPARE(b.layout->lineCount(), a.layout->lineCount());
            for (int i = 0; i < a.layout->lineCount(); ++i) {
                const QTextLine la = a.layout->lineAt(i);
                const QTextLine lb = b.layout->lineAt(i);
                QVERIFY2(lb.textStart() == la.textStart() && lb.textLength() == la.textLength() &&
                             lb.position() == la.position() &&
                             lb.naturalTextWidth() == la.naturalTextWidth(),
                         where.constData());
            }
            QVERIFY2(glyphs(*b.layout) == glyphs(*a.layout), where.constData());
        }
        QVERIFY(someDual);
        const auto breaks = [](const PrintLayout& layout) {
            std::vector<double> out;
            for (const PageBreak& pageBreak : PDFExporter::pageBreaks(layout, PDFExportOptions{})) {
                out.push_back(pageBreak.yPosition);
            }
            return out;
        };
        QCOMPARE(breaks(two), breaks(one));
    }

    void a4KeepsTheColumn() {
        EditorFixture fixture(oneLineActions(3));
        PDFExportOptions options;
        options.paperSize = PDFPaperSize::a4;
        options.pageHeader = QStringLiteral("H");
        const test::PdfContent pdf = read(PDFExporter::exportDocument(fixture.document, options));
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        QVERIFY(std::abs(pdf.pages[0].size.width() - 595.44) < 0.5);
        const auto line = pdf.pages[0].line(QStringLiteral("Line 1"));
        QVERIFY(line.has_value());
        QVERIFY(std::abs(line->box.left() - 108) < 1);
    }

    // Sides and cue scripts print beside each heading the number the whole script prints: a
    // locked number as it was locked, an unlocked heading the number that follows it.
    void sidesAndCueScriptsPrintTheScriptsSceneNumbers_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("headings");
        QTest::newRow("script") << QStringLiteral("script")
                                << QStringList{QStringLiteral("1 INT. ONE - DAY 1"),
                                               QStringLiteral("2 INT. TWO - DAY 2"),
                                               QStringLiteral("2A INT. THREE - DAY 2A"),
                                               QStringLiteral("3 INT. FOUR - DAY 3"),
                                               QStringLiteral("4 INT. FIVE - DAY 4")};
        const QStringList harrys{QStringLiteral("2 INT. TWO - DAY 2"),
                                 QStringLiteral("3 INT. FOUR - DAY 3"),
                                 QStringLiteral("4 INT. FIVE - DAY 4")};
        QTest::newRow("sides") << QStringLiteral("sides") << harrys;
        QTest::newRow("cue script") << QStringLiteral("cue script") << harrys;
    }
    void sidesAndCueScriptsPrintTheScriptsSceneNumbers() {
        QFETCH(QString, mode);
        QFETCH(QStringList, headings);
        std::vector<ScriptElement> script;
        const auto scene = [&](const char* heading, const char* locked, const char* speaker) {
            ScriptElement e = element(ElementType::sceneHeading, QString::fromLatin1(heading));
            if (locked) {
                e.sceneNumber = QString::fromLatin1(locked);
            }
            script.push_back(e);
            script.push_back(element(ElementType::action, QStringLiteral("They wait.")));
            script.push_back(element(ElementType::character, QString::fromLatin1(speaker)));
            script.push_back(element(ElementType::dialogue, QStringLiteral("Here.")));
        };
        scene("INT. ONE - DAY", "1", "BETTY");
        scene("INT. TWO - DAY", "2", "HARRY");
        scene("INT. THREE - DAY", "2A", "BETTY");
        scene("INT. FOUR - DAY", "3", "HARRY");
        scene("INT. FIVE - DAY", nullptr, "HARRY");
        EditorFixture fixture(script);
        PDFExportOptions options;
        if (mode == QLatin1String("sides")) {
            options.sidesCharacter = QStringLiteral("HARRY");
        } else if (mode == QLatin1String("cue script")) {
            options.cueScriptCharacters = std::set<QString>{QStringLiteral("HARRY")};
        }
        const test::PdfContent pdf = read(PDFExporter::exportDocument(fixture.document, options));
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        QStringList printed;
        for (const QString& line : bodyLines(pdf.pages[0])) {
            if (line.contains(QStringLiteral("INT."))) {
                printed << line;
            }
        }
        QCOMPARE(printed, headings);
    }
};

VIVEVOD_REGISTER_TEST(PDFExportTest);
#include "PDFExportTest.moc"
