/*
 * Pins down how the editor reacts to typed text, Tab, Enter and Backspace, and how a sequence of
 * lines is sorted into element types. The key handlers receive an InputContext describing the
 * paragraph and caret and return an InputAction, which the tests compare as a value without
 * carrying it out. Classification is tested apart from the keys, with a list of lines and a seed
 * going in and a list of types coming out. The helpers at the top keep each table row down to the
 * values that matter for its case.
 */
#include "editor/engine/ContinuousParser.h"
#include "editor/engine/InputProcessor.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// Rows that leave out the last two flags stand for a paragraph whose type was not forced and that
// has no leading marker. The two are separate, since a paragraph can be forced without having a
// marker.
InputContext context(ElementType type, const QString& text, qsizetype caret, bool forced = false,
                     bool leadingMarker = false) {
    InputContext c;
    c.currentType = type;
    c.currentForced = forced;
    c.currentParagraphText = text;
    c.caretOffsetInParagraph = caret;
    c.hasLeadingForceMarker = leadingMarker;
    return c;
}

using Inputs = std::vector<ContinuousParser::Input>;
using Outputs = std::vector<ContinuousParser::Output>;
using T = ElementType;

// Without a forced type the line is judged by its text and by what came before it.
ContinuousParser::Input in(const QString& text, std::optional<ElementType> forced = std::nullopt) {
    return ContinuousParser::Input{text, forced};
}

ContinuousParser::Output out(ElementType type, bool centered = false) {
    return ContinuousParser::Output{type, centered};
}

}  // namespace

// The macro specializes a Qt template, so it has to stand at global scope with the full type
// names, and ahead of the columns that use these types.
Q_DECLARE_METATYPE(vivevod::InputContext)
Q_DECLARE_METATYPE(vivevod::InputAction)

class InputRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void insertText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<InputContext>("context");
        QTest::addColumn<InputAction>("expected");
        // At offset 0 the marker changes the type even though the paragraph already has text. The
        // next row moves the caret to 1, and the same key is plain text.
        QTest::newRow("dot forces a heading over text")
            << "." << context(T::dialogue, "hello", 0)
            << InputAction::forceType(T::sceneHeading, QStringLiteral("."));
        QTest::newRow("dot inside text") << "." << context(T::dialogue, "hello", 1)
                                         << InputAction::insertText(QStringLiteral("."));
        // A marker at the start of a forced paragraph's text replaces its marker.
        QTest::newRow("dot right after a cue's marker")
            << "." << context(T::character, "BOB", 0, true, true)
            << InputAction::forceType(T::sceneHeading, QStringLiteral("."));
        // A forced type does not block another one: "@" at offset 0 still takes over from the
        // forced heading.
        QTest::newRow("at in a forced paragraph")
            << "@" << context(T::sceneHeading, "", 0, true)
            << InputAction::forceType(T::character, QStringLiteral("@"));
        // The caret decides here as well. Past the first letter "@" is inserted, whether or not
        // the paragraph is forced and has a marker.
        QTest::newRow("at after a marker, inside the text")
            << "@" << context(T::character, "BOB", 1, true, true)
            << InputAction::insertText(QStringLiteral("@"));
        QTest::newRow("tilde forces a lyric")
            << "~" << context(T::action, "", 0)
            << InputAction::forceType(T::lyric, QStringLiteral("~"));
        QTest::newRow("bang forces action")
            << "!" << context(T::character, "BOB", 0)
            << InputAction::forceType(T::action, QStringLiteral("!"));
        // A marker counts only when it is the whole input. This text begins with a full stop at
        // offset 0 and is still inserted as it is.
        QTest::newRow("two full stops")
            << ".." << context(T::action, "", 0) << InputAction::insertText(QStringLiteral(".."));
        // A line feed that arrives as text is inserted unchanged; splitting paragraphs is left to
        // handleEnter.
        QTest::newRow("line feed")
            << "\n"
            << context(T::action, "", 0) << InputAction::insertText(QStringLiteral("\n"));
        QTest::newRow("other letter")
            << "a" << context(T::action, "", 0) << InputAction::insertText(QStringLiteral("a"));
    }

    void insertText() {
        QFETCH(QString, text);
        QFETCH(InputContext, context);
        QFETCH(InputAction, expected);
        const InputAction actual = InputProcessor::handleInsertText(text, context);
        // The description of the actual action is the failure message, as the comparison alone
        // would not show what came back.
        QVERIFY2(actual == expected, qPrintable(describe(actual)));
    }

    // Forward, the cycle is action, heading, character, dialogue, parenthetical, transition and
    // back to action; backward runs the other way. The steps into and out of a parenthetical also
    // have to deal with its brackets, so there the text decides which action is returned.
    void tab_data() {
        QTest::addColumn<InputContext>("context");
        QTest::addColumn<InputAction>("forward");
        QTest::addColumn<InputAction>("backward");
        QTest::newRow("action") << context(T::action, "x", 0)
                                << InputAction::forceType(T::sceneHeading)
                                << InputAction::forceType(T::transition);
        QTest::newRow("heading") << context(T::sceneHeading, "x", 0)
                                 << InputAction::forceType(T::character)
                                 << InputAction::forceType(T::action);
        QTest::newRow("character")
            << context(T::character, "x", 0) << InputAction::forceType(T::dialogue)
            << InputAction::forceType(T::sceneHeading);
        // Dialogue has three ways into a parenthetical: empty text gets a new pair of brackets,
        // text with brackets changes only its type, and bare text is wrapped. Backward, all three
        // go to the cue.
        QTest::newRow("empty dialogue")
            << context(T::dialogue, "", 0) << InputAction::insertEmptyParenthetical()
            << InputAction::forceType(T::character);
        // The brackets are already there, so wrapping again would give "((quietly))".
        QTest::newRow("wrapped dialogue")
            << context(T::dialogue, "(quietly)", 0) << InputAction::forceType(T::parenthetical)
            << InputAction::forceType(T::character);
        QTest::newRow("plain dialogue")
            << context(T::dialogue, "quietly", 0) << InputAction::wrapInParenthetical()
            << InputAction::forceType(T::character);
        // An empty pair is removed in both directions, so Tab undoes the pair it inserted into an
        // empty dialogue line and does not move on in the cycle.
        QTest::newRow("empty parenthetical")
            << context(T::parenthetical, "()", 0) << InputAction::removeEmptyParenthetical()
            << InputAction::removeEmptyParenthetical();
        // The action carries the type to take on once the brackets are off: the next step of the
        // cycle when going forward, dialogue when going back.
        QTest::newRow("wrapped parenthetical") << context(T::parenthetical, "(beat)", 0)
                                               << InputAction::unwrapParenthetical(T::transition)
                                               << InputAction::unwrapParenthetical(T::dialogue);
        // Without brackets there is nothing to strip, so the same two targets are reached by a
        // plain change of type.
        QTest::newRow("bare parenthetical")
            << context(T::parenthetical, "beat", 0) << InputAction::forceType(T::transition)
            << InputAction::forceType(T::dialogue);
        // Going back from a transition leads into the parenthetical step, and the bare "x" needs
        // brackets for that.
        QTest::newRow("transition")
            << context(T::transition, "x", 0) << InputAction::forceType(T::action)
            << InputAction::wrapInParenthetical();
        // A right-hand line cycles like its plain counterpart and stays in its column.
        QTest::newRow("empty right-hand line")
            << context(T::dualDialogue, "", 0) << InputAction::insertEmptyParenthetical()
            << InputAction::forceType(T::dualDialogueCharacter);
        QTest::newRow("wrapped right-hand line")
            << context(T::dualDialogue, "(softly)", 0)
            << InputAction::forceType(T::dualDialogueParenthetical)
            << InputAction::forceType(T::dualDialogueCharacter);
        QTest::newRow("empty right-hand parenthetical")
            << context(T::dualDialogueParenthetical, "()", 0)
            << InputAction::removeEmptyParenthetical() << InputAction::removeEmptyParenthetical();
        // Going back stays in the right-hand column with dualDialogue, while going forward leaves
        // it for the same transition as the plain parenthetical.
        QTest::newRow("wrapped right-hand parenthetical")
            << context(T::dualDialogueParenthetical, "(beat)", 0)
            << InputAction::unwrapParenthetical(T::transition)
            << InputAction::unwrapParenthetical(T::dualDialogue);
        // Unlike the plain cue, the dual cue has no place of its own in the cycle. It gets the
        // same pair as lyric and none below: action forward, transition backward.
        QTest::newRow("dual cue") << context(T::dualDialogueCharacter, "B ^", 0)
                                  << InputAction::forceType(T::action)
                                  << InputAction::forceType(T::transition);
        QTest::newRow("lyric") << context(T::lyric, "la", 0) << InputAction::forceType(T::action)
                               << InputAction::forceType(T::transition);
        QTest::newRow("none") << context(T::none, "", 0) << InputAction::forceType(T::action)
                              << InputAction::forceType(T::transition);
    }

    void tab() {
        QFETCH(InputContext, context);
        QFETCH(InputAction, forward);
        QFETCH(InputAction, backward);
        // Both directions start from the same context, so one row covers a type's two neighbours.
        const InputAction f = InputProcessor::handleTab(context, false);
        const InputAction b = InputProcessor::handleTab(context, true);
        QVERIFY2(f == forward, qPrintable(describe(f)));
        QVERIFY2(b == backward, qPrintable(describe(b)));
    }

    void enter_data() {
        QTest::addColumn<InputContext>("context");
        QTest::addColumn<InputAction>("expected");
        const QString heading = QStringLiteral("INT. HOUSE - DAY");
        // The spacer appears only when Enter is pressed at the end of a heading that has text. The
        // caret is at 16 here, the length of the heading; at 4 in the next row the heading is
        // split without a spacer.
        QTest::newRow("end of heading")
            << context(T::sceneHeading, heading, heading.size())
            << InputAction::splitParagraphWithSpacer(T::action, T::action);
        QTest::newRow("middle of heading")
            << context(T::sceneHeading, heading, 4) << InputAction::splitParagraph(T::action);
        // In an empty heading offset 0 is also the end of the text, so comparing the caret with
        // the length is not enough to choose the spacer.
        QTest::newRow("empty heading")
            << context(T::sceneHeading, "", 0) << InputAction::splitParagraph(T::action);
        QTest::newRow("cue") << context(T::character, "BOB", 3)
                             << InputAction::splitParagraph(T::dialogue);
        // Enter on an empty cue splits nothing: the paragraph itself turns to action, which is the
        // way out of a speech. The empty dialogue, parenthetical and lyric rows follow the same
        // rule.
        QTest::newRow("empty cue") << context(T::character, "", 0) << InputAction::exitToAction();
        QTest::newRow("empty dual cue")
            << context(T::dualDialogueCharacter, "", 0) << InputAction::exitToAction();
        QTest::newRow("dialogue") << context(T::dialogue, "Hi", 2)
                                  << InputAction::splitParagraph(T::dialogue);
        QTest::newRow("empty dialogue")
            << context(T::dialogue, "", 0) << InputAction::exitToAction();
        QTest::newRow("empty parenthetical")
            << context(T::parenthetical, "", 0) << InputAction::exitToAction();
        // The reply to a dual cue stays in the right-hand column, where a plain cue leads to plain
        // dialogue.
        QTest::newRow("dual cue") << context(T::dualDialogueCharacter, "B ^", 3)
                                  << InputAction::splitParagraph(T::dualDialogue);
        QTest::newRow("dual dialogue")
            << context(T::dualDialogue, "x", 1) << InputAction::splitParagraph(T::dualDialogue);
        // The context is a right-hand parenthetical with no text at all, not even brackets, and it
        // exits just as its plain counterpart does.
        QTest::newRow("empty dual dialogue")
            << context(T::dualDialogueParenthetical, "", 0) << InputAction::exitToAction();
        // A lyric is followed by another lyric, so Enter on an empty one is what ends the verse.
        QTest::newRow("lyric") << context(T::lyric, "la", 2)
                               << InputAction::splitParagraph(T::lyric);
        QTest::newRow("empty lyric") << context(T::lyric, "", 0) << InputAction::exitToAction();
        // A transition is not part of a speech: even when empty it is split, and the new paragraph
        // is action.
        QTest::newRow("transition")
            << context(T::transition, "", 0) << InputAction::splitParagraph(T::action);
        QTest::newRow("section") << context(T::section, "# A", 3)
                                 << InputAction::splitParagraph(T::action);
    }

    void enter() {
        QFETCH(InputContext, context);
        QFETCH(InputAction, expected);
        const InputAction actual = InputProcessor::handleEnter(context);
        QVERIFY2(actual == expected, qPrintable(describe(actual)));
    }

    void backspace_data() {
        QTest::addColumn<InputContext>("context");
        QTest::addColumn<InputAction>("expected");
        // An empty cue is reverted only if its type was forced, as the next row shows. Otherwise
        // Backspace deletes as usual.
        QTest::newRow("empty cue") << context(T::character, "", 0) << InputAction::deleteBackward();
        QTest::newRow("empty cue set by key")
            << context(T::character, "", 0, true) << InputAction::revertParagraphType();
        // Action is the type a paragraph would fall back to, so the forced flag makes no
        // difference here.
        QTest::newRow("empty action set by key")
            << context(T::action, "", 0, true) << InputAction::deleteBackward();
        // With text after the caret, offset 0 is enough to give up the type, even though it was
        // not forced. One character further in, Backspace deletes again.
        QTest::newRow("cue with text")
            << context(T::character, "BOB", 0) << InputAction::revertParagraphType();
        QTest::newRow("cue inside")
            << context(T::character, "BOB", 1) << InputAction::deleteBackward();
        QTest::newRow("action") << context(T::action, "x", 0) << InputAction::deleteBackward();
        QTest::newRow("none") << context(T::none, "x", 0) << InputAction::deleteBackward();
        // Inside an empty "()" the brackets go with the parenthetical, as Tab takes them.
        QTest::newRow("inside an empty parenthetical")
            << context(T::parenthetical, "()", 1) << InputAction::removeEmptyParenthetical();
        QTest::newRow("inside an empty right-hand parenthetical")
            << context(T::dualDialogueParenthetical, "()", 1)
            << InputAction::removeEmptyParenthetical();
        // Only a caret between the two brackets removes the pair; behind them Backspace is an
        // ordinary deletion.
        QTest::newRow("after an empty parenthetical")
            << context(T::parenthetical, "()", 2) << InputAction::deleteBackward();
        // The caret is right behind the opening bracket, but there is text inside, so the
        // parenthetical stays.
        QTest::newRow("inside a parenthetical")
            << context(T::parenthetical, "(a)", 1) << InputAction::deleteBackward();
    }

    void backspace() {
        QFETCH(InputContext, context);
        QFETCH(InputAction, expected);
        const InputAction actual = InputProcessor::handleBackspace(context);
        QVERIFY2(actual == expected, qPrintable(describe(actual)));
    }

    void wrappedInParentheses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrapped");
        // Spaces around the brackets do not count, so the check applies to "(beat)".
        QTest::newRow("padded") << "  (beat)  " << true;
        QTest::newRow("empty pair") << "()" << true;
        // A single bracket cannot be both the opening and the closing one.
        QTest::newRow("open only") << "(" << false;
        // Brackets inside the outer pair rule the text out, even when they are balanced.
        QTest::newRow("nested") << "((a))" << false;
        QTest::newRow("trailing text") << "(a)b" << false;
        // The text starts with an opening bracket and ends with a closing one, so looking at just
        // those two characters would wrongly accept it.
        QTest::newRow("two pairs") << "(a) and (b)" << false;
    }

    void wrappedInParentheses() {
        QFETCH(QString, text);
        QFETCH(bool, wrapped);
        QCOMPARE(InputProcessor::isWrappedInParentheses(text), wrapped);
    }

    // A seed stands for what precedes the first line: an element type and the number of blank
    // lines since then. It lets classification start in the middle of a text.
    void classify_data() {
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<ContinuousParser::Seed>("seed");
        QTest::addColumn<Outputs>("expected");
        const auto empty = ContinuousParser::Seed::empty();
        QTest::newRow("cue then line") << Inputs{in("BOB"), in("Hello there.")} << empty
                                       << Outputs{out(T::character), out(T::dialogue)};
        // The blank line gets the type none and ends the speech, so the same sentence that was
        // dialogue in the row above is now action.
        QTest::newRow("blank cuts the speech")
            << Inputs{in("BOB"), in(""), in("Hello there.")} << empty
            << Outputs{out(T::character), out(T::none), out(T::action)};
        QTest::newRow("seed cue") << Inputs{in("Hello.")} << ContinuousParser::Seed{T::character, 0}
                                  << Outputs{out(T::dialogue)};
        // One blank line after the seeded cue has the same effect as a blank line among the
        // inputs.
        QTest::newRow("seed cue after blank")
            << Inputs{in("Hello.")} << ContinuousParser::Seed{T::character, 1}
            << Outputs{out(T::action)};
        // The column is inherited from line to line: "(softly)" becomes the right-hand
        // parenthetical, and "Yes." after it returns to right-hand dialogue.
        QTest::newRow("dual context")
            << Inputs{in("Hi."), in("(softly)"), in("Yes.")}
            << ContinuousParser::Seed{T::dualDialogueCharacter, 0}
            << Outputs{out(T::dualDialogue), out(T::dualDialogueParenthetical),
                       out(T::dualDialogue)};
        QTest::newRow("spaces are blank") << Inputs{in("   ")} << empty << Outputs{out(T::none)};
        // The centring marks outrank the context, as a line after dialogue would otherwise
        // continue the speech.
        QTest::newRow("centred stays action in a speech")
            << Inputs{in("> THE END <")} << ContinuousParser::Seed{T::dialogue, 0}
            << Outputs{out(T::action, true)};
        // The centring marks also outrank a forced type, so the line comes out as centred action
        // and not as a transition.
        QTest::newRow("forced transition centred")
            << Inputs{in("> THE END <", T::transition)} << empty << Outputs{out(T::action, true)};
        // The leading arrow wins over the forced action, so forcing is not the last word on a line
        // whose text has its own marks.
        QTest::newRow("forced action with arrow")
            << Inputs{in("> CUT TO:", T::action)} << empty << Outputs{out(T::transition)};
        // A forced cue is still checked for the trailing "^", which makes it a dual cue. The
        // second cue has none and stays plain, so the column of the first does not carry over.
        QTest::newRow("forced dual cue")
            << Inputs{in("BOB ^", T::character), in("BOB", T::character)} << empty
            << Outputs{out(T::dualDialogueCharacter), out(T::character)};
        // Unlike a blank line, a section does not interrupt the speech: "Hello." is still dialogue
        // for the cue before it.
        QTest::newRow("forced section keeps context")
            << Inputs{in("BOB"), in("# Act", T::section), in("Hello.")} << empty
            << Outputs{out(T::character), out(T::section), out(T::dialogue)};
        QTest::newRow("empty input") << Inputs{} << empty << Outputs{};
    }

    void classify() {
        QFETCH(Inputs, inputs);
        QFETCH(ContinuousParser::Seed, seed);
        QFETCH(Outputs, expected);
        const Outputs actual = ContinuousParser::classify(inputs, seed);
        // The sizes must be compared first. A mismatch makes QCOMPARE return, so the loop can use
        // one index for both lists.
        QCOMPARE(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            QVERIFY2(actual[i] == expected[i], qPrintable(QStringLiteral("%1: %2 centred %3")
                                                              .arg(i)
                                                              .arg(rawValue(actual[i].type))
                                                              .arg(actual[i].centered)));
        }
    }
};

VIVEVOD_REGISTER_TEST(InputRulesTest);
#include "InputRulesTest.moc"
