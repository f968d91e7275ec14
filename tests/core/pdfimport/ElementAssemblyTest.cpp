/*
 * Checks how typed lines of an imported PDF are put together into script elements: which lines
 * join into one paragraph, where a blank action separates two elements, and how cue extensions,
 * scene numbers and dual dialogue are resolved. Most tests build lines with line() and dual(),
 * pass them through assembled(), which supplies a fixed column model, and compare the result with
 * strings of the form "type: text". The order of the lines matters, and so do their positions, as
 * the distance to the line above and the left edge can decide whether a paragraph goes on.
 */
#include "FakePdf.h"
#include "pdfimport/ElementAssembly.h"
#include "pdfimport/PDFImporter.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using Kind = LineType::Kind;

namespace {

// The kind is set by hand, so these tests do not depend on how lines are classified. A single
// token makes a single row, which front() takes.
TypedLine line(Kind kind, const QString& text, double x, double y, int page = 1) {
    const Token t = pdftest::token(text, x, y);
    return TypedLine{LineType::of(kind), ImportRow::makeRows(page, {t}, 792, 6).front()};
}

// The group is 0 for both sides, which makes the left and right runs parts of one block. The line
// is taken by value, so the caller's copy stays as it was.
TypedLine dual(TypedLine typed, DualSide side) {
    typed.row.dualGroup = 0;
    typed.row.dualSide = side;
    return typed;
}

ColumnModel screenplayModel() {
    ColumnModel model;
    model.actionX = 108;
    model.dialogueX = 180;
    model.cueX = 252;
    model.linePitch = 12;
    return model;
}

// An element without content and one with empty content look the same, so a blank separator reads
// "action: ". A scene number is added after " #", and only when there is one.
QStringList describe(const std::vector<ScriptElement>& elements) {
    QStringList out;
    for (const ScriptElement& e : elements) {
        QString text = rawValue(e.type) + QStringLiteral(": ") + e.content.value_or(QString());
        if (e.sceneNumber) {
            text += QStringLiteral(" #") + *e.sceneNumber;
        }
        out << text;
    }
    return out;
}

QStringList assembled(const std::vector<TypedLine>& lines) {
    return describe(PDFImporter::assembleElements(lines, screenplayModel()));
}

}  // namespace

class ElementAssemblyTest : public QObject {
    Q_OBJECT

  private slots:
    // The last row closes the gap to 10 points, less than a line, so that only the shift of 9
    // points can start the second paragraph.
    void actionParagraphs_data() {
        QTest::addColumn<double>("gap");
        QTest::addColumn<double>("shift");
        QTest::addColumn<int>("paragraphs");

        QTest::newRow("next line") << 12.0 << 0.0 << 1;
        QTest::newRow("after a blank line") << 20.0 << 0.0 << 2;
        QTest::newRow("indented") << 10.0 << 9.0 << 2;
    }

    // One paragraph gives 1 element; two give 3, the blank action between them included.
    void actionParagraphs() {
        QFETCH(double, gap);
        QFETCH(double, shift);
        QFETCH(int, paragraphs);
        const std::vector<ScriptElement> elements = PDFImporter::assembleElements(
            {line(Kind::action, QStringLiteral("She waits"), 108, 500),
             line(Kind::action, QStringLiteral("by the door."), 108 + shift, 500 - gap)},
            screenplayModel());
        // Paragraphs with a blank separator between them.
        QCOMPARE(int(elements.size()), paragraphs * 2 - 1);
    }

    // The positions are the same in each row, so the text alone decides. A question mark ends the
    // speech paragraph only when a capital follows, while after a comma even a capital goes on in
    // the same paragraph.
    void dialogueAcrossPages_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("elements");

