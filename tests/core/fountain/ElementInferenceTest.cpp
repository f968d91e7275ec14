/*
 * Checks how a single line of script text is given its kind, from the text, the kind of the line
 * before and a kind forced from outside. The tables hold kinds by their raw names; kind() turns
 * the two context names into optional values and the answer is turned back into a name for
 * comparing. The rows show which rule wins when several fit: a forced kind first, then the shape
 * of the text, and the previous line for text with no decisive shape. A second table repeats the
 * check on lines thousands of characters long.
 */
#include "fountain/InferenceContext.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// Kinds are written by their raw values in the tables; an empty text is an absent kind.
std::optional<ElementType> kind(const QString& raw) {
    if (raw.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<ElementType> type = elementTypeFromRawValue(raw);
    // A misspelt name stops the run. Returned as an absent kind it would quietly change what the
    // row tests.
    if (!type) {
        qFatal("unknown kind in test table: %s", qPrintable(raw));
    }
    return type;
}

}  // namespace

// Most shapes come with a near miss beside them, one letter, space or combining mark away, so a
// loosened pattern fails here.
class ElementInferenceTest : public QObject {
    Q_OBJECT

  private slots:
    void inferElementType_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("forced");
        QTest::addColumn<QString>("expected");

        // Takes the previous kind before the forced one, the same order as InferenceContext. The
        // expected name does not go through kind(): it is compared with the text of rawValue(),
        // which is "None" for a blank line.
        const auto row = [](const char* name, const QString& text, const char* previous,
                            const char* forced, const char* expected) {
            QTest::newRow(name) << text << QString::fromLatin1(previous)
                                << QString::fromLatin1(forced) << QString::fromLatin1(expected);
        };

        // A forced kind wins without any test.
        row("forced lyric over heading", QStringLiteral("INT. HOUSE - DAY"), "", "lyric", "lyric");
        row("forced action over cue", QStringLiteral("JOHN"), "character", "action", "action");
        // The forced kind is looked at before the test for a blank line, which would answer
        // "None".
        row("forced kind on empty line", QString(), "", "dialogue", "dialogue");

        // Blank lines: blanks are trimmed, line breaks are not.
        row("empty", QString(), "", "", "None");
        // Blanks after a cue are still no dialogue.
        row("spaces and tabs", QStringLiteral("  \t "), "character", "", "None");
        row("no-break and ideographic spaces", QStringLiteral("\u00A0\u3000"), "", "", "None");
        row("line break is text", QStringLiteral("\n"), "", "", "action");

        // Three equals signs or more and nothing else but blanks make a page break.
        row("page break", QStringLiteral("==="), "", "", "pageBreak");
        row("long page break, padded", QStringLiteral("  =====\t"), "dialogue", "", "pageBreak");
        // Two equals signs fit neither the page break nor the synopsis, which takes a single one.
        row("two equals and text", QStringLiteral("== x"), "", "", "action");

        row("section", QStringLiteral("## ACT ONE"), "", "", "section");
        // A hash needs no text after it, unlike the single equals sign further down, which is
        // action when it stands alone.
        row("bare hash", QStringLiteral("#"), "", "", "section");
        // With a combining mark on it the hash is another character and no longer a marker. The
        // equals sign and the tilde have the same row.
        row("hash with combining mark", QStringLiteral("#\u0301 x"), "", "", "action");

        row("synopsis", QStringLiteral("= The heist begins"), "", "", "synopsis");
        row("bare equals", QStringLiteral("="), "", "", "action");
        row("equals with combining mark", QStringLiteral("=\u0301 text"), "", "", "action");

        row("heading lower case", QStringLiteral("int. kitchen - day"), "", "", "sceneHeading");
        // The colon rules out a heading, and the heading prefix still keeps the capitals from
        // being read as a cue.
        row("heading colon", QStringLiteral("INT. JOHN'S HOUSE: KITCHEN"), "", "", "action");
        row("bare EXT.", QStringLiteral("EXT."), "", "", "sceneHeading");
        row("INT/EXT", QStringLiteral("INT/EXT. HOUSE - DAY"), "", "", "sceneHeading");
        // A heading right after a cue is a heading, not what the character says.
        row("heading after cue", QStringLiteral("INT. HOUSE - DAY"), "character", "",
            "sceneHeading");
        row("heading with number", QStringLiteral("EXT. ROOF #7#"), "", "", "sceneHeading");
        row("heading with accents", QStringLiteral("INT. CAFÉ - DAY"), "", "", "sceneHeading");
        // The capital form of ß is SS, so upper-casing this line changes its length; the row
        // checks that the heading is found all the same.
        row("heading with sharp s, as typed", QStringLiteral("int. straße - nacht"), "", "",
            "sceneHeading");
        row("heading in Greek", QStringLiteral("EXT. ΑΘΗΝΑ - DAY"), "", "", "sceneHeading");
        row("heading with combining accent", QStringLiteral("INT. CAFE\u0301"), "", "",
            "sceneHeading");

        row("CUT TO", QStringLiteral("CUT TO:"), "", "", "transition");
        row("fade out lower case", QStringLiteral("fade out."), "", "", "transition");
        row("BACK TO", QStringLiteral("BACK TO:"), "dialogue", "", "transition");

        row("parenthetical", QStringLiteral("(beat)"), "character", "", "parenthetical");
        // The closing bracket is not needed.
        row("open parenthetical", QStringLiteral("(beat"), "", "", "parenthetical");
        // An extension with no name in front of it is a parenthetical.
        row("extension alone", QStringLiteral("(V.O.)"), "", "", "parenthetical");

