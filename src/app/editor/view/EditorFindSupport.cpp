/*
 * Keeps a copy of the find matches and paints them, carries out replacements, and answers
 * questions about the elements and character cues around a position. Matches come in through
 * setFindHighlights() and are read when drawing and revealing; the text may have changed since, so
 * both fit a match to the current length first. Replacements run inside one undo group and end in
 * a shared follow-up that repaints and marks the document dirty. The member forms of the text
 * questions pass the editor's own storage to the static ones.
 */
#include "editor/view/EditorFindSupport.h"

#include "editor/engine/CueParagraph.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TypedReplacement.h"
#include "editor/engine/UndoGroup.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/AutocompletePopover.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/RepaintSink.h"
#include "renderkit/Theme.h"

#include <QPainter>
#include <QTextBlock>

#include <algorithm>
#include <iterator>
#include <map>

namespace vivevod {

namespace {

// The lines dialogBlockCharacterCue() may step back over on its way to a cue; cue types are left
// out because they end the walk.
bool isSpeechLine(ElementType type) {
    return type == ElementType::dialogue || type == ElementType::parenthetical ||
           type == ElementType::dualDialogue || type == ElementType::dualDialogueParenthetical;
}

}  // namespace

EditorFindSupport::EditorFindSupport(EditorEngine& document, EditorSelection& selection,
                                     EditorViewport& viewport, RepaintSink& repaints,
                                     EditorNavigator& navigator,
                                     const EditorViewCollaborators& collaborators)
    : m_document(document),
      m_selection(selection),
      m_viewport(viewport),
      m_repaints(repaints),
      m_navigator(navigator),
      m_collaborators(collaborators) {}

// The matches have to be in ascending order of location, since drawing searches them by halving.
// The index is stored unchecked; one that points at no match merely leaves every match in the
// ordinary colour.
void EditorFindSupport::setFindHighlights(const std::vector<TextRange>& matches,
                                          std::optional<qsizetype> current) {
    m_findMatchRanges = matches;
    m_currentFindMatchIndex = current;
    m_repaints.setNeedsDisplay();
}

void EditorFindSupport::drawFindHighlights(QPainter& painter, const Theme& theme,
                                           const QRectF& viewClip, TextRange visible) const {
    const TextStorage& storage = m_document.textStorage();
    const qsizetype total = storage.length();
    if (m_findMatchRanges.empty() || total == 0) {
        return;
    }
    const QColor match = theme.findMatch;
    const QColor active = theme.findActiveMatch;
    // The matches are in ascending order of location, so those on screen are found by halving;
    // the search then steps back over matches that start earlier but reach into the span.
    const qsizetype start = visible.location;
    // With matches 10 to 15 and 40 to 45 and a span starting at 12, the search lands on the second
    // match; the loop below then steps back to the first, because its end, 15, is not before 12.
    auto first = std::lower_bound(
        m_findMatchRanges.begin(), m_findMatchRanges.end(), start,
        [](const TextRange& range, qsizetype location) { return range.location < location; });
    while (first != m_findMatchRanges.begin() && std::prev(first)->end() >= start) {
        --first;
    }
    for (auto it = first; it != m_findMatchRanges.end(); ++it) {
        if (it->location > visible.end()) {
            break;
        }
        const TextRange clipped = it->clamped(total);
        if (clipped.isEmpty()) {
            continue;
        }
        // Counted from the start of the whole list, not from the first match on screen, because
        // the current index refers to the whole list.
        const qsizetype index = it - m_findMatchRanges.begin();
        const QColor& fill =
            m_currentFindMatchIndex && *m_currentFindMatchIndex == index ? active : match;
        for (const QRectF& rect :
             TextLayoutQueries::rangeRects(*m_document.textStorage().document(), clipped)) {
            if (rect.intersects(viewClip)) {
                painter.fillRect(rect, fill);
            }
        }
    }
}

void EditorFindSupport::replaceRangeForFind(TextRange range, const QString& with) {
    EditorEngine& engine = m_document;
    engine.endTypingRun();
    {
        // The inner block closes the undo group before the second endTypingRun(), so the
        // replacement is a finished step of its own by the time typing can go on.
        UndoGroup group(engine);
        TypedReplacement::apply(engine, range, with);
        engine.undoRecorder().setActionName(QStringLiteral("Replace"));
    }
    engine.endTypingRun();
    afterReplacement();
}

void EditorFindSupport::replaceMatchesForFindAll(
    const std::vector<std::pair<TextRange, QString>>& pairs) {
    // Leaves before the follow-up, so an empty list neither opens an undo group nor marks the
    // document dirty.
    if (pairs.empty()) {
        return;
    }
    EditorEngine& engine = m_document;
    engine.endTypingRun();
    {
        UndoGroup group(engine);
        TypedReplacement::applyAll(engine, pairs);
        engine.undoRecorder().setActionName(QStringLiteral("Replace All"));
    }
    engine.endTypingRun();
    afterReplacement();
}

void EditorFindSupport::afterReplacement() {
    // The replacement went in as typed text; no completion list is offered for it.
    if (AutocompletePopover* popover = m_collaborators.autocomplete) {
        popover->hide();
    }
    m_repaints.setNeedsDisplay();
    if (LivePagination* pagination = m_document.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
    if (EditorController* controller = m_collaborators.controller.data()) {
        controller->markDirty();
    }
}

void EditorFindSupport::revealFindMatch(qsizetype index) {
    if (index < 0 || index >= qsizetype(m_findMatchRanges.size())) {
        return;
    }
    EditorEngine& engine = m_document;
    const qsizetype total = engine.textStorage().length();
    const TextRange match = m_findMatchRanges[std::size_t(index)];
    EditorNavigator& navigator = m_navigator;
    navigator.suppressTypewriterScroll(EditorNavigator::revealSuppressionMs);
    // The view's selection is made active first, so both ranges go to it. Both are empty, and the
    // second is the one that stays: a match from 10 to 15 leaves the caret at 15.
    engine.selection().setActive(&m_selection);
    engine.selection().setRange(TextRange{std::clamp<qsizetype>(match.location, 0, total), 0});
    engine.selection().setRange(TextRange{std::clamp<qsizetype>(match.end(), 0, total), 0});
    m_repaints.setNeedsDisplay();
    const QRectF caret = m_viewport.caretRect().translated(m_viewport.geometry().containerOrigin());
    // A caret without width still gives a rectangle one unit wide. At 100, 200 with height 12 it
    // grows to span 68 to 133 across and 152 to 260 down.
    QRectF rect(caret.x(), caret.y(), std::max(1.0, caret.width()), caret.height());
    rect.adjust(-revealMarginX, -revealMarginY, revealMarginX, revealMarginY);
    navigator.scrollViewRectToVisible(rect);
}

ElementType EditorFindSupport::elementType(qsizetype at) const {
    return elementType(m_document.textStorage(), at);
}

std::optional<QString> EditorFindSupport::dialogBlockCharacterCue(qsizetype at) const {
    return dialogBlockCharacterCue(m_document.textStorage(), at);
}

std::vector<QString> EditorFindSupport::distinctCharacterCues() const {
    return distinctCharacterCues(m_document.textStorage());
}

ElementType EditorFindSupport::elementType(const TextStorage& storage, qsizetype at) {
    const qsizetype total = storage.length();
    if (total == 0) {
        return ElementType::action;
    }
    // The position just past the last character counts as the last character: with length 20, a
    // request for 20 reads 19. The early return keeps the upper bound from becoming -1.
    return textattr::elementType(storage.attributes(std::clamp<qsizetype>(at, 0, total - 1)));
}

std::optional<QString> EditorFindSupport::dialogBlockCharacterCue(const TextStorage& storage,
                                                                  qsizetype at) {
    const qsizetype total = storage.length();
    if (total == 0) {
        return std::nullopt;
    }
    qsizetype location = std::clamp<qsizetype>(at, 0, total - 1);
    // Say a cue fills 0 to 5 and its dialogue starts at 5. From position 12 the first round finds
    // the dialogue and moves to 4, the second finds the cue and returns its name.
    for (int walked = 0; walked < dialogueBlockWalkLimit; ++walked) {
        const TextRange paragraph = storage.paragraphRange(location);
        if (paragraph.isEmpty()) {
            return std::nullopt;
        }
        const ElementType type = elementType(storage, paragraph.location);
        if (isAnyCharacterCue(type)) {
            return CueParagraph::editorName(storage, paragraph);
        }
        // Any other kind of element breaks the block, so speech lines without a cue above them
        // have no character.
        if (!isSpeechLine(type) || paragraph.location == 0) {
            return std::nullopt;
        }
        location = paragraph.location - 1;
    }
    return std::nullopt;
}

std::vector<QString> EditorFindSupport::distinctCharacterCues(const TextStorage& storage) {
    std::map<QString, qsizetype> counts;
    const qsizetype total = storage.length();
    // A block that starts at the text's end has no character to read attributes from, so the loop
    // stops there.
    for (QTextBlock block = storage.document()->begin();
         block.isValid() && block.position() < total; block = block.next()) {
        if (!isAnyCharacterCue(textattr::elementType(storage.attributes(block.position())))) {
            continue;
        }
        const QString name =
            CueParagraph::editorName(storage, TextRange{block.position(), block.length()});
        if (!name.isEmpty()) {
            ++counts[name];
        }
    }
    // The map hands the names over in ascending order and the stable sort keeps that order among
    // equal counts: ANNA 2, BEN 5, CARL 2 becomes BEN, ANNA, CARL.
    std::vector<std::pair<QString, qsizetype>> ranked(counts.begin(), counts.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<QString> names;
    names.reserve(ranked.size());
    for (auto& entry : ranked) {
        names.push_back(std::move(entry.first));
    }
    return names;
}

}  // namespace vivevod
