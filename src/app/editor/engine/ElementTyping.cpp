#include "editor/engine/ElementTyping.h"

#include "editor/engine/EditorEngine.h"

#include "PerfInterval.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/ElementStyle.h"
#include "editor/engine/HeadingCapitals.h"
#include "editor/engine/InlineFormat.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/UndoGroup.h"
#include "fountain/FountainForceMarker.h"
#include "fountain/FountainPatterns.h"
#include "fountain/InferenceContext.h"
#include "model/ScriptElement.h"
#include "text/ScreenplayText.h"

#include <QFont>

namespace vivevod {

TextAttributes ElementTyping::typingAttributes(qsizetype at) const {
    const qsizetype total = m_engine.m_storage.length();
    TextAttributes attrs;
    if (total == 0) {
        // The first line of an empty script: the kind a key chose for it, else action.
        const std::optional<TextAttributes>& pending =
            m_engine.selection().active().pendingEmptyParagraphAttrs();
        attrs = pending ? *pending : m_engine.m_style.attributes(ElementType::action, false, false);
    } else {
        const TextRange paragraph = m_engine.textStorage().paragraphRange(at);
        if (paragraph.length > 0) {
            attrs = m_engine.m_storage.attributes(std::clamp<qsizetype>(at, 0, total - 1));
        } else {
            attrs = m_engine.selection().active().emptyParagraphAttributes();
        }
    }
    textattr::remove(attrs, TextAttributeKey::forceMarkerChar);
    textattr::remove(attrs, TextAttributeKey::folNote);
    textattr::remove(attrs, TextAttributeKey::revisionLevel);
    textattr::remove(attrs, TextAttributeKey::revisionType);
    textattr::remove(attrs, TextAttributeKey::authorship);
    textattr::remove(attrs, TextAttributeKey::shownInCapitals);
    attrs.clearProperty(QTextFormat::FontStrikeOut);
    const ElementType type = textattr::storedElementType(attrs).value_or(ElementType::action);
    textattr::setForeground(attrs, ElementStyle::textColor(type, m_engine.m_style.source()));
    return attrs;
}

std::optional<QTextBlockFormat> ElementTyping::blankLineTypingStyle(qsizetype at) const {
    const qsizetype total = m_engine.m_storage.length();
    if (at == total && total > 0 && m_engine.textStorage().paragraphRange(at).isEmpty()) {
        // The empty last paragraph has no block format of its own yet.
        return ElementStyle::paragraphStyle(
            m_engine.selection().active().emptyParagraphAttributes(), m_engine.m_style.source());
    }
    if (total == 0) {
        // Nor has the first line of an empty script, once a key chose its kind.
        const std::optional<TextAttributes>& pending =
            m_engine.selection().active().pendingEmptyParagraphAttrs();
        return pending ? std::optional(
                             ElementStyle::paragraphStyle(*pending, m_engine.m_style.source()))
                       : std::nullopt;
    }
    if (at < 0 || at >= total) {
        return std::nullopt;
    }
    const TextRange paragraph = m_engine.textStorage().paragraphRange(at);
    if (paragraph.length != 1) {
        return std::nullopt;
    }
    const TextAttributes attrs = m_engine.m_storage.attributes(paragraph.location);
    if (textattr::elementType(attrs) != ElementType::none ||
        textattr::isTrue(attrs, TextAttributeKey::forced)) {
        return std::nullopt;
    }
    const std::optional<ContinuousParser::Output> kind = plainLineReading(paragraph.location);
    if (!kind) {
        return std::nullopt;
    }
    return ElementStyle::paragraphStyle(
        m_engine.m_style.attributes(kind->type, false, kind->centered), m_engine.m_style.source());
}

std::optional<ContinuousParser::Output> ElementTyping::plainLineReading(
    qsizetype paragraphStart) const {
    // The parser reads a line from the lines before it only: a line of plain lower-case words
    // typed there is read as this one.
    const std::vector<ContinuousParser::Output> typed =
        ContinuousParser::classify({ContinuousParser::Input{QStringLiteral("text"), std::nullopt}},
                                   reinferenceSeed(paragraphStart));
    if (typed.empty() || typed.front().type == ElementType::none) {
        return std::nullopt;
    }
    return typed.front();
}

ElementType ElementTyping::typedKind(qsizetype at, const EditorSelection& selection) const {
    const qsizetype total = m_engine.m_storage.length();
    const TextRange paragraph =
        m_engine.textStorage().paragraphRange(std::clamp<qsizetype>(at, 0, total));
    if (total == 0) {
        // The first line of an empty script: the kind a key chose for it, else action.
        const std::optional<TextAttributes>& pending = selection.pendingEmptyParagraphAttrs();
        return pending ? textattr::elementType(*pending) : ElementType::action;
    }
    const ElementType type = textattr::elementType(
        paragraph.isEmpty() ? selection.emptyParagraphAttributes()
                            : m_engine.m_storage.attributes(paragraph.location));
    if (type != ElementType::none) {
        return type;
    }
    // A blank line has no kind of its own: what is typed on it takes the kind it is read as.
    const std::optional<ContinuousParser::Output> read = plainLineReading(paragraph.location);
    return read ? read->type : ElementType::action;
}

std::optional<ElementType> ElementTyping::previousElementType(qsizetype before) const {
    if (before <= 0) {
        return std::nullopt;
    }
    TextRange paragraph = m_engine.textStorage().paragraphRange(before - 1);
    while (true) {
        const ElementType type =
            textattr::elementType(m_engine.m_storage.attributes(paragraph.location));
        if (type != ElementType::none) {
            return type;
        }
        if (paragraph.location <= 0) {
            return std::nullopt;
        }
        paragraph = m_engine.textStorage().paragraphRange(paragraph.location - 1);
    }
}

InputContext ElementTyping::makeInputContext(qsizetype at) const {
    InputContext context;
    const qsizetype total = m_engine.m_storage.length();
    const TextRange paragraph = m_engine.textStorage().paragraphRange(at);
    QString text;
    if (!paragraph.isEmpty() && paragraph.end() <= total) {
        text = m_engine.m_storage.substring(paragraph);
        text.remove(QLatin1Char('\n'));
    }
    TextAttributes attrs;
    if (total == 0) {
        // The first line of an empty script has the kind a key chose for it, else none.
        attrs = m_engine.selection().active().pendingEmptyParagraphAttrs().value_or(attrs);
    } else if (paragraph.isEmpty()) {
        attrs = m_engine.selection().active().emptyParagraphAttributes();
    } else {
        attrs =
            m_engine.m_storage.attributes(std::clamp<qsizetype>(paragraph.location, 0, total - 1));
    }
    context.currentType = textattr::elementType(attrs);
    context.currentForced = textattr::isTrue(attrs, TextAttributeKey::forced);
    context.currentCentred = textattr::isTrue(attrs, TextAttributeKey::isCentered);
    qsizetype offset = std::clamp<qsizetype>(at, 0, total) - paragraph.location;
    context.hasLeadingForceMarker = false;
    if (total > 0 && !paragraph.isEmpty() && !text.isEmpty() &&
        textattr::isTrue(m_engine.m_storage.attributes(paragraph.location),
                         TextAttributeKey::forceMarkerChar)) {
        text.remove(0, 1);
        if (offset > 0) {
            offset -= 1;
            context.hasLeadingForceMarker = true;
        }
    }
    context.currentParagraphText = text;
    context.caretOffsetInParagraph = offset;
    context.previousType = previousElementType(paragraph.location);
    return context;
}

void ElementTyping::set(ElementType type, qsizetype forParagraphAt, bool forced, bool centered) {
    // By its start, which a centred line giving up its marks leaves where it is.
    const qsizetype start = m_engine.textStorage().paragraphRange(forParagraphAt).location;
    if (m_engine.m_actions.isApplying() || m_engine.m_undo.isApplying()) {
        retype(type, start, forced, centered);
        return;
    }
    // The writer's choice (a menu, Tab, a completion): it ends the typing run, and the force
    // marker of the old kind goes with it.
    m_engine.endTypingRun();
    UndoGroup group(m_engine);
    const TextRange before = m_engine.textStorage().paragraphRange(start);
    std::optional<QChar> oldMarker;
    if (!before.isEmpty()) {
        const TextAttributes attrs = m_engine.m_storage.attributes(before.location);
        if (textattr::isTrue(attrs, TextAttributeKey::forced) &&
            textattr::isTrue(attrs, TextAttributeKey::forceMarkerChar) &&
            ForceMarkers::markerShownFor(textattr::elementType(attrs)) ==
                std::optional(m_engine.m_storage.characterAt(before.location))) {
            oldMarker = m_engine.m_storage.characterAt(before.location);
        }
    }
    retype(type, start, forced, centered);
    if (oldMarker && ForceMarkers::markerShownFor(type) != oldMarker) {
        m_forceMarkers.removeForceMarker(start);
        // A line that held nothing but the old marker is now the empty last line: the kind is
        // what the text typed there takes (the caret the removal moved has reset it).
        if (m_engine.textStorage().paragraphRange(start).isEmpty()) {
            retype(type, start, forced, centered);
        }
    }
    // A right-hand cue's caret goes to text with the cue's kind.
    m_forceMarkers.ensureDualMarker(start);
    m_forceMarkers.ensureFollowingMarker(start);
    settleSpeechColumns(start, start);
    m_engine.m_undo.setActionName(QStringLiteral("Change Element Type"));
}

void ElementTyping::retype(ElementType kind, qsizetype forParagraphAt, bool forced, bool centered,
                           bool readFromText) {
    // A line that is no longer centred gives up its ">" and "<" with its centring, whichever
    // path re-types it: they are its marks, and left there they would become its text.
    const qsizetype start = m_engine.textStorage().paragraphRange(forParagraphAt).location;
    if (!centered) {
        m_forceMarkers.setCentringMarkers(start, false);
    }
    const TextRange paragraph = m_engine.textStorage().paragraphRange(start);
    // A cue that ends in "^" is the right-hand cue of dual dialogue, as a Fountain reader and the
    // opening of a saved script read it, however the writer made it a cue.
    const ElementType type = kind == ElementType::character && endsWithDualCaret(paragraph)
                                 ? ElementType::dualDialogueCharacter
                                 : kind;
    const TextAttributes typeAttributes = m_engine.m_style.attributes(type, forced, centered);
    if (!paragraph.isEmpty()) {
        AttributedString copy = m_engine.m_storage.attributedSubstring(
            paragraph.intersected(TextRange{0, m_engine.m_storage.length()}));
        // The caret after the paragraph's line feed stands in the next paragraph: what is typed
        // there keeps the kind chosen for it (a blank line re-typed before the empty last one
        // leaves that one's kind alone).
        const qsizetype caret = m_engine.selection().active().range().end();
        const bool holdsCaret =
            caret >= paragraph.location &&
            (caret < paragraph.end() ||
             (caret == paragraph.end() && !copy.text().endsWith(QLatin1Char('\n'))));
        if (holdsCaret) {
            m_engine.selection().active().setPendingEmptyParagraphAttrs(std::nullopt);
        }
        const qsizetype lead = centered && readFromText ? dropBlanksAroundMarks(copy) : 0;
        const HeadingCapitals::OffsetShift shift =
            m_engine.m_style.applyElementStyle(copy, type, forced, centered);
        const bool outline = type == ElementType::section || type == ElementType::synopsis;
        if (outline && readFromText) {
            copy.addAttribute(TextAttributeKey::typedOutlineMarks, true,
                              TextRange{0, copy.length()});
        } else if (!outline) {
            copy.removeAttribute(TextAttributeKey::typedOutlineMarks, TextRange{0, copy.length()});
        }
        qsizetype selectionEnd = m_engine.selection().active().range().end();
        if (selectionEnd > paragraph.location && selectionEnd <= paragraph.end()) {
            const qsizetype offset =
                std::clamp<qsizetype>(selectionEnd - paragraph.location - lead, 0, copy.length());
            selectionEnd = paragraph.location + shift.map(offset);
        }
        m_engine.replaceText(paragraph, copy, QStringLiteral("Change Element Type"), selectionEnd);
        if (type == ElementType::dualDialogueCharacter) {
            // Shown with its caret as the script opened again shows it.
            m_forceMarkers.ensureDualMarker(paragraph.location);
        }
        if (holdsCaret) {
            m_engine.selection().active().setTypingAttributes(typeAttributes);
        }
    } else {
        m_engine.selection().active().setPendingEmptyParagraphAttrs(typeAttributes);
        m_engine.selection().active().setTypingAttributes(typeAttributes);
    }
}

bool ElementTyping::endsWithDualCaret(TextRange paragraph) const {
    qsizetype last = paragraph.end() - 1;
    while (last >= paragraph.location &&
           (m_engine.m_storage.characterAt(last) == QLatin1Char('\n') ||
            text::isBlank(m_engine.m_storage.characterAt(last)))) {
        --last;
    }
    return last >= paragraph.location && m_engine.m_storage.characterAt(last) == QLatin1Char('^');
}

qsizetype ElementTyping::dropBlanksAroundMarks(AttributedString& paragraph) {
    const QString& text = paragraph.text();
    qsizetype end = text.size();
    if (end > 0 && text.at(end - 1) == QLatin1Char('\n')) {
        --end;
    }
    qsizetype lead = 0;
    while (lead < end && text::isBlank(text.at(lead))) {
        ++lead;
    }
    qsizetype last = end;
    while (last > lead && text::isBlank(text.at(last - 1))) {
        --last;
    }
    if (last - lead < 2 || text.at(lead) != QLatin1Char('>') ||
        text.at(last - 1) != QLatin1Char('<') || (lead == 0 && last == end)) {
        return 0;
    }
    paragraph.deleteCharacters(TextRange{last, end - last});
    paragraph.deleteCharacters(TextRange{0, lead});
    return lead;
}

ContinuousParser::Seed ElementTyping::reinferenceSeed(qsizetype before) const {
    if (before <= 0) {
        return ContinuousParser::Seed::empty();
    }
    qsizetype blanks = 0;
    TextRange paragraph = m_engine.textStorage().paragraphRange(before - 1);
    while (true) {
        QString text = m_engine.m_storage.substring(paragraph);
        text.remove(QLatin1Char('\n'));
        if (text::trimmedBlanks(text).isEmpty()) {
            ++blanks;
        } else {
            const ElementType type =
                textattr::elementType(m_engine.m_storage.attributes(paragraph.location));
            if (ContinuousParser::isSignificant(type)) {
                return ContinuousParser::Seed{type, blanks};
            }
        }
        if (paragraph.location <= 0) {
            return ContinuousParser::Seed::empty();
        }
        paragraph = m_engine.textStorage().paragraphRange(paragraph.location - 1);
    }
}

void ElementTyping::reinfer(qsizetype around, qsizetype length) {
    const qsizetype total = m_engine.m_storage.length();
    if (total == 0) {
        return;
    }
    const qsizetype windowStart =
        m_engine.textStorage().paragraphRange(std::clamp<qsizetype>(around, 0, total)).location;
    qsizetype windowEnd = std::clamp<qsizetype>(around + std::max<qsizetype>(0, length), 0, total);
    for (int i = 0; i < 6 && windowEnd < total; ++i) {
        const qsizetype next = m_engine.textStorage().paragraphRange(windowEnd).end();
        if (next <= windowEnd) {
            break;
        }
        windowEnd = next;
    }
    const ContinuousParser::Seed seed = reinferenceSeed(windowStart);

    // The edit's own paragraphs: those its range touches.
    const qsizetype editStart = std::clamp<qsizetype>(around, 0, total);
    const qsizetype editEnd =
        std::clamp<qsizetype>(around + std::max<qsizetype>(0, length), 0, total);

    struct Paragraph {
        TextRange range;
        KindSettlement::Paragraph standing;
    };
    std::vector<Paragraph> paragraphs;
    std::vector<ContinuousParser::Input> inputs;
    qsizetype position = windowStart;
    while (position < windowEnd) {
        // The parser reads each paragraph from those before it, never from those after, and a
        // settled paragraph the edit did not touch keeps its kind: past the edit, the window
        // needs reading only as far as its last unsettled paragraph.
        if (position > editEnd && !m_unsettled.containsAny(position, windowEnd)) {
            break;
        }
        const TextRange paragraph = m_engine.textStorage().paragraphRange(position);
        if (paragraph.isEmpty()) {
            break;
        }
        const TextAttributes attrs = m_engine.m_storage.attributes(paragraph.location);
        const ElementType type = textattr::elementType(attrs);
        const bool forced = textattr::isTrue(attrs, TextAttributeKey::forced);
        const bool capitals = type == ElementType::sceneHeading || type == ElementType::transition;
        QString text = capitals ? HeadingCapitals::ownCase(m_engine.m_storage, paragraph)
                                : m_engine.m_storage.substring(paragraph);
        text.remove(QLatin1Char('\n'));
        KindSettlement::Paragraph standing;
        standing.type = type;
        standing.forced = forced;
        standing.centered = textattr::isTrue(attrs, TextAttributeKey::isCentered);
        standing.edited = paragraph.location <= editEnd && paragraph.end() > editStart;
        standing.unsettled = m_unsettled.contains(paragraph.location);
        paragraphs.push_back(Paragraph{paragraph, standing});
        inputs.push_back(
            ContinuousParser::Input{text, forced ? std::optional(type) : std::nullopt});
        if (paragraph.end() <= position) {
            break;
        }
        position = paragraph.end();
    }
    const std::vector<ContinuousParser::Output> outputs = ContinuousParser::classify(inputs, seed);
    std::optional<qsizetype> firstChanged;
    qsizetype lastChanged = 0;
    // Re-typing may change a paragraph's length (its centring marks go, capitals take more
    // room): the paragraphs after it have moved by as much.
    qsizetype moved = 0;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const Paragraph& p = paragraphs[i];
        const std::optional<ContinuousParser::Output> change =
            KindSettlement::change(p.standing, outputs[i]);
        if (change) {
            const qsizetype location = p.range.location + moved;
            const qsizetype lengthBefore = m_engine.m_storage.length();
            retype(change->type, location, p.standing.forced, change->centered, true);
            moved += m_engine.m_storage.length() - lengthBefore;
            m_unsettled.add(location);
            firstChanged = firstChanged.value_or(location);
            lastChanged = location;
        }
    }
    if (firstChanged) {
        PerfInterval perf("reinfer.needsDisplay", m_engine.m_attachments.perfRecorder());
        const TextRange last = m_engine.textStorage().paragraphRange(
            std::min(lastChanged, m_engine.m_storage.length()));
        emit m_engine.textDisplayNeeded(TextRange{*firstChanged, last.end() - *firstChanged});
    }
}

