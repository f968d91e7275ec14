/*
 * Checks how a script's text is changed before it goes to print: notes dropped or kept, runs
 * repainted, scene numbers and page breaks taken out of the visible text, dual dialogue paired,
 * and the script cut down to sides or a cue script. Apart from the test on runs, the tests build a
 * small script with textOf, as the editor would hold it. They then either call one PDFExporter
 * step, which may edit the text in place, or prepareText, which returns a result whose text is
 * examined. Literal offsets are counted from the sample strings, so changing a sample's wording
 * means recounting them. The tests share no state and can run in any order.
 */
#include "PaginationTestSupport.h"

#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextSidesPlanner.h"
#include "pagination/PDFExporter.h"
#include "pagination/PrintAttributeKey.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::pgtest;

namespace {

// The editor's text of `elements` (paragraph styles and fonts as the editor gives them).
AttributedString textOf(const std::vector<ScriptElement>& elements) {
    // The fixture lives only until the return; the text is handed back by value, so callers can
    // edit it freely.
    EditorFixture fixture(elements);
    return fixture.text();
}

// Splits at line feeds, so a text that ends in one yields an extra empty item, which is dropped.
// Only that last item goes: "A\n\nB\n" gives "A", "", "B", and blank paragraphs in the middle stay
// visible to the comparisons. An empty text gives an empty list, on which first() must not be
// called.
QStringList paragraphs(const AttributedString& text) {
    QStringList out = text.text().split(u'\n');
    if (!out.isEmpty() && out.last().isEmpty()) {
        out.removeLast();
    }
    return out;
}

}  // namespace

class PrintPreparationTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before notes() and then calls notes() once per row. The column names and
    // types have to match the QFETCH lines there.
    void notes_data() {
        QTest::addColumn<bool>("include");
        QTest::addColumn<QString>("expected");
        // The source has one space before the note and two after it. Cutting out only the brackets
        // and their content would leave three spaces; two are expected, so one space has to go
        // with the note.
        QTest::newRow("excluded") << false << QStringLiteral("He waits.  Then goes.");
        QTest::newRow("included") << true << QStringLiteral("He waits. [[slow]]  Then goes.");
    }
    void notes() {
        QFETCH(bool, include);
        QFETCH(QString, expected);
        AttributedString text = textOf(
            {element(ElementType::action, QStringLiteral("He waits. [[slow]]  Then goes."))});
        PDFExportOptions options;
        options.includeNotes = include;
        PDFExporter::prepareNotesAndColours(text, options);
        QCOMPARE(paragraphs(text).first(), expected);
        // Offset 0 is the "H" of "He waits.", ordinary text that has to be black whether or not
        // notes are printed.
        const QColor colour = text.attributes(0).foreground().color();
        QCOMPARE(colour, QColor(Qt::black));
        if (include) {
            // "He waits. " takes up offsets 0 to 9, so 11 is the second opening bracket, inside
            // the note. It is looked at only when notes are included, since otherwise that offset
            // falls in ordinary text. The check asks for a greenish colour, not an exact shade.
            const QColor note = text.attributes(11).foreground().color();
            QVERIFY(note.green() > note.red() && note != QColor(Qt::black));
        }
    }

    // Every run is painted black without background or authorship, as if it were the only run:
    // runs whose formats are shared, equal but made apart, or differ in any property (more
    // distinct ones than are remembered) each keep the rest of their own format.
    void everyRunIsPaintedBlackAsAlone() {
        AttributedString text;
        // Each property follows its own divisor of i, so the combinations vary from run to run.
        // format(1) is blue, without background or authorship, normal weight, scene number "1";
        // format(30) is red on yellow with authorship "ai", normal weight, scene number "30".
        const auto format = [](int i) {
            QTextCharFormat f;
            f.setForeground(i % 3 == 0 ? QColor(Qt::red) : QColor(Qt::blue));
            if (i % 2 == 0) {
                f.setBackground(QColor(Qt::yellow));
            }
            if (i % 5 == 0) {
                textattr::set(f, TextAttributeKey::authorship, QStringLiteral("ai"));
            }
            f.setFontWeight(i % 7 == 0 ? QFont::Bold : QFont::Normal);
            textattr::set(f, TextAttributeKey::sceneNumber, QString::number(i % 90));
            return f;
        };
        const QTextCharFormat shared = format(1);
        std::vector<std::pair<qsizetype, QTextCharFormat>> runs;
        for (int i = 0; i < 300; ++i) {
            // Shared, made anew from the same properties, or one of 90 others.
            const QTextCharFormat f = i % 4 == 0 ? shared : format(i % 4 == 1 ? 1 : i);
            // The length before appending is where the run begins: "r0 " is three characters long,
            // so run 1 starts at 3. The untouched format is kept beside it to work out the
            // expected result later.
            runs.emplace_back(text.length(), f);
            text.append(QStringLiteral("r%1 ").arg(i), f);
        }
        PDFExportOptions options;
        // The recorded locations hold only if no characters are removed. Notes are kept, and the
        // run texts contain no brackets anyway.
        options.includeNotes = true;
        PDFExporter::prepareNotesAndColours(text, options);
        for (const auto& [location, original] : runs) {
            // The expected format is derived from the run's own original, so weight and scene
            // number have to survive. Comparing the full property maps also means that the
            // background and authorship must be absent, not merely set to an empty value.
            QTextCharFormat expected = original;
            expected.setForeground(QColor(Qt::black));
            expected.clearBackground();
            textattr::remove(expected, TextAttributeKey::authorship);
            QVERIFY2(text.attributes(location).properties() == expected.properties(),
                     qPrintable(QString::number(location)));
        }
    }

    void forcedSceneNumbersAndPageBreaks() {
        AttributedString text =
            textOf({element(ElementType::sceneHeading, QStringLiteral("INT. HOUSE - DAY #12A#")),
                    element(ElementType::pageBreak, QStringLiteral("===")),
                    element(ElementType::action, QStringLiteral("After."))});
        // Takes the number between the "#" marks, and the space before them, out of the heading
        // and stores it as an attribute of the heading's text.
        PDFExporter::extractForcedSceneNumbers(text);
        // The "===" goes but its paragraph stays, which is why the list below has an empty string
        // between the heading and "After."
        PDFExporter::blankPageBreakParagraphs(text);
        QCOMPARE(paragraphs(text), (QStringList{QStringLiteral("INT. HOUSE - DAY"), QString(),
                                                QStringLiteral("After.")}));
        QCOMPARE(textattr::string(text.attributes(0), TextAttributeKey::sceneNumber),
                 QStringLiteral("12A"));
        // "INT. HOUSE - DAY" is 16 characters and its line feed sits at 16, so 17 is the blanked
        // paragraph. It still has to carry its element type, as its text no longer tells that it
        // is a page break.
        QCOMPARE(textattr::elementType(text.attributes(17)), ElementType::pageBreak);
    }

    // Assistant proposals that were not accepted are not printed.
    void proposalsAreLeftOut() {
        AttributedString text = textOf({element(ElementType::action, QStringLiteral("Kept.")),
                                        element(ElementType::action, QStringLiteral("Proposed.")),
                                        element(ElementType::action, QStringLiteral("Also."))});
        // The range is a location and a length: "Kept." and its line feed fill 0 to 5, and
        // "Proposed." with its line feed is 10 characters from 6. Marking the line feed too makes
        // the whole paragraph the proposal, so no blank line is expected in its place.
        text.addAttribute(TextAttributeKey::proposedEdit, QStringLiteral("p"), TextRange{6, 10});
        const auto prepared = PDFExporter::prepareText(text, PDFExportOptions{});
        QCOMPARE(paragraphs(prepared.text),
                 (QStringList{QStringLiteral("Kept."), QStringLiteral("Also.")}));
    }

    void dualDialoguePairs() {
        const AttributedString text =
            textOf({element(ElementType::sceneHeading, QStringLiteral("INT. ROOM - DAY")),
                    element(ElementType::dualDialogueCharacter, QStringLiteral("ORPHAN")),
                    element(ElementType::character, QStringLiteral("ANN")),
                    element(ElementType::dialogue, QStringLiteral("Yes.")),
                    element(ElementType::action, QString()),
                    element(ElementType::dualDialogueCharacter, QStringLiteral("BOB")),
                    element(ElementType::dualDialogue, QStringLiteral("No.")),
                    element(ElementType::action, QStringLiteral("Later."))});
        // ORPHAN is a right-hand cue that follows a heading, with no speech to its left, so it
        // forms no pair. Only ANN and BOB do.
        const auto pairs = PDFExporter::detectDualDialogue(text);
        QCOMPARE(pairs.size(), std::size_t(1));
        const qsizetype ann = text.text().indexOf(QStringLiteral("ANN"));
        const qsizetype bob = text.text().indexOf(QStringLiteral("BOB"));
        // The left side runs right up to the right-hand cue: "ANN\n", "Yes.\n" and the empty
        // action's "\n" make 10 characters.
        QCOMPARE(pairs[0].leftRange, (TextRange{ann, bob - ann}));  // the empty action too
        QCOMPARE(pairs[0].rightRange.location, bob);
        // The editor shows the right-hand cue with its caret.
        QCOMPARE(text.substring(pairs[0].rightRange), QStringLiteral("BOB ^\nNo.\n"));
        AttributedString copy = text;
        // The transformation only marks the paragraphs, with column 1 for the left speech and 2
        // for the right. The characters stay the same, so ann and bob, found in the original, are
        // valid offsets in the copy.
        QVERIFY(PDFExporter::transformDualDialogue(copy));
        QCOMPARE(copy.text(), text.text());
        QCOMPARE(copy.attributes(ann).property(propertyId(PrintAttributeKey::dualDialogueColumn)),
                 QVariant(1));
        QCOMPARE(copy.attributes(bob).property(propertyId(PrintAttributeKey::dualDialogueColumn)),
                 QVariant(2));
        // With no pair to lay out, the result is false.
        AttributedString orphanOnly =
            textOf({element(ElementType::sceneHeading, QStringLiteral("INT. ROOM - DAY")),
                    element(ElementType::dualDialogueCharacter, QStringLiteral("ORPHAN"))});
        QVERIFY(!PDFExporter::transformDualDialogue(orphanOnly));
    }

    void cueScripts() {
        const std::vector<ScriptElement> script = {
            element(ElementType::sceneHeading, QStringLiteral("INT. ROOM - DAY")),
            element(ElementType::character, QStringLiteral("ANN")),
            element(ElementType::dialogue, QStringLiteral("Hello.")),
            element(ElementType::character, QStringLiteral("BOB")),
            element(ElementType::dialogue, QStringLiteral("Hi."))};
        PDFExportOptions options;
        AttributedString none = textOf(script);
        // The names come in mixed case and the message shows them in capitals. When nobody asked
        // for has a line, the message replaces the whole script.
        PDFExporter::cueScriptLinesText({QStringLiteral("Max"), QStringLiteral("Zed")}, none,
                                        options);
        QCOMPARE(none.text(), QStringLiteral("No lines found for MAX, ZED."));
        AttributedString bob = textOf(script);
        PDFExporter::cueScriptLinesText({QStringLiteral("Bob")}, bob, options);
        // "Bob" finds the cue "BOB", so names match regardless of case.
        QVERIFY(bob.text().contains(QStringLiteral("BOB\nHi.")));
        QVERIFY(!bob.text().endsWith(u'\n'));
        const qsizetype cue = bob.text().indexOf(QStringLiteral("BOB"));
        QCOMPARE(bob.attributes(cue).fontWeight(), int(QFont::Bold));
    }

    void sides() {
        const std::vector<ScriptElement> script = {
            element(ElementType::action, QStringLiteral("Before.")),
            element(ElementType::sceneHeading, QStringLiteral("INT. ONE - DAY #4#")),
            element(ElementType::character, QStringLiteral("ANN")),
            element(ElementType::dialogue, QStringLiteral("One.")),
            element(ElementType::sceneHeading, QStringLiteral("INT. TWO - DAY")),
            element(ElementType::character, QStringLiteral("BOB (V.O.)")),
            element(ElementType::dialogue, QStringLiteral("Two."))};
        const AttributedString text = textOf(script);
        // The "(V.O.)" is not part of the name, so BOB is listed without it.
        QCOMPARE(TextSidesPlanner::uniqueCharacters(text),
                 (std::vector<QString>{QStringLiteral("ANN"), QStringLiteral("BOB")}));
        // Surrounding spaces, the extension and the caret are stripped, but the letters keep their
        // case; matching "Bob" with "BOB" is a separate matter.
        QCOMPARE(TextSidesPlanner::normalizedCue(QStringLiteral(" Bob (V.O.) ^ ")),
                 QStringLiteral("Bob"));
        PDFExportOptions options;
        options.sidesCharacter = QStringLiteral("Bob");
        options.sidesHighlightDialogueTint = true;
        // Only the second scene has a cue for Bob, so "Before." and the whole of scene 4 are left
        // out.
        const auto prepared = PDFExporter::prepareText(text, options);
        QCOMPARE(paragraphs(prepared.text),
                 (QStringList{QStringLiteral("INT. TWO - DAY"), QStringLiteral("BOB (V.O.)"),
                              QStringLiteral("Two.")}));
        // The kept heading keeps the number it has in the whole script (the one after the forced
        // 4); the speech is highlighted.
        QCOMPARE(
            prepared.text.attributes(0).property(propertyId(PrintAttributeKey::masterSceneOrdinal)),
            QVariant(QStringLiteral("5")));
        const qsizetype two = prepared.text.text().indexOf(QStringLiteral("Two."));
        QCOMPARE(
            prepared.text.attributes(two).property(propertyId(PrintAttributeKey::sidesHighlight)),
            QVariant(true));
        QCOMPARE(PDFExporter::headerText(options, QStringLiteral("The Lake")),
                 QStringLiteral("The Lake \u2014 SIDES \u2014 Bob"));
        PDFExportOptions cue;
        // The set is ordered, so ANN comes before MAX in the header whatever the order here. With
        // an empty title the header starts directly with "CUE SCRIPT", without a leading dash.
        cue.cueScriptCharacters = std::set<QString>{QStringLiteral("MAX"), QStringLiteral("ANN")};
        QCOMPARE(PDFExporter::headerText(cue, QString()),
                 QStringLiteral("CUE SCRIPT \u2014 ANN, MAX"));
    }

    // Sides highlight every speech of the character: under a forced cue, whose "@" is no part of
    // the name, and under a right-hand cue as under an ordinary one.
    void sidesHighlightEverySpeechOfTheCharacter_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QStringList>("highlighted");
        QTest::newRow("a forced cue")
            << QStringLiteral("MCCLANE") << QStringList{QStringLiteral("Yippee.")};
        QTest::newRow("a right-hand and an ordinary cue")
            << QStringLiteral("KEEPER")
            << QStringList{QStringLiteral("Right."), QStringLiteral("Mine.")};
    }
    void sidesHighlightEverySpeechOfTheCharacter() {
        QFETCH(QString, character);
        QFETCH(QStringList, highlighted);
        // The lower-case "c" matters: the first row asks for "MCCLANE", so the match has to ignore
        // case as well as the forced cue's marker.
        ScriptElement mcclane = element(ElementType::character, QStringLiteral("McCLANE"));
        mcclane.forced = true;
        // Everything is in one scene, and BOB's "Left." is the other half of the pair with
        // KEEPER's "Right.". It must stay untinted although it stands beside a highlighted speech.
        const AttributedString text =
            textOf({element(ElementType::sceneHeading, QStringLiteral("INT. ROOF - NIGHT")),
                    mcclane, element(ElementType::dialogue, QStringLiteral("Yippee.")),
                    element(ElementType::character, QStringLiteral("BOB")),
                    element(ElementType::dialogue, QStringLiteral("Left.")),
                    element(ElementType::dualDialogueCharacter, QStringLiteral("KEEPER")),
                    element(ElementType::dualDialogue, QStringLiteral("Right.")),
                    element(ElementType::character, QStringLiteral("KEEPER")),
                    element(ElementType::dialogue, QStringLiteral("Mine."))});
        PDFExportOptions options;
        options.sidesCharacter = character;
        options.sidesHighlightDialogueTint = true;
        const auto prepared = PDFExporter::prepareText(text, options);
        QStringList tinted;
        for (const TextRange& p : prepared.text.paragraphRanges()) {
            const QString line = prepared.text.substring(prepared.text.withoutLineFeed(p));
            // In this script only the speeches end in a full stop, so the heading and cues are
            // passed over whatever their highlight. The line feed is cut off first, as it would
            // hide the full stop. A paragraph without the property gives an invalid QVariant,
            // which does not equal true.
            if (line.endsWith(u'.') &&
                prepared.text.attributes(p.location)
                        .property(propertyId(PrintAttributeKey::sidesHighlight)) ==
                    QVariant(true)) {
                tinted << line;
            }
        }
        QCOMPARE(tinted, highlighted);
    }

    // A cue-in cut to its last words prints its words, never the force marker before them.
    void cueInTailsPrintTheirWords_data() {
        // The action has four words, so 2 cuts it to "BLOWS IN." while 9 asks for more than there
        // are and gives the whole line. In that second case the tail reaches back to the start,
        // next to the "!".
        QTest::addColumn<int>("words");
        QTest::addColumn<QString>("tail");
        QTest::newRow("two words") << 2 << QStringLiteral("BLOWS IN.");
        QTest::newRow("every word") << 9 << QStringLiteral("THE DOOR BLOWS IN.");
    }
    void cueInTailsPrintTheirWords() {
        QFETCH(int, words);
        QFETCH(QString, tail);
        ScriptElement door = element(ElementType::action, QStringLiteral("THE DOOR BLOWS IN."));
        door.forced = true;
        const AttributedString text =
            textOf({element(ElementType::sceneHeading, QStringLiteral("INT. HALL - NIGHT")), door,
                    element(ElementType::character, QStringLiteral("BOB")),
                    element(ElementType::dialogue, QStringLiteral("Wind."))});
        // Makes sure that the marker is really in the editor's text; without it the comparison
        // below would prove nothing about leaving it out.
        QVERIFY(text.text().contains(QStringLiteral("!THE DOOR")));
        PDFExportOptions options;
        options.cueScriptCharacters = std::set<QString>{QStringLiteral("BOB")};
        options.cueScriptTailOnly = true;
        options.cueScriptTailWordCount = words;
        const auto prepared = PDFExporter::prepareText(text, options);
        // Only the action leading up to BOB's cue is shortened. The heading, the cue and the
        // speech are printed whole.
        QCOMPARE(paragraphs(prepared.text),
                 (QStringList{QStringLiteral("INT. HALL - NIGHT"), tail, QStringLiteral("BOB"),
                              QStringLiteral("Wind.")}));
    }
};

VIVEVOD_REGISTER_TEST(PrintPreparationTest);
#include "PrintPreparationTest.moc"
