/*
 * Walks the paragraphs once, in order, carrying two values from line to line: the last significant
 * type and the current run of blanks, both started from the seed. Forced paragraphs are only
 * adjusted; the others are inferred from their trimmed text and that context, then corrected for
 * running speech. Each input gives one output, so indexes match.
 */
#include "editor/engine/ContinuousParser.h"

#include "fountain/FountainPatterns.h"
#include "fountain/InferenceContext.h"
#include "text/ScreenplayText.h"

namespace vivevod {

namespace {

bool isSpeechContext(ElementType t) {
    switch (t) {
        case ElementType::character:
        case ElementType::dialogue:
        case ElementType::parenthetical:
        case ElementType::dualDialogue:
        case ElementType::dualDialogueCharacter:
        case ElementType::dualDialogueParenthetical:
            return true;
        default:
            return false;
    }
}

bool isDualContext(ElementType t) {
    return t == ElementType::dualDialogue || t == ElementType::dualDialogueCharacter ||
           t == ElementType::dualDialogueParenthetical;
}

}  // namespace

bool ContinuousParser::isSignificant(ElementType type) {
    return type != ElementType::pageBreak && type != ElementType::synopsis &&
           type != ElementType::section && type != ElementType::none;
}

std::vector<ContinuousParser::Output> ContinuousParser::classify(
    const std::vector<Input>& paragraphs, const Seed& seed) {
    std::vector<Output> out;
    out.reserve(paragraphs.size());
    std::optional<ElementType> last = seed.lastSignificantType;
    qsizetype blanks = seed.blankRunCount;
    for (const Input& input : paragraphs) {
        const QString t = text::trimmedSpacesAndTabs(input.text);
        const bool centered = matches(FountainPatterns::center(), t);
        // Handled before the blank test, so a forced paragraph without text keeps its type. A
        // forced transition reading ">THE END<" comes out as a centred action, and a forced action
        // reading ">CUT TO:" as a transition.
        if (input.forced) {
            ElementType type = *input.forced;
            if (type == ElementType::transition && centered) {
                type = ElementType::action;
            } else if (type == ElementType::action && t.startsWith(QLatin1Char('>')) && !centered) {
                type = ElementType::transition;
            } else if (type == ElementType::character &&
                       matches(FountainPatterns::dualDialog(), t)) {
                type = ElementType::dualDialogueCharacter;
            }
            out.push_back(Output{type, centered});
            // A forced type that is not significant leaves both values alone, so a blank run
            // before it still separates what follows.
            if (isSignificant(type)) {
                last = type;
                blanks = 0;
            }
            continue;
        }
        if (t.isEmpty()) {
            out.push_back(Output{ElementType::none, false});
            ++blanks;
            continue;
        }
        InferenceContext context;
        // After a blank the previous type is withheld, so the paragraph is inferred as the start
        // of a new block.
        if (blanks <= 0) {
            context.previousType = last;
        }
        ElementType type = inferElementType(t, context);
        // Unblanked text below speech continues it, unless it is centred.
        if (type == ElementType::action && blanks == 0 && !centered && last &&
            isSpeechContext(*last)) {
            type = ElementType::dialogue;
        }
        // Runs after the dialogue correction and relies on it: below a dual-dialogue cue, a line
        // inferred as action becomes dialogue above and dualDialogue here, which then carries the
        // dual context to the next line.
        if (blanks == 0 && last && isDualContext(*last)) {
            if (type == ElementType::dialogue) {
                type = ElementType::dualDialogue;
            } else if (type == ElementType::parenthetical) {
                type = ElementType::dualDialogueParenthetical;
            }
        }
        out.push_back(Output{type, centered});
        if (isSignificant(type)) {
            last = type;
        }
        blanks = 0;
    }
    return out;
}

}  // namespace vivevod
