/*
 * Decides whether a paragraph takes the kind and centring the parser read for it after an edit,
 * and keeps the starts of the paragraphs whose kinds are unsettled. change() first proposes the
 * read kind, then lets later tests veto it, and judges the centring apart from the kind.
 * UnsettledParagraphs holds plain text offsets, so noteReplacement() has to hear of each
 * replacement or they point at the wrong text.
 */
#include "editor/engine/KindSettlement.h"

#include <algorithm>

namespace vivevod {

namespace {

bool isDualKind(ElementType type) {
    return type == ElementType::dualDialogue || type == ElementType::dualDialogueCharacter ||
           type == ElementType::dualDialogueParenthetical;
}

bool isDualCounterpart(ElementType a, ElementType b) {
    const auto pair = [&](ElementType x, ElementType y) {
        return (a == x && b == y) || (a == y && b == x);
    };
    return pair(ElementType::character, ElementType::dualDialogueCharacter) ||
           pair(ElementType::dialogue, ElementType::dualDialogue) ||
           pair(ElementType::parenthetical, ElementType::dualDialogueParenthetical);
}

// Kinds the parser reads from a line's own markup (or its emptiness).
bool readFromMarkup(ElementType type) {
    switch (type) {
        case ElementType::sceneHeading:
        case ElementType::transition:
        case ElementType::parenthetical:
        case ElementType::dualDialogueParenthetical:
        case ElementType::dualDialogueCharacter:
        case ElementType::section:
        case ElementType::synopsis:
        case ElementType::pageBreak:
        case ElementType::lyric:
        case ElementType::none:
            return true;
        default:
            return false;
    }
}

// Kinds a plain line falls back on; an all-caps line may turn them into a cue.
bool isPlainKind(ElementType type) {
    return type == ElementType::action || type == ElementType::dialogue ||
           type == ElementType::dualDialogue || type == ElementType::none;
}

}  // namespace

std::optional<ContinuousParser::Output> KindSettlement::change(
    const Paragraph& p, const ContinuousParser::Output& read) {
    if (!p.edited && !p.unsettled) {
        return std::nullopt;
    }
    // A blank line has no kind of its own to keep.
    const bool unsettled = p.unsettled || p.type == ElementType::none;
    // A forced kind changes only where the marks themselves say so: a dual-dialogue caret, or
    // the closing "<" that makes a ">" line centred action (and its loss).
    const bool markedTransition =
        (p.type == ElementType::transition && read.type == ElementType::action && read.centered) ||
        (p.type == ElementType::action && read.type == ElementType::transition);
    bool typeChanges =
        p.forced ? isDualCounterpart(read.type, p.type) || markedTransition : read.type != p.type;
    // Here the paragraph is unsettled but the edit did not touch it, so a change in a neighbouring
    // line cannot move it into or out of a right-hand speech.
    if (typeChanges && !p.edited && (isDualKind(p.type) || isDualKind(read.type))) {
        typeChanges = false;
    }
    if (typeChanges && !p.forced && p.edited && !unsettled) {
        const bool losesDual = isDualKind(p.type) && isDualCounterpart(read.type, p.type);
        const bool readAsCue = read.type == ElementType::character && isPlainKind(p.type);
        // A settled dialogue line that is edited and now read as action stays dialogue, since
        // action is not in readFromMarkup(). Read as character it becomes a cue, which a settled
        // transition would not.
        typeChanges = !losesDual && (readFromMarkup(read.type) || readAsCue);
    }
    const bool centringChanges = read.centered != p.centered;
    if (!typeChanges && !centringChanges) {
        return std::nullopt;
    }
    // When only the centring differs, or the new kind was refused, the old kind goes back with the
    // new centring.
    return ContinuousParser::Output{typeChanges ? read.type : p.type, read.centered};
}

void UnsettledParagraphs::add(qsizetype paragraphStart) {
    if (!contains(paragraphStart)) {
        m_starts.push_back(paragraphStart);
    }
}

bool UnsettledParagraphs::contains(qsizetype paragraphStart) const {
    return std::find(m_starts.begin(), m_starts.end(), paragraphStart) != m_starts.end();
}

bool UnsettledParagraphs::containsAny(qsizetype from, qsizetype to) const {
    return std::any_of(m_starts.begin(), m_starts.end(),
                       [&](qsizetype s) { return s >= from && s < to; });
}

void UnsettledParagraphs::noteReplacement(qsizetype location, qsizetype oldLength,
                                          qsizetype newLength) {
    if (m_starts.empty()) {
        return;
    }
    const qsizetype end = location + oldLength;
    // Erasing must come before shifting: replacing 3 units at 10 by 1 moves a start at 14 to 12,
    // which this test would then take for one inside the old text.
    std::erase_if(m_starts, [&](qsizetype s) { return s > location && s < end; });
    for (qsizetype& s : m_starts) {
        // The second test matters for a pure insertion, where end equals location: a paragraph
        // starting right there keeps its start and takes in the new text.
        if (s >= end && s > location) {
            s += newLength - oldLength;
        }
    }
}

}  // namespace vivevod
