/*
 * Renders projects to PDF and to thumbnails, then checks the result from outside: PDFs are read
 * back as words with positions and fonts, images are searched for dark rows. Scripts built in
 * memory are first turned into project bytes, so they take the same way through the renderer as a
 * file. Positions are in points from the top-left corner of a 612 by 792 page whose text area runs
 * from 108 to 540 across and from 72 to 720 down. Input that cannot be shown must still give a
 * one-page document with a message.
 */
#include "PdfText.h"
#include "ProjectBytes.h"
#include "renderkit/PreviewRenderer.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>

#include <functional>
#include <map>
#include <thread>

using namespace vivevod;
using namespace vivevod::test;

// Lets a table row carry a function, so that each input is built when its row runs and not while
// the table is filled.
Q_DECLARE_METATYPE(std::function<QByteArray()>)

namespace {

using Bytes = std::function<QByteArray()>;

// A missing fixture gives empty bytes, which render as the one-page placeholder, so the page
// counts and texts expected by the callers fail.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(VIVEVOD_FIXTURES_DIR "/renderkit/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PdfContent render(const QByteArray& project) {
    const QByteArray pdf = PreviewRenderer::renderPDFData(project);
    const auto content = readPdf(pdf);
    // An unreadable PDF becomes a content without pages. Tests compare the number of pages first,
    // so they stop there and do not index into an empty list.
    return content.value_or(PdfContent{});
}

PdfContent render(const Script& script) {
    return render(projectBytes(script));
}

// Numbered action lines that wrap to two lines each, enough for `pages` pages and more.
Script numberedScript(int lines) {
    Script script;
    for (int i = 0; i < lines; ++i) {
        // The number is padded to four digits, as in "Line0007", so each element starts with a
        // word of its own and all of them wrap alike.
        script.elements.push_back(makeElement(
            ElementType::action,
            QStringLiteral("Line%1 the harbour wall holds against the winter sea and the long "
                           "night")
                .arg(i, 4, 10, QLatin1Char('0'))));
    }
    return script;
}