namespace {

bool isSpeechLine(ElementType type) {
    return isAnyDialogueBody(type) || isAnyParenthetical(type);
}

// `type`, a line of a speech, in the right-hand column or in the ordinary one.
ElementType speechLineIn(ElementType type, bool rightHand) {
    return rightHand ? rightHandKind(type) : ordinaryKind(type);
}

}  // namespace

void ElementTyping::settleSpeechColumns(qsizetype from, qsizetype to) {
    const TextStorage& storage = m_engine.textStorage();
    if (storage.length() == 0) {
        return;
    }
    from = std::clamp<qsizetype>(from, 0, storage.length());
    to = std::clamp<qsizetype>(to, from, storage.length());
    // Which lines a speech goes on past is the script's rule (speechGoesOnPast()); a line's text
    // here holds its marks, which are no text of it: a forced or centred line showing only
    // them is empty, and the script saves it so.
    const auto passedOver = [&](qsizetype start, ElementType type) {
        return speechGoesOnPast(type, [&] {
            const TextRange paragraph = storage.paragraphRange(start);
            QString text = storage.substring(paragraph);
            if (text.endsWith(QLatin1Char('\n'))) {
                text.chop(1);
            }
            const auto isMark = [&](qsizetype at) {
                return textattr::isTrue(m_engine.m_storage.attributes(paragraph.location + at),
                                        TextAttributeKey::forceMarkerChar);
            };
            qsizetype first = 0;
            qsizetype end = text.size();
            if (first < end && isMark(first)) {
                ++first;
            }
            if (first < end && isMark(end - 1)) {
                --end;
            }
            return text.sliced(first, end - first);
        });
    };
    const auto typeAt = [&](qsizetype start) {
        return textattr::elementType(m_engine.m_storage.attributes(start));
    };
    qsizetype start = storage.paragraphRange(from).location;
    // The column of the speech the first paragraph is part of: that of the cue heading it.
    bool rightHand = false;
    for (qsizetype at = start; at > 0;) {
        const qsizetype previous = storage.paragraphRange(at - 1).location;
        const ElementType type = typeAt(previous);
        if (isAnyCharacterCue(type)) {
            rightHand = type == ElementType::dualDialogueCharacter;
            break;
        }
        if (!isSpeechLine(type) && !passedOver(previous, type)) {
            break;
        }
        at = previous;
    }
    const QString name = m_engine.m_undo.groupActionName();
    while (start < storage.length()) {
        const TextRange paragraph = storage.paragraphRange(start);
        if (paragraph.isEmpty()) {
            break;
        }
        const TextAttributes attrs = m_engine.m_storage.attributes(start);
        const ElementType type = textattr::elementType(attrs);
        const bool inSpeech = isSpeechLine(type) || passedOver(start, type);
        if (start > to && !inSpeech) {
            break;  // past the edit and the speech after it
        }
        if (isAnyCharacterCue(type)) {
            rightHand = type == ElementType::dualDialogueCharacter;
        } else if (isSpeechLine(type)) {
            const ElementType wanted = speechLineIn(type, rightHand);
            if (wanted != type) {
                const qsizetype before = storage.length();
                retype(wanted, start, textattr::isTrue(attrs, TextAttributeKey::forced),
                       textattr::isTrue(attrs, TextAttributeKey::isCentered));
                to += storage.length() - before;
                if (!name.isEmpty() && m_engine.m_undo.isGrouping()) {
                    m_engine.m_undo.setActionName(name);
                }
            }
        } else if (!inSpeech) {
            rightHand = false;
        }
        const qsizetype next = storage.paragraphRange(start).end();
        if (next <= start) {
            break;
        }
        start = next;
    }
}

}  // namespace vivevod
