/*
 * Turns one editing event (typed text, Tab, Return or Backspace) into the InputAction to carry
 * out, reading only the context of the caret's paragraph and changing nothing itself. The handlers
 * test their special cases first, so the order of the tests is part of the rules. Paragraph text
 * and caret offset leave out a leading marker character, so offset 0 can lie just behind one.
 * absorbedBracket() stands apart: it yields a caret offset, not an action.
 */
#include "editor/engine/InputProcessor.h"

#include "fountain/FountainForceMarker.h"
#include "text/ScreenplayText.h"

#include <algorithm>

namespace vivevod {

// Gives insertText only as a length, so the typed text itself does not appear in the description.
// The switch has no default: a kind without a case ends up as "?".
QString describe(const InputAction& action) {
    using K = InputAction::Kind;
    switch (action.kind) {
        case K::insertText:
            return QStringLiteral("insertText(%1 units)").arg(action.text.size());
        case K::forceType:
            return QStringLiteral("forceType(%1, marker %2)")
                .arg(rawValue(action.type), action.marker.value_or(QStringLiteral("none")));
        case K::splitParagraph:
            return QStringLiteral("splitParagraph(%1)").arg(rawValue(action.newType));
        case K::splitParagraphWithSpacer:
            return QStringLiteral("splitParagraphWithSpacer(%1, %2)")
                .arg(rawValue(action.spacerType), rawValue(action.newType));
        case K::unwrapParenthetical:
            return QStringLiteral("unwrapParenthetical(%1)").arg(rawValue(action.newType));
        case K::insertEmptyParenthetical:
            return QStringLiteral("insertEmptyParenthetical");
        case K::removeEmptyParenthetical:
            return QStringLiteral("removeEmptyParenthetical");
        case K::wrapInParenthetical:
            return QStringLiteral("wrapInParenthetical");
        case K::exitToAction:
            return QStringLiteral("exitToAction");
        case K::endCentring:
            return QStringLiteral("endCentring");
        case K::deleteBackward:
            return QStringLiteral("deleteBackward");
        case K::revertParagraphType:
            return QStringLiteral("revertParagraphType");
        case K::none:
            return QStringLiteral("none");
    }
    return QStringLiteral("?");
}

InputAction InputProcessor::handleInsertText(const QString& text, const InputContext& context) {
    // Only a lone UTF-16 unit can be a marker; longer text that merely begins with one is inserted
    // whole.
    if (!text::isSingleGrapheme(text) || text.size() != 1) {
        return InputAction::insertText(text);
    }
    const std::optional<FountainForceMarker> marker = fountainForceMarkerFromRawValue(text.at(0));
    if (!marker) {
        return InputAction::insertText(text);
    }
    // At the start of the paragraph's text a marker forces its type, also in a paragraph that
    // is forced already (before or right after its own marker): the new marker replaces the
    // old one instead of standing as text beside it.
    if (context.caretOffsetInParagraph != 0) {
        return InputAction::insertText(text);
    }
    return InputAction::forceType(elementType(*marker), text);
}

std::optional<qsizetype> InputProcessor::absorbedBracket(const QString& text,
                                                         const InputContext& context) {
    if (context.currentType != ElementType::parenthetical &&
        context.currentType != ElementType::dualDialogueParenthetical) {
        return std::nullopt;
    }
    const QString& paragraph = context.currentParagraphText;
    const qsizetype caret = context.caretOffsetInParagraph;
    if (paragraph.size() < 2 || !paragraph.startsWith(QLatin1Char('(')) ||
        !paragraph.endsWith(QLatin1Char(')'))) {
        return std::nullopt;
    }
    // In "(beat)" (size 6) a "(" typed at offset 0 or 1 leaves the caret at 1, and a ")" typed at
    // 5 or 6 puts it at 6. In "()" with the caret at 1 the typed character decides: "(" gives 1,
    // ")" gives 2.
    if (text == QLatin1String("(") && (caret == 0 || caret == 1)) {
        return 1;
    }
    if (text == QLatin1String(")") &&
        (caret == paragraph.size() - 1 || caret == paragraph.size())) {
        return paragraph.size();
    }
    return std::nullopt;
}

bool InputProcessor::isWrappedInParentheses(const QString& text) {
    const QString t = text::trimmedSpacesAndTabs(text);
    if (t.size() <= 1 || !t.startsWith(QLatin1Char('(')) || !t.endsWith(QLatin1Char(')'))) {
        return false;
    }
    // "(a) and (b)" begins and ends with brackets, but its inner text "a) and (b" holds two more,
    // so it is not one wrapped parenthetical; "()" has an empty inner text and passes.
    const QStringView inner = QStringView(t).mid(1, t.size() - 2);
    return !inner.contains(QLatin1Char('(')) && !inner.contains(QLatin1Char(')'));
}

InputAction InputProcessor::handleTab(const InputContext& context, bool backward) {
    const bool dual = context.currentType == ElementType::dualDialogue ||
                      context.currentType == ElementType::dualDialogueParenthetical;
    // A right-hand line or parenthetical cycles like its ordinary counterpart and stays in the
    // right-hand speech.
    const ElementType current = dual ? ordinaryKind(context.currentType) : context.currentType;
    const QString& text = context.currentParagraphText;
    const auto inSpeech = [&](ElementType type) { return dual ? rightHandKind(type) : type; };
    // Tested before the cycle, so an empty "()" is removed in either direction instead of moving
    // on to the next kind.
    if (current == ElementType::parenthetical && text == QLatin1String("()")) {
        return InputAction::removeEmptyParenthetical();
    }
    // A kind outside tabCycleOrder, such as a lyric, keeps these defaults: Tab makes it action,
    // Shift-Tab transition.
    ElementType target = backward ? ElementType::transition : ElementType::action;
    const auto it = std::find(tabCycleOrder.begin(), tabCycleOrder.end(), current);
    if (it != tabCycleOrder.end()) {
        const std::size_t n = tabCycleOrder.size();
        const std::size_t index = std::size_t(it - tabCycleOrder.begin());
        // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero:
        // Shift-Tab on action gives (0 + 6 - 1) % 6 = 5, transition, and Tab on transition gives
        // (5 + 1) % 6 = 0, action.
        target = tabCycleOrder[backward ? (index + n - 1) % n : (index + 1) % n];
    }
    // Brackets are added only where the text lacks them: empty text gets a new pair, text already
    // wrapped just changes kind, and other text is wrapped.
    if (target == ElementType::parenthetical) {
        if (text.isEmpty()) {
            return InputAction::insertEmptyParenthetical();
        }
        if (isWrappedInParentheses(text)) {
            return InputAction::forceType(inSpeech(ElementType::parenthetical));
        }
        return InputAction::wrapInParenthetical();
    }
    // The brackets go with the kind, so Tab on "(beat)" asks for unwrapParenthetical(transition).
    // Text without a single enclosing pair keeps its characters and only changes kind, below.
    if (current == ElementType::parenthetical && isWrappedInParentheses(text)) {
        return InputAction::unwrapParenthetical(inSpeech(target));
    }
    return InputAction::forceType(inSpeech(target));
}

InputAction InputProcessor::handleEnter(const InputContext& context) {
    const bool empty = context.currentParagraphText.isEmpty();
    // An empty centred line (its marks and blanks only): Return ends its centring, as it ends
    // the kind of an empty line, and the line stays, of its kind.
    if (context.currentCentred) {
        // For "> <" the text without its marker is " <"; dropping the "<" leaves one blank, which
        // trims to nothing, so the centring ends and no split is made.
        QStringView text = context.currentParagraphText;
        if (text.endsWith(QLatin1Char('<'))) {
            text.chop(1);
        }
        if (text::trimmedBlanks(text).isEmpty()) {
            return InputAction::of(InputAction::Kind::endCentring);
        }
    }
    switch (context.currentType) {
        case ElementType::sceneHeading:
            // With "INT. HOUSE" (10 units) a caret at 10 gives the split with a spacer, a caret at
            // 4 the plain split. An empty heading also takes the plain one.
            if (!empty && context.caretOffsetInParagraph == context.currentParagraphText.size()) {
                return InputAction::splitParagraphWithSpacer(ElementType::action,
                                                             ElementType::action);
            }
            return InputAction::splitParagraph(ElementType::action);
        // An empty cue has no speech to start: Return leaves it, as on an empty dialogue line.
        case ElementType::character:
            return empty ? InputAction::exitToAction()
                         : InputAction::splitParagraph(ElementType::dialogue);
        case ElementType::dialogue:
        case ElementType::parenthetical:
            return empty ? InputAction::exitToAction()
                         : InputAction::splitParagraph(ElementType::dialogue);
        case ElementType::dualDialogueCharacter:
            return empty ? InputAction::exitToAction()
                         : InputAction::splitParagraph(ElementType::dualDialogue);
        case ElementType::dualDialogue:
        case ElementType::dualDialogueParenthetical:
            return empty ? InputAction::exitToAction()
                         : InputAction::splitParagraph(ElementType::dualDialogue);
        case ElementType::lyric:
            return empty ? InputAction::exitToAction()
                         : InputAction::splitParagraph(ElementType::lyric);
        default:
            return InputAction::splitParagraph(ElementType::action);
    }
}

InputAction InputProcessor::handleBackspace(const InputContext& context) {
    // Inside an empty "()" it takes the brackets with the parenthetical, as Tab does there.
    if ((context.currentType == ElementType::parenthetical ||
         context.currentType == ElementType::dualDialogueParenthetical) &&
        context.currentParagraphText == QLatin1String("()") &&
        context.caretOffsetInParagraph == 1) {
        return InputAction::removeEmptyParenthetical();
    }
    // An empty line gives up a kind the writer set on it (Tab, a format command, a force marker)
    // before it goes; one that Return gave its kind goes at once.
    if (context.caretOffsetInParagraph == 0 && context.currentType != ElementType::action &&
        context.currentType != ElementType::none &&
        (!context.currentParagraphText.isEmpty() || context.currentForced)) {
        // A line with text gets here whether or not its kind was forced: Backspace at the start of
        // the dialogue "Hello" gives up the kind before anything is deleted. Action and none have
        // no kind to give up and go on to deleteBackward.
        return InputAction::revertParagraphType();
    }
    return InputAction::deleteBackward();
}

}  // namespace vivevod