// Counts the rows from fromY up to but not including toY that hold at least one pixel darker than
// 160. It measures how much height the text covers, not how dense it is; the range is cut to the
// image.
int inkRows(const QImage& image, int fromY, int toY) {
    int rows = 0;
    for (int y = std::max(fromY, 0); y < std::min(toY, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 160) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

}  // namespace

class PreviewRendererTest : public QObject {
    Q_OBJECT

  private slots:
    // The body as a PDF export with the default settings prints it: the editor's faces and case,
    // scene numbers in both margins, sections and synopses left out, a page break opening a page.
    void screenplayLayoutOnLetterPages() {
        const PdfContent pdf = render(fixture(QStringLiteral("harbour-lights.fol")));
        QCOMPARE(pdf.pages.size(), std::size_t(3));  // the title page and two body pages
        // No document information: no producer, no time of writing, no title.
        QVERIFY2(pdf.infoKeys.isEmpty(), qPrintable(pdf.infoKeys.join(u' ')));
        for (const PdfPage& page : pdf.pages) {
            QCOMPARE(page.size, QSizeF(612, 792));
        }
        const PdfPage& body = pdf.pages[1];
        // Left edges by element kind: column at 108, cue 144 in, parenthetical 108, dialogue 72.
        const std::map<QString, qreal> lefts{
            {QStringLiteral("mara (v.o.)"), 252},
            {QStringLiteral("(barely audible)"), 216},
            {QStringLiteral("They said the lights would come"), 180},
            {QStringLiteral("Over the water the lanterns burn"), 180},
        };
        for (const auto& [text, left] : lefts) {
            const auto line = body.line(text);
            QVERIFY2(line, qPrintable(text + QStringLiteral(" missing in:\n") + body.text()));
            // The 1.5 points allow for the difference between a glyph's box and the indent it is
            // set at.
            QVERIFY2(qAbs(line->box.left() - left) < 1.5,
                     qPrintable(text + QLatin1Char(' ') + QString::number(line->box.left())));
        }
        // The transition ends at the right margin.
        QVERIFY(qAbs(body.line(QStringLiteral("cut to:"))->box.right() - 540) < 1.5);
        // Dialogue wraps inside its 252-point column.
        QVERIFY(body.line(QStringLiteral("back on by midnight. They never do.")));
        // The scene numbers in both margins, the heading in the column, in bold.
        const auto heading = body.line(QStringLiteral("1 ext. harbour wall - night 1"));
        QVERIFY(heading);
        // Each number stands 36 points from its edge of the page: 36 on the left and 612 - 36 =
        // 576 on the right. The line's box spans both numbers, so it says nothing about where the
        // heading itself starts.
        QVERIFY(qAbs(heading->box.left() - 36) < 1.5 && qAbs(heading->box.right() - 576) < 1.5);
        // The heading's own place and face are therefore read from its first word.
        for (const PdfWord& word : body.words) {
            if (word.text == QStringLiteral("ext.")) {
                QVERIFY(qAbs(word.box.left() - 108) < 1.5);
                QVERIFY(word.font.contains(QStringLiteral("Bold")));
            }
        }
        QVERIFY(body.line(QStringLiteral("2 INT. HARBOURMASTER'S HUT - CONTINUOUS 2")));
        // Cues as typed, lyrics italic.
        QVERIFY(body.line(QStringLiteral("mara (v.o.)"))
                    ->fonts.first()
                    .contains(QStringLiteral("Regular")));
        QVERIFY(body.line(QStringLiteral("Over the water the lanterns burn"))
                    ->fonts.first()
                    .contains(QStringLiteral("Italic")));
        // Sections and synopses are left out; the page break opens the next page.
        QVERIFY(!body.text().contains(QStringLiteral("Act One")));
        QVERIFY(!body.text().contains(QStringLiteral("Mara waits")));
        QCOMPARE(pdf.pages[2].text(), QStringLiteral("The radio crackles."));
        // Every font is embedded.
        QVERIFY(pdf.fonts.size() >= 3);
        for (const PdfFont& font : pdf.fonts) {
            QVERIFY2(font.embedded, qPrintable(font.name));
            QVERIFY(font.name.contains(QStringLiteral("CourierPrime")));
        }
    }

    // Dual dialogue prints one speech after the other: each line of the right-hand speech at the
    // indent of the same line of an ordinary speech, below the left-hand one.
    void dualDialogueOneSpeechAfterTheOther_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("left");
        QTest::newRow("left-hand cue") << QStringLiteral("OSWIN") << qreal(252);
        QTest::newRow("left-hand dialogue") << QStringLiteral("Down line.") << qreal(180);
        QTest::newRow("right-hand cue") << QStringLiteral("PERCY") << qreal(252);
        QTest::newRow("right-hand parenthetical") << QStringLiteral("(shouting)") << qreal(216);
        QTest::newRow("right-hand dialogue") << QStringLiteral("Up line!") << qreal(180);
    }
    void dualDialogueOneSpeechAfterTheOther() {
        QFETCH(QString, text);
        QFETCH(qreal, left);
        Script script;
        ScriptElement cue = makeElement(ElementType::character, QStringLiteral("OSWIN"));
        // Set on the left-hand cue, this marks the speech as one half of a pair.
        cue.nextElementIsDualDialogue = true;
        script.elements = {
            makeElement(ElementType::sceneHeading, QStringLiteral("INT. SIGNAL BOX - NIGHT")),
            makeElement(ElementType::action, QString()),
            cue,
            makeElement(ElementType::dialogue, QStringLiteral("Down line.")),
            makeElement(ElementType::action, QString()),
            makeElement(ElementType::dualDialogueCharacter, QStringLiteral("PERCY")),
            makeElement(ElementType::dualDialogueParenthetical, QStringLiteral("(shouting)")),
            makeElement(ElementType::dualDialogue, QStringLiteral("Up line!")),
        };
        const PdfContent pdf = render(script);
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        const PdfPage& page = pdf.pages.front();
        // Compares the end of the page only, since the scene heading comes first. The blank
        // actions hold no words and so leave no line in this text.
        QVERIFY2(page.text().endsWith(
                     QStringLiteral("\nOSWIN\nDown line.\nPERCY\n(shouting)\nUp line!")),
                 qPrintable(page.text()));
        const auto line = page.line(text);
        QVERIFY2(line, qPrintable(page.text()));
        QVERIFY2(qAbs(line->box.left() - left) < 1.5,
                 qPrintable(QString::number(line->box.left())));
    }

    void titlePage() {
        const PdfContent pdf = render(fixture(QStringLiteral("harbour-lights.fol")));
        const PdfPage& title = pdf.pages[0];
        // Compared before the lines are looked up: a mismatch ends the test here, so the optionals
        // dereferenced below hold a value.
        QCOMPARE(title.text(), QStringLiteral("HARBOUR LIGHTS\nWritten by\nInes Calloway\n"
                                              "First Draft, March 2025\nines@example.com"));
        const PdfLine name = *title.line(QStringLiteral("HARBOUR LIGHTS"));
        QVERIFY(qAbs(name.box.center().x() - 324) < 1.5);  // centred in the 432-point column
        QVERIFY(name.fonts.first().contains(QStringLiteral("Bold")));
        // The centred block straddles the line 33 % down the text area (285.84).
        const PdfLine author = *title.line(QStringLiteral("Ines Calloway"));
        // The text area starts at 72 and is 648 high, so 72 + 0.33 × 648 = 285.84. Title and
        // author lie on either side of it, which shows the block is centred there and does not
        // start there.
        QVERIFY(name.box.top() < 285.84 && author.box.bottom() > 285.84);
        // The lower-left block ends a blank line above the bottom margin.
        const PdfLine contact = *title.line(QStringLiteral("ines@example.com"));
        QCOMPARE(contact.box.left(), 108.0);
        QVERIFY(contact.box.bottom() < 720 && contact.box.bottom() > 690);
    }

    void oversizedTitleBlocksStayInsideTheMargins() {
        Script script;
        QStringList lines;
        // Eighty lines of 12 points need 960, more than the 648 of the text area, so both blocks
        // have to be cut.
        for (int i = 0; i < 80; ++i) {
            lines << QStringLiteral("Title line %1").arg(i);
        }
        script.metadata.title = lines.join(u'\n');
        script.metadata.contact = lines.join(u'\n');
        const PdfContent pdf = render(script);
        const PdfPage& title = pdf.pages[0];
        QVERIFY(!title.words.empty());
        for (const PdfWord& word : title.words) {
            QVERIFY2(word.box.top() > 71.5 && word.box.bottom() < 720.5, qPrintable(word.text));
        }
        // The lower-left block keeps to its 200 points above the bottom margin.
        const std::vector<PdfLine> titleLines = title.lines();
        // Both blocks hold the same texts, so they are told apart by their left edge: the
        // lower-left one starts at 108, while a centred line of this length starts far to the
        // right of 110.
        const auto contactLines =
            std::count_if(titleLines.begin(), titleLines.end(), [](const PdfLine& line) {
                return line.text.startsWith(QStringLiteral("Title")) && line.box.left() < 110;
            });
        // The integer division gives 16, the number of whole lines that fit into 200 points. The
        // lower bound makes sure that the block was shortened and not dropped.
        QVERIFY(contactLines > 5 && contactLines <= 200 / 12);  // 12-point lines
    }

    void titlePageFields_data() {
        QTest::addColumn<std::function<void(ScriptMetadata&)>>("fill");
        QTest::addColumn<QString>("expected");  // the title page's text; empty: no title page
        using Fill = std::function<void(ScriptMetadata&)>;
        QTest::newRow("rights only: no title page")
            << Fill([](ScriptMetadata& m) { m.rights = QStringLiteral("All rights"); })
            << QString();
        QTest::newRow("copyright only: no title page")
            << Fill([](ScriptMetadata& m) { m.copyright = QStringLiteral("(c) 2025"); })
            << QString();
        // A title of spaces counts as blank and prints no line, yet the credit alone is enough for
        // the page.
        QTest::newRow("blank title, credit shown") << Fill([](ScriptMetadata& m) {
            m.title = QStringLiteral("   ");
            m.credit = QStringLiteral("by");
        }) << QStringLiteral("by");
        QTest::newRow("blank lower-left fields") << Fill([](ScriptMetadata& m) {
            m.title = QStringLiteral("T");
            m.draftDate = QStringLiteral("  ");
            m.contact = QStringLiteral("\n");
            m.rights = QStringLiteral(" ");
        }) << QStringLiteral("T");
        QTest::newRow("blank rights hide the copyright") << Fill([](ScriptMetadata& m) {
            m.title = QStringLiteral("T");
            m.rights = QStringLiteral(" ");
            m.copyright = QStringLiteral("Copyright C");
        }) << QStringLiteral("T");
        QTest::newRow("copyright without rights") << Fill([](ScriptMetadata& m) {
            m.title = QStringLiteral("T");
            m.copyright = QStringLiteral("Copyright C");
        }) << QStringLiteral("T\nCopyright C");
        // The label "Story by" comes from the renderer; the field holds only the name. No title is
        // needed for this page.
        QTest::newRow("story by and source") << Fill([](ScriptMetadata& m) {
            m.storyBy = QStringLiteral("Bo Kim");
            m.source = QStringLiteral("a novel");
        }) << QStringLiteral("Story by\nBo Kim\na novel");
    }
    void titlePageFields() {
        QFETCH(std::function<void(ScriptMetadata&)>, fill);
        QFETCH(QString, expected);
        Script script;
        fill(script.metadata);
        script.elements.push_back(makeElement(ElementType::action, QStringLiteral("Body.")));
        const PdfContent pdf = render(script);
        // One body page, with a title page before it when the row expects text there.
        QCOMPARE(pdf.pages.size(), std::size_t(expected.isEmpty() ? 1 : 2));
        if (!expected.isEmpty()) {
            QCOMPARE(pdf.pages[0].text(), expected);
        }
        // The body is last in both cases, so this also shows that the title page did not push
        // anything out of it.
        QCOMPARE(pdf.pages.back().text(), QStringLiteral("Body."));
    }

    void blankPages() {
        // A script without elements still gives a page, so a preview has something to show.
        PdfContent pdf = render(Script{});
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        QVERIFY(pdf.pages[0].words.empty());

        Script titled;
        titled.metadata.title = QStringLiteral("Only A Title");
        // A synopsis is not printed, which leaves the body without a line; its blank page still
        // follows the title page.
        titled.elements.push_back(makeElement(ElementType::synopsis, QStringLiteral("hidden")));
        pdf = render(titled);
        QCOMPARE(pdf.pages.size(), std::size_t(2));
        QVERIFY(pdf.pages[1].words.empty());
    }

    // An empty element keeps its line, a heading follows the line before it as the script has
    // it, a page break opens a page, and a section takes no room.
    void emptyLinesOfElements() {
        Script script;
        script.elements = {makeElement(ElementType::action, QStringLiteral("One.")),
                           makeElement(ElementType::action, std::nullopt),
                           makeElement(ElementType::action, QStringLiteral("Two.")),
                           makeElement(ElementType::pageBreak, std::nullopt),
                           makeElement(ElementType::action, QStringLiteral("Three.")),
                           makeElement(ElementType::section, QStringLiteral("Act two")),
                           makeElement(ElementType::sceneHeading, QStringLiteral("INT. HALL"))};
        const PdfContent pdf = render(script);
        QCOMPARE(pdf.pages.size(), std::size_t(2));
        const qreal one = pdf.pages[0].line(QStringLiteral("One."))->box.top();
        const qreal two = pdf.pages[0].line(QStringLiteral("Two."))->box.top();
        // The empty element lies between the two lines, so their tops are two lines apart: 24
        // points, or 12 a line.
        const qreal step = (two - one) / 2;  // the empty element kept its line
        QVERIFY(qAbs(step - 12) < 0.5);
        const PdfPage& second = pdf.pages[1];
        QCOMPARE(second.text(), QStringLiteral("Three.\n1 INT. HALL 1"));
        QVERIFY(qAbs(second.lines().front().box.top() - 72) < 0.5);
        // The heading stands exactly one line below "Three.", which shows that neither the section
        // between them nor the heading adds room.
        QVERIFY(qAbs(second.lines().back().box.top() - 72 - step) < 0.5);
    }

    void linesBelongToOnePageInsideTheMargins() {
        const int count = 120;
        const PdfContent pdf = render(numberedScript(count));
        // 120 elements of two lines are 240 lines; at 54 a page they fill four pages and run on to
        // a fifth.
        QVERIFY(pdf.pages.size() > 4);
        std::map<QString, int> seen;
        for (const PdfPage& page : pdf.pages) {
            for (const PdfWord& word : page.words) {
                if (word.text.startsWith(QStringLiteral("Line"))) {
                    // Counted over the whole document, not page by page, so a line repeated after
                    // a page break shows up as 2.
                    ++seen[word.text];
                }
                QVERIFY2(word.box.left() >= 108 - 0.5 && word.box.right() <= 540 + 0.5 &&
                             word.box.top() >= 72 - 0.5 && word.box.bottom() <= 720 + 0.5,
                         qPrintable(word.text));
            }
        }
        // Together with the check for exactly one sighting each, this proves that no element was
        // lost or printed twice where pages meet.
        QCOMPARE(int(seen.size()), count);
        for (const auto& [word, times] : seen) {
            QVERIFY2(times == 1, qPrintable(word));
        }
        // Each page is filled to within a line of its bottom margin before the next begins.
        for (std::size_t i = 0; i + 1 < pdf.pages.size(); ++i) {
            // The loop leaves out the last page, which may end anywhere.
            QVERIFY(pdf.pages[i].lines().back().box.bottom() > 720 - 32);
        }
    }

    // Six lines to the inch: a 648-point preview band holds 54 one-line actions.
    void aPageHoldsFiftyFourLines() {
        Script script;
        // Counts from 1, so the number in a line is also its place in the script, and the second
        // page has to open with 54 + 1 = 55.
        for (int i = 1; i <= 120; ++i) {
            script.elements.push_back(
                makeElement(ElementType::action, QStringLiteral("Line%1").arg(i)));
        }
        const PdfContent pdf = render(script);
        QCOMPARE(pdf.pages.size(), std::size_t(3));
        QCOMPARE(pdf.pages[0].lines().size(), std::size_t(54));
        QCOMPARE(pdf.pages[1].lines().front().text, QStringLiteral("Line55"));
        // Two full pages take 108 lines, which leaves 12 for the third.
        QCOMPARE(pdf.pages[2].lines().size(), std::size_t(120 - 108));
    }

    // A file can hold any number of revision ranges over a long text; its asterisks still come
    // out at once, each line's the highest level over its characters.
    void manyRevisionRangesOverALongText() {
        const QString line = QStringLiteral("The harbour wall holds against the sea. ");
        QString content;
        // The sentence has 40 characters, so 2500 copies reach 100000.
        while (content.size() < 100000) {
            content += line;
        }
        ScriptElement action = makeElement(ElementType::action, content);
        RevisionRanges revisions;
        MarkRangeList& everywhere = revisions.ranges[QStringLiteral("1")];
        // Every range covers the whole text. Visiting each character for each range would take
        // 300000 × 100000, or thirty billion, steps, so the renderer has to merge the ranges first
        // for this test to end in reasonable time.
        for (int i = 0; i < 300000; ++i) {
            everywhere.push_back({0, std::int64_t(content.size())});
        }
        // The second level on the first line's last word only.
        revisions.ranges[QStringLiteral("2:deletion")].push_back({34, 4});
        action.revisions = revisions;
        Script script;
        script.elements.push_back(action);
        const PdfContent pdf = render(script);
        QVERIFY(!pdf.pages.empty());
        const std::vector<PdfLine> lines = pdf.pages[0].lines();
        QVERIFY(lines.size() > 2);
        // The number of asterisks is the level: the first line holds both levels and shows the
        // higher, the second only the first level.
        QVERIFY2(lines[0].text.endsWith(QStringLiteral(" **")), qPrintable(lines[0].text));
        QVERIFY2(lines[1].text.endsWith(QStringLiteral(" *")) &&
                     !lines[1].text.endsWith(QStringLiteral("**")),
                 qPrintable(lines[1].text));
    }

    void atMostTwentyBodyPages() {
        // At two lines each this makes 2000 lines, or 38 pages, well past the limit.
        Script script = numberedScript(1000);
        QCOMPARE(render(script).pages.size(), std::size_t(PreviewRenderer::maxPages));
        // An author alone brings about a title page, which comes on top of the limit for body
        // pages.
        script.metadata.author = QStringLiteral("A. Writer");
        const PdfContent pdf = render(script);
        QCOMPARE(pdf.pages.size(), std::size_t(PreviewRenderer::maxPages + 1));
        // The script's last element is missing from the last page, so the body was cut and not
        // squeezed into fewer pages.
        QVERIFY(!pdf.pages.back().text().contains(QStringLiteral("Line0999")));
    }

    void placeholders_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<QString>("expected");
        const QString unrecognised = QStringLiteral("Vivevod Project\nFile format unrecognized.");
        // The version decides before the content does: the rest has the shape of a project, yet
        // the message names the version found and the one supported.
        QTest::newRow("newer version")
            << Bytes([] {
                   return QByteArray(
                       "{\"version\": 2, \"current\": {\"script\": {\"id\": \"x\", \"metadata\": "
                       "{}, \"elements\": []}}, \"history\": [], \"metadata\": {}}");
               })
            << QStringLiteral(
                   "Vivevod Project\nThis file was saved by a newer version (v2).\n"
                   "This build supports v1. Update Vivevod to view.");
        QTest::newRow("not json") << Bytes([] { return QByteArray("INT. HOUSE - DAY\n\nHello"); })
                                  << unrecognised;
        QTest::newRow("empty") << Bytes([] { return QByteArray(); }) << unrecognised;
        // The byte 0xFF cannot occur in UTF-8, so this is not text at all.
        QTest::newRow("binary") << Bytes([] { return QByteArray(4096, '\xff'); }) << unrecognised;
        QTest::newRow("truncated") << Bytes([] {
            const QByteArray whole = fixture(QStringLiteral("harbour-lights.fol"));
            return whole.left(whole.size() / 2);
        }) << unrecognised;
        // A parser that calls itself for each level could run out of stack here, so the depth must
        // be limited before that happens.
        QTest::newRow("deeply nested")
            << Bytes([] { return QByteArray(200000, '[') + QByteArray(200000, ']'); })
            << unrecognised;
        // JSON allows trailing spaces, so the padded project would still parse. Its size alone
        // gets it refused.
        QTest::newRow("larger than the cap") << Bytes([] {
            const QByteArray project = fixture(QStringLiteral("harbour-lights.fol"));
            return project + QByteArray(PreviewRenderer::maxFileBytes, ' ');
        }) << unrecognised;
        // Valid JSON of a supported version, but without the script that a project must hold.
        QTest::newRow("wrong shape")
            << Bytes([] { return QByteArray("{\"version\": 1}"); }) << unrecognised;
    }
    void placeholders() {
        QFETCH(Bytes, bytes);
        QFETCH(QString, expected);
        const PdfContent pdf = render(bytes());
        QCOMPARE(pdf.pages.size(), std::size_t(1));
        QCOMPARE(pdf.pages[0].text(), expected);
        QVERIFY2(pdf.infoKeys.isEmpty(), qPrintable(pdf.infoKeys.join(u' ')));
        // The rectangle is centred on the page: 60 points above and below the middle at 396.
        for (const PdfWord& word : pdf.pages[0].words) {
            // Inside the placeholder's rectangle (336 to 456).
            QVERIFY2(word.box.top() > 335.5 && word.box.bottom() < 456.5, qPrintable(word.text));
        }
    }

    void thumbnails_data() {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QSize>("expected");  // invalid: no image
        // The page is scaled to fit the box and keeps its shape, with fractions cut off: 612 × 256
        // / 792 = 197.8 gives 197.
        QTest::newRow("256") << QSizeF(256, 256) << QSize(197, 256);
        // The height is the tighter limit: 612 × 100 / 792 = 77.3 gives 77, and the rest of the
        // width stays unused.
        QTest::newRow("wide box") << QSizeF(1000, 100) << QSize(77, 100);
        // An empty box is raised to one pixel a side, whereas the negative, infinite, NaN and huge
        // sizes below give no image.
        QTest::newRow("zero") << QSizeF(0, 0) << QSize(1, 1);
        QTest::newRow("negative") << QSizeF(-5, 10) << QSize();
        QTest::newRow("not finite") << QSizeF(qInf(), 10) << QSize();
        QTest::newRow("nan") << QSizeF(qQNaN(), 10) << QSize();
        QTest::newRow("too large") << QSizeF(100000, 100000) << QSize();
    }
    void thumbnails() {
        QFETCH(QSizeF, size);
        QFETCH(QSize, expected);
        const auto image =
            PreviewRenderer::renderThumbnail(fixture(QStringLiteral("harbour-lights.fol")), size);
        // A default QSize is invalid, which is how the table says that no image is expected.
        QCOMPARE(image.has_value(), expected.isValid());
        if (!image) {
            return;
        }
        QCOMPARE(image->size(), expected);
        // Opposite corners lie outside the text, so white there shows that the page's background
        // was painted over the full image.
        QCOMPARE(image->pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(image->pixel(image->width() - 1, image->height() - 1), qRgb(255, 255, 255));
    }

    void rendersOnWorkerThreads() {
        // 200 elements make 400 lines and so eight pages, which puts the fourth, compared below,
        // well inside the document.
        const QByteArray project = projectBytes(numberedScript(200));
        // The results to compare with are made on this thread before any worker starts.
        const QImage expectedImage = *PreviewRenderer::renderThumbnail(project, QSizeF(256, 256));
        const PdfContent expected = render(project);
        QVERIFY(expected.pages.size() > 4);
        const QString expectedText = expected.pages[3].text();
        constexpr int threads = 4;
        // Sized in advance: each worker writes only to the slot of its own number, so the vectors
        // never grow while threads run and need no lock.
        std::vector<QByteArray> pdfs(threads);
        std::vector<QImage> images(threads);
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            // The index is captured by value because the loop changes it while the worker runs;
            // the rest is shared by reference and lives until the joins below.
            workers.emplace_back([&, i] {
                pdfs[std::size_t(i)] = PreviewRenderer::renderPDFData(project);
                images[std::size_t(i)] =
                    PreviewRenderer::renderThumbnail(project, QSizeF(256, 256)).value_or(QImage());
            });
        }
        // Joined before any result is read, and before a failed check can return and destroy what
        // the workers refer to.
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (int i = 0; i < threads; ++i) {
            // Images are compared pixel by pixel, the PDFs by page count and the text of one page.
            QCOMPARE(images[std::size_t(i)], expectedImage);
            const auto content = readPdf(pdfs[std::size_t(i)]);
            QVERIFY(content);
            QCOMPARE(content->pages.size(), expected.pages.size());
            QCOMPARE(content->pages[3].text(), expectedText);
        }
    }

    void thumbnailShowsTheFirstPage() {
        // With a title page: ink around the centred block only, none near the top margin.
        QImage titled = *PreviewRenderer::renderThumbnail(
            fixture(QStringLiteral("harbour-lights.fol")), QSizeF(792, 792));
        // A square box of 792 leaves the page at one pixel a point, so the rows below are the same
        // numbers as the positions in the PDF.
        QCOMPARE(titled.size(), QSize(612, 792));
        QCOMPARE(inkRows(titled, 72, 240), 0);
        // The centred block straddles row 285, so its ink has to lie in this band.
        QVERIFY(inkRows(titled, 240, 330) > 10);
        // Without one: the body starts at the top margin.
        QImage body =
            *PreviewRenderer::renderThumbnail(projectBytes(numberedScript(10)), QSizeF(792, 792));
        // The first two lines of text lie between 72 and 96.
        QVERIFY(inkRows(body, 72, 100) > 5);
        QCOMPARE(inkRows(body, 0, 70), 0);
        // A file of a newer version: the placeholder's message in the middle of the page.
        QImage placeholder =
            *PreviewRenderer::renderThumbnail(QByteArray("{\"version\": 7}"), QSizeF(792, 792));
        // The message box starts at 336, so everything above it has to stay blank, including the
        // place where a title would stand.
        QCOMPARE(inkRows(placeholder, 0, 330), 0);
        QVERIFY(inkRows(placeholder, 336, 420) > 10);
    }
};

VIVEVOD_REGISTER_TEST(PreviewRendererTest);
#include "PreviewRendererTest.moc"