        const QString cue = QStringLiteral("character: JOHN");
        QTest::newRow("question, then lower case")
            << QStringLiteral("Are you there?") << QStringLiteral("or not")
            << QStringList{cue, QStringLiteral("dialogue: Are you there? or not")};
        QTest::newRow("question, then capital")
            << QStringLiteral("Are you there?") << QStringLiteral("Or not.")
            << QStringList{cue, QStringLiteral("dialogue: Are you there?"),
                           QStringLiteral("dialogue: Or not.")};
        QTest::newRow("comma") << QStringLiteral("Well,") << QStringLiteral("Maybe.")
                               << QStringList{cue, QStringLiteral("dialogue: Well, Maybe.")};
    }

    void dialogueAcrossPages() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QStringList, elements);
        QCOMPARE(assembled({line(Kind::character, QStringLiteral("JOHN"), 252, 112),
                            line(Kind::dialogue, first, 180, 100),
                            line(Kind::dialogue, second, 180, 700, 2)}),
                 elements);
    }

    // A hyphen joins only when it touches the word before it, and a dash only when lower case
    // follows. A comma that opens the next line joins as well, but an empty next line does not.
    void joinsWithoutSpace_data() {
        QTest::addColumn<QString>("prev");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("joined");

        QTest::newRow("broken word") << QStringLiteral("well-") << QStringLiteral("known") << true;
        QTest::newRow("spaced hyphen")
            << QStringLiteral("BANG -") << QStringLiteral("it goes") << false;
        QTest::newRow("comma") << QStringLiteral("said") << QStringLiteral(", then") << true;
        QTest::newRow("em dash") << QStringLiteral(u"wait\u2014") << QStringLiteral("no") << true;
        QTest::newRow("capital after dash")
            << QStringLiteral(u"wait\u2014") << QStringLiteral("No") << false;
        QTest::newRow("empty") << QStringLiteral("a") << QString() << false;
    }

    void joinsWithoutSpace() {
        QFETCH(QString, prev);
        QFETCH(QString, next);
        QFETCH(bool, joined);
        QCOMPARE(ElementAssembly::joinsWithoutSpace(prev, next), joined);
    }

    void wrappedExtension() {
        // The extension moves up to the cue and the rest of its line stays dialogue. Expected
        // lists of more than one string stand in parentheses, because the macro would otherwise
        // split them at their commas.
        QCOMPARE(assembled({line(Kind::character, QStringLiteral("JOHN"), 252, 500),
                            line(Kind::dialogue, QStringLiteral("(V.O.) I know."), 180, 488)}),
                 (QStringList{QStringLiteral("character: JOHN (V.O.)"),
                              QStringLiteral("dialogue: I know.")}));
        // An extension alone on the line: the line is dropped.
        QCOMPARE(
            assembled({line(Kind::character, QStringLiteral("JOHN"), 252, 500),
                       line(Kind::dialogue, QStringLiteral("Hi."), 180, 488),
                       line(Kind::action, QStringLiteral("He sits."), 108, 464),
                       line(Kind::character, QStringLiteral("JOHN"), 252, 440),
                       line(Kind::character, QStringLiteral("(CONT'D)"), 252, 428),
                       line(Kind::dialogue, QStringLiteral("Anyway."), 180, 416)}),
            (QStringList{QStringLiteral("character: JOHN"), QStringLiteral("dialogue: Hi."),
                         QStringLiteral("action: "), QStringLiteral("action: He sits."),
                         QStringLiteral("action: "), QStringLiteral("character: JOHN (CONT'D)"),
                         QStringLiteral("dialogue: Anyway.")}));
    }

    // The second line is typed as dialogue but still belongs to the parenthetical. Its closing
    // bracket ends the run, so the line after it starts a dialogue element although it is just as
    // close.
    void parentheticals() {
        // An open parenthesis takes the dialogue lines directly below until it closes.
        QCOMPARE(assembled({line(Kind::character, QStringLiteral("JOHN"), 252, 500),
                            line(Kind::parenthetical, QStringLiteral("(looking at the"), 216, 488),
                            line(Kind::dialogue, QStringLiteral("door)"), 216, 476),
                            line(Kind::dialogue, QStringLiteral("Go."), 180, 464)}),
                 (QStringList{QStringLiteral("character: JOHN"),
                              QStringLiteral("parenthetical: (looking at the door)"),
                              QStringLiteral("dialogue: Go.")}));
        // 1 + 79 + 1 = 81 characters: a bracketed line of this length comes out as action, though
        // it was typed as a parenthetical.
        const QString longText = u'(' + QString(79, u'a') + u')';
        QCOMPARE(assembled({line(Kind::parenthetical, longText, 216, 500)}),
                 QStringList{QStringLiteral("action: ") + longText});
    }

    void sceneNumbers() {
        // A number far right of the heading is the heading's number.
        const TypedLine numbered{
            LineType::sceneHeading(std::nullopt),
            ImportRow::makeRows(1,
                                {pdftest::token(QStringLiteral("INT. HOUSE - DAY"), 108, 500),
                                 pdftest::token(QStringLiteral("12."), 560, 500)},
                                792, 6)
                .front()};
        // Both tokens share the baseline 500 and so form one row. The number loses its full stop,
        // "12." becoming "12", and does not stay in the heading's text.
        QCOMPARE(assembled({numbered}),
                 QStringList{QStringLiteral("sceneHeading: INT. HOUSE - DAY #12")});

        // A number on a line above a heading numbers it; above an action it is dropped.
        TypedLine heading = line(Kind::sceneHeading, QStringLiteral("EXT. ROAD"), 108, 476);
        // Replaces the type set by line() with a heading that explicitly carries no number, so
        // that "4A" can only come from the line above.
        heading.type = LineType::sceneHeading(std::nullopt);
        QCOMPARE(assembled({line(Kind::sceneNumber, QStringLiteral("4A."), 60, 488), heading}),
                 QStringList{QStringLiteral("sceneHeading: EXT. ROAD #4A")});
        // The number is not kept for the heading further down once an action stands between them.
        // A blank action precedes the heading although it lies only 12 points below, so here the
        // change of element separates them, not the distance.
        QCOMPARE(assembled({line(Kind::sceneNumber, QStringLiteral("4A."), 60, 500),
                            line(Kind::action, QStringLiteral("Rain."), 108, 488), heading}),
                 (QStringList{QStringLiteral("action: Rain."), QStringLiteral("action: "),
                              QStringLiteral("sceneHeading: EXT. ROAD")}));
    }

    // The left run comes first, then the right one, which starts again at 500. Within a run the
    // lines follow from top to bottom.
    void dualDialogueBlocks() {
        const std::vector<TypedLine> block = {
            dual(line(Kind::character, QStringLiteral("JOHN"), 180, 500), DualSide::left),
            dual(line(Kind::dialogue, QStringLiteral("I told"), 108, 488), DualSide::left),
            dual(line(Kind::action, QStringLiteral("you so."), 108, 476), DualSide::left),
            dual(line(Kind::character, QStringLiteral("MARY"), 396, 500), DualSide::right),
            dual(line(Kind::parenthetical, QStringLiteral("(laughing)"), 360, 488),
                 DualSide::right),
            dual(line(Kind::dialogue, QStringLiteral("You did not."), 324, 476), DualSide::right),
        };
        QCOMPARE(assembled(block),
                 (QStringList{QStringLiteral("character: JOHN"),
                              QStringLiteral("dialogue: I told you so."),
                              QStringLiteral("dualDialogueCharacter: MARY"),
                              QStringLiteral("dualDialogueParenthetical: (laughing)"),
                              QStringLiteral("dualDialogue: You did not.")}));
        // A left run that does not open with a cue is no block: its lines stand alone.
        std::vector<TypedLine> headless(block.begin() + 1, block.end());
        // Without its cue the first line no longer takes in "you so." below it. Only the first
        // element is compared.
        QCOMPARE(assembled(headless).first(), QStringLiteral("dialogue: I told"));
    }

    // A caret marks the right-hand speaker of dual dialogue in the text.
    void caretCue() {
        // No line here has a dual side set: the caret alone turns the cue and the lines under it
        // into the dual types, and it is removed from the name.
        QCOMPARE(assembled({line(Kind::character, QStringLiteral("MARY ^"), 252, 500),
                            line(Kind::parenthetical, QStringLiteral("(beat)"), 216, 488),
                            line(Kind::dialogue, QStringLiteral("No."), 180, 476)}),
                 (QStringList{QStringLiteral("dualDialogueCharacter: MARY"),
                              QStringLiteral("dualDialogueParenthetical: (beat)"),
                              QStringLiteral("dualDialogue: No.")}));
    }
};

// Registers the class with the shared test runner; the moc include below is needed because a
// Q_OBJECT class is defined in a source file.
VIVEVOD_REGISTER_TEST(ElementAssemblyTest);

#include "ElementAssemblyTest.moc"