        row("cue", QStringLiteral("JOHN"), "", "", "character");
        row("padded cue", QStringLiteral("  JOHN  "), "action", "", "character");
        // Under a cue, capitals are the spoken line. Without this rule shouted dialogue would turn
        // into a second cue.
        row("cue after cue", QStringLiteral("JOHN"), "character", "", "dialogue");
        row("cue after dual cue", QStringLiteral("BOB (O.S.)"), "dualDialogueCharacter", "",
            "dialogue");
        row("dual cue", QStringLiteral("JOHN ^"), "", "", "dualDialogueCharacter");
        row("cue with extension", QStringLiteral("JOHN (V.O.)"), "", "", "character");
        // The last extension may lack its closing bracket.
        row("cue with open extension", QStringLiteral("JOHN (V.O.) (CONT'D"), "", "", "character");
        // The hash inside the line is neither a section marker nor a scene number.
        row("cue with tag", QStringLiteral("MARY #2"), "", "", "character");
        // Starts with the letters of a heading prefix but is no heading, and such a line is not
        // taken for a cue either. ESTHER and I/EYE are the same case with other prefixes.
        row("EXTRA is action", QStringLiteral("EXTRA"), "", "", "action");
        row("ESTHER is action", QStringLiteral("ESTHER"), "", "", "action");
        row("I/E prefix is action", QStringLiteral("I/EYE"), "", "", "action");
        // The prefix rule only keeps a line from being a cue; the cue above still makes it
        // dialogue.
        row("INTERN after cue", QStringLiteral("INTERN"), "character", "", "dialogue");
        row("cue with accent", QStringLiteral("JOSÉ"), "", "", "character");
        row("cue with apostrophe", QStringLiteral("O'BRIEN (V.O.)"), "", "", "character");
        row("cue in Cyrillic", QStringLiteral("ОЛЕГ"), "", "", "character");
        row("accented name in lower case", QStringLiteral("José"), "", "", "action");
        row("mixed case name", QStringLiteral("John"), "", "", "action");
        row("mixed case after cue", QStringLiteral("John"), "character", "", "dialogue");
        // The exclamation mark keeps the capitals from being a cue.
        row("exclamation after dialogue", QStringLiteral("YES!"), "dialogue", "", "action");

        row("lyric", QStringLiteral("~ la la la"), "", "", "lyric");
        // The marker beats the previous line, so a sung line in a speech stays a lyric.
        row("lyric after cue", QStringLiteral("~ la la la"), "character", "", "lyric");
        row("tilde with combining mark", QStringLiteral("~\u0301 la"), "", "", "action");

        row("after parenthetical", QStringLiteral("Some words"), "parenthetical", "", "dialogue");
        row("after dual parenthetical", QStringLiteral("Some words"), "dualDialogueParenthetical",
            "", "dialogue");
        row("after cue", QStringLiteral("Some words"), "character", "", "dialogue");
        // Only a cue or a parenthetical makes the next line dialogue; a dialogue line does not
        // pass its kind on.
        row("after dialogue", QStringLiteral("Some words"), "dialogue", "", "action");
        row("after dual dialogue", QStringLiteral("Some words"), "dualDialogue", "", "action");
        row("after transition", QStringLiteral("Some words"), "transition", "", "action");
        row("after heading", QStringLiteral("Some words"), "sceneHeading", "", "action");
        row("at start", QStringLiteral("Some words"), "", "", "action");
        row("emoji", QStringLiteral("\U0001F600"), "", "", "action");
    }

    void inferElementType() {
        QFETCH(QString, text);
        QFETCH(QString, previous);
        QFETCH(QString, forced);
        QFETCH(QString, expected);
        // The first value is the previous kind and the second the forced one. Both have the same
        // type, so swapping them would still build.
        const InferenceContext context{kind(previous), kind(forced)};
        // The namespace is needed: inside the class the bare name finds this test slot, not the
        // function under test.
        QCOMPARE(rawValue(vivevod::inferElementType(text, context)), expected);
    }

    // Long pasted lines once sent the cue patterns into exponential backtracking through runs of
    // spaces, freezing the editor; they must classify like their short forms.
    void longLinesClassifyLikeShortOnes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Long enough that a pattern trying every way to divide the run would not finish; such a
        // fault shows as a test that hangs.
        const QString spaces(4000, u' ');
        const QString tabs(4000, u'\t');
        // The x at the end makes the cue pattern fail only after it has passed all the spaces, the
        // costly case.
        QTest::newRow("capital, spaces, lower case")
            << QStringLiteral("A") + spaces + QStringLiteral("x") << "action";
        QTest::newRow("capital, tabs, lower case")
            << QStringLiteral("A") + tabs + QStringLiteral("x") << "action";
        // Everything after the opening bracket counts as an unclosed extension, so the lower-case
        // x does no harm.
        QTest::newRow("cue with an unclosed extension")
            << QStringLiteral("MARA (") + spaces + QStringLiteral("x") << "character";
        // 4800 characters of capitals and spaces that fit a cue until the final exclamation mark.
        QTest::newRow("capitals then punctuation")
            << QStringLiteral("HELLO THERE ").repeated(400) + QStringLiteral("!") << "action";
        // The match that succeeds: a long gap between name and extension is still a cue.
        QTest::newRow("long cue") << QStringLiteral("MARA") + spaces + QStringLiteral("(V.O.)")
                                  << "character";
    }
    void longLinesClassifyLikeShortOnes() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(rawValue(vivevod::inferElementType(text, InferenceContext{})), expected);
    }
};

VIVEVOD_REGISTER_TEST(ElementInferenceTest);
#include "ElementInferenceTest.moc"
