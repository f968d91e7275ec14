#include "editor/engine/InputActions.h"

#include "editor/engine/EditorEngine.h"

#include "PerfInterval.h"
#include "editor/engine/BackgroundMarkAnalysis.h"
#include "editor/engine/CaretDecorations.h"
#include "editor/engine/CompletionRefresh.h"
#include "editor/engine/ContinuedCueExtension.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorLogging.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/ElementStyle.h"
#include "editor/engine/HeadingCapitals.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/TrackedRange.h"
#include "editor/engine/UndoGroup.h"
#include "fountain/FountainForceMarker.h"
#include "fountain/FountainPatterns.h"
#include "platform/OwnerThread.h"
#include "text/ScreenplayText.h"

#include <QScopeGuard>

namespace vivevod {

namespace {

// Forced unless the type is one that Return reaches without forcing; a right-hand line of dual
// dialogue continues like dialogue, so that its text may still turn it into a parenthetical.
bool forcedAfterReturn(ElementType type) {
    return type != ElementType::action && type != ElementType::dialogue &&
           type != ElementType::dualDialogue && type != ElementType::lyric &&
           type != ElementType::none;
}

// A line of the right-hand column of dual dialogue.
bool isRightHandSpeech(ElementType type) {
    return type == ElementType::dualDialogue || type == ElementType::dualDialogueParenthetical;
}

bool isSetFlag(const QVariant& value) {
    return value.metaType().id() == QMetaType::Bool && value.toBool();
}

}  // namespace

void InputActions::apply(const InputAction& action, TextRange requested) {
    assertOnOwnerThread(&m_engine);
    PerfInterval total("applyAction.total", m_engine.m_attachments.perfRecorder());
    using K = InputAction::Kind;
    const qsizetype length = m_engine.m_storage.length();
    TextRange range = requested;
    if (requested.location < 0 || requested.length < 0 || requested.end() > length) {
        range = requested.clamped(length);
        qCWarning(lcEditor, "applyAction range out of bounds loc=%lld len=%lld storageLen=%lld",
                  static_cast<long long>(requested.location),
                  static_cast<long long>(requested.length), static_cast<long long>(length));
    }
    Q_ASSERT_X(range == requested, "applyAction", "range outside the text");
    const bool hadPendingEmptyParagraphAttrs =
        m_engine.selection().active().pendingEmptyParagraphAttrs().has_value();
    // Backspace at the start of a paragraph gives up the paragraph's kind before it joins it
    // to the one above, and inside an empty "()" it takes the brackets with the kind.
    InputAction effective = action;
    if (action.kind == K::deleteBackward) {
        if (const std::optional<InputAction> instead = backspaceGivingUpKind(range)) {
            effective = *instead;
            range = TextRange{range.end(), 0};
        }
    }
    ++m_depth;
    const auto leave = qScopeGuard([this] { --m_depth; });
    UndoGroup group(m_engine);
    if ((effective.kind == K::insertText && !effective.text.contains(QLatin1Char('\n'))) ||
        effective.kind == K::deleteBackward) {
        const bool startsWord =
            effective.kind == K::insertText && !effective.text.isEmpty() &&
            !effective.text.at(0).isSpace() &&
            (range.location == 0 || m_engine.m_storage.characterAt(range.location - 1).isSpace());
        m_engine.m_undo.markGroupAsTyping(startsWord);
    }
    // Where the action worked, as the text changes under it: the mutation and the steps after it
    // (markers settled, kinds re-inferred) take marks off and put markers in before it. What is
    // inserted at its ends is part of it (the typed text, for one).
    const TrackedRange reached(m_engine.m_storage, range, TrackedRange::Edges::inclusive);
    {
        PerfInterval perf("applyAction.mutate", m_engine.m_attachments.perfRecorder());
        performMutation(effective, range);
    }
    {
        // Whatever the action inserted before a line's marker, or joined into a line, the
        // markers of the lines it reached stay markers, where markers stand.
        PerfInterval perf("applyAction.settleMarkers", m_engine.m_attachments.perfRecorder());
        const qsizetype caret = m_engine.selection().active().range().end();
        m_engine.elementTypes().forceMarkers().settleMarkers(std::min(reached.location(), caret),
                                                             std::max(reached.end(), caret));
    }
    {
        PerfInterval perf("applyAction.reinfer", m_engine.m_attachments.perfRecorder());
        switch (effective.kind) {
            case K::insertText:
                m_engine.elementTypes().reinfer(reached.location(), reached.range().length);
                break;
            case K::splitParagraph:
                m_engine.elementTypes().reinfer(reached.location(), 0);
                break;
            case K::splitParagraphWithSpacer:
            case K::exitToAction:
            case K::deleteBackward:
            case K::none:
                m_engine.elementTypes().reinfer(m_engine.selection().active().range().location, 0);
                break;
            default:
                break;  // the type was set explicitly
        }
    }
    {
        PerfInterval perf("applyAction.ensureDualMarker", m_engine.m_attachments.perfRecorder());
        // Every right-hand cue the action reached shows its caret as a reopened script does.
        const qsizetype caret = m_engine.selection().active().range().location;
        m_engine.elementTypes().forceMarkers().ensureDualMarkers(
            std::min(reached.location(), caret), caret);
    }
    {
        PerfInterval perf("applyAction.ensureForceMarker", m_engine.m_attachments.perfRecorder());
        // The lines the action reached show the marker their text needs, and so does the line
        // after them, whose line before may have taken another kind.
        const qsizetype caret = m_engine.selection().active().range().location;
        m_engine.elementTypes().forceMarkers().ensureForceMarkers(
            std::min(reached.location(), caret), caret);
    }
    {
        PerfInterval perf("applyAction.refreshNotes", m_engine.m_attachments.perfRecorder());
        refreshNotes(m_engine.selection().active().range().location);
    }
    {
        PerfInterval perf("applyAction.recolorCue", m_engine.m_attachments.perfRecorder());
        if (m_engine.m_attachments.controller()) {
            m_engine.m_attachments.forEach(
                &EditorMarkHooks::decorations, [this](CaretDecorations& hooks) {
                    hooks.recolorCueBlock(m_engine.selection().active().range().location);
                });
        }
    }
    {
        PerfInterval perf("applyAction.authorship", m_engine.m_attachments.perfRecorder());
        m_engine.m_attachments.forEach(
            &EditorMarkHooks::decorations, [this](CaretDecorations& hooks) {
                hooks.refreshFocusAndAuthorship(m_engine.selection().active().range().location);
            });
    }
    {
        PerfInterval perf("applyAction.productionHighlight", m_engine.m_attachments.perfRecorder());
        m_engine.m_attachments.forEach(
            &EditorMarkHooks::analysis, [this](BackgroundMarkAnalysis& hooks) {
                hooks.refreshProductionHighlight(m_engine.selection().active().range().location);
            });
    }
    {
        PerfInterval perf("applyAction.styleCheck", m_engine.m_attachments.perfRecorder());
        m_engine.m_attachments.forEach(
            &EditorMarkHooks::analysis, [this](BackgroundMarkAnalysis& hooks) {
                hooks.refreshStyleCheck(m_engine.selection().active().range().location);
            });
    }
    {
        PerfInterval perf("applyAction.refreshSceneNumberMarkers",
                          m_engine.m_attachments.perfRecorder());
        m_engine.elementTypes().forceMarkers().refreshSceneNumberMarkers(
            m_engine.selection().active().range().location);
    }
    {
        PerfInterval perf("applyAction.paginatorSchedule", m_engine.m_attachments.perfRecorder());
        if (m_engine.m_attachments.pagination()) {
            m_engine.m_attachments.pagination()->scheduleRecompute();
        }
    }
    {
        PerfInterval perf("applyAction.refreshOutlineYPositions",
                          m_engine.m_attachments.perfRecorder());
        m_engine.m_outline.scheduleRefresh(effective);
    }
    {
        PerfInterval perf("applyAction.refreshAutocomplete", m_engine.m_attachments.perfRecorder());
        m_engine.m_attachments.forEach(
            &EditorMarkHooks::completion,
            [this](CompletionRefresh& hooks) { hooks.refreshAutocomplete(m_engine); });
    }
    {
        PerfInterval perf("applyAction.markDirty", m_engine.m_attachments.perfRecorder());
        if (EditorController* controller = m_engine.m_attachments.controller()) {
            controller->markDirty();
        }
    }
    {
        PerfInterval perf("applyAction.scheduleSpellcheck", m_engine.m_attachments.perfRecorder());
        m_engine.m_attachments.scheduleSpellcheck();
    }
    firstCharNeedsDisplay(hadPendingEmptyParagraphAttrs && effective.kind == K::insertText);
}

std::optional<InputAction> InputActions::backspaceGivingUpKind(TextRange target) const {
    // Backspace: one unit before an empty selection.
    if (target.length != 1 || !m_engine.selection().active().range().isEmpty() ||
        m_engine.selection().active().range().location != target.end()) {
        return std::nullopt;
    }
    const InputContext context = m_engine.elementTypes().makeInputContext(target.end());
    const InputAction rule = InputProcessor::handleBackspace(context);
    const bool lineFeed = m_engine.m_storage.characterAt(target.location) == QLatin1Char('\n');
    if ((rule.kind == InputAction::Kind::revertParagraphType && lineFeed) ||
        rule.kind == InputAction::Kind::removeEmptyParenthetical) {
        return rule;
    }
    return std::nullopt;
}

void InputActions::performMutation(const InputAction& action, TextRange range) {
    using K = InputAction::Kind;
    const TextRange paragraph = m_engine.textStorage().paragraphRange(range.location);
    const auto inRightHandSpeech = [&](TextRange p) {
        return isRightHandSpeech(textattr::elementType(m_engine.m_storage.attributes(p.location)));
    };
    const auto contentOf = [&](TextRange p) {
        TextRange content = p;
        if (content.length > 0 &&
            m_engine.m_storage.characterAt(content.end() - 1) == QLatin1Char('\n')) {
            --content.length;
        }
        return content;
    };
    switch (action.kind) {
        case K::insertText:
            insertTypedText(action.text, action.marks, range);
            break;
        case K::forceType: {
            if (!range.isEmpty()) {
                m_engine.replaceText(range, AttributedString(), QStringLiteral("Type"),
                                     range.location);
            }
            // The line is found by its start: a centred line gives up its marks with its
            // centring (the typed marker takes their place), and the caret's location may then
            // lie past it.
            const qsizetype start = m_engine.textStorage().paragraphRange(range.location).location;
            ForceMarkers& markers = m_engine.elementTypes().forceMarkers();
            m_engine.elementTypes().set(action.type, start, true, false);
            const std::optional<QChar> marker = markerFor(action.type);
            // A paragraph without text (the empty last one, a blank line, or one that holds
            // only the marks of its old kind: the "<" of a centred line whose text went) shows
            // the marker typed into it until its text reads as the kind by itself.
            const TextRange content = contentOf(m_engine.textStorage().paragraphRange(start));
            // A right-hand cue with no name holds its caret, its own mark, not an old kind's.
            const bool caretAlone = textattr::elementType(m_engine.m_storage.attributes(start)) ==
                                        ElementType::dualDialogueCharacter &&
                                    content.length == 1 &&
                                    m_engine.m_storage.characterAt(start) == u'^';
            if (marker && holdsOnlyMarks(content) && !caretAlone) {
                if (!content.isEmpty()) {
                    m_engine.replaceText(content, AttributedString(), QStringLiteral("Type"),
                                         start);
                }
                markers.insertForceMarker(QString(*marker), start);
                m_engine.elementTypes().set(action.type, start, true, false);
            } else {
                markers.removeForceMarker(start);
            }
            markers.ensureForceMarker(start);
            break;
        }
        case K::splitParagraph:
            splitParagraph(action.newType);
            break;
        case K::splitParagraphWithSpacer:
            splitParagraphWithSpacer(action.spacerType, action.newType);
            break;
        case K::unwrapParenthetical: {
            const TextRange content = contentOf(paragraph);
            if (content.length < 2) {
                break;
            }
            const QString text = m_engine.m_storage.substring(content);
            const qsizetype open = text.indexOf(QLatin1Char('('));
            const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
            if (open >= 0 && close >= 0 && open < close) {
                AttributedString copy = m_engine.m_storage.attributedSubstring(content);
                copy.deleteCharacters(TextRange{close, 1});
                copy.deleteCharacters(TextRange{open, 1});
                m_engine.replaceText(content, copy, QStringLiteral("Change Element Type"),
                                     content.location + copy.length());
            }
            m_engine.elementTypes().set(action.newType, paragraph.location,
                                        action.newType != ElementType::action, false);
            break;
        }
        case K::insertEmptyParenthetical:
            insertEmptyParenthetical(paragraph.location, inRightHandSpeech(paragraph));
            break;
        case K::removeEmptyParenthetical: {
            const TextAttributes attrs = m_engine.m_storage.attributes(paragraph.location);
            const ElementType dialogue =
                inRightHandSpeech(paragraph) ? ElementType::dualDialogue : ElementType::dialogue;
            // A "()" the writer put in by key leaves a line whose kind the writer set, as Tab's
            // other kinds are: Backspace gives that kind up before the line goes.
            const bool setByKey = textattr::isTrue(attrs, TextAttributeKey::forced);
            m_engine.replaceText(contentOf(paragraph), AttributedString(),
                                 QStringLiteral("Remove Parenthetical"), paragraph.location);
            m_engine.elementTypes().set(dialogue, paragraph.location, setByKey, false);
            break;
        }
        case K::wrapInParenthetical: {
            const bool rightHand = inRightHandSpeech(paragraph);
            const ElementType parenthetical =
                rightHand ? ElementType::dualDialogueParenthetical : ElementType::parenthetical;
            // The kind first: a centred line gives up its marks with it, and the old kind's force
            // marker goes; what is left is the text the writer wraps.
            m_engine.elementTypes().set(parenthetical, paragraph.location, false, false);
            m_engine.elementTypes().forceMarkers().removeForceMarker(paragraph.location);
            const TextRange content =
                contentOf(m_engine.textStorage().paragraphRange(paragraph.location));
            if (content.isEmpty()) {
                // It held marks only: an empty line of the speech, which Tab gives its "()".
                insertEmptyParenthetical(paragraph.location, rightHand);
                break;
            }
            const TextAttributes parens = m_engine.style().attributes(parenthetical, false, false);
            AttributedString wrapped(QStringLiteral("("), parens);
            wrapped.append(m_engine.m_storage.attributedSubstring(content));
            wrapped.append(QStringLiteral(")"), parens);
            m_engine.replaceText(content, wrapped, QStringLiteral("Change Element Type"),
                                 content.location + wrapped.length() - 1);
            m_engine.elementTypes().set(parenthetical, content.location, false, false);
            break;
        }
        case K::exitToAction: {
            // The new line goes where the caret stood, after the marker of an empty forced cue
            // goes with the kind it forced.
            const TrackedPosition location(m_engine.m_storage, range.location,
                                           TrackedPosition::Insertion::staysBefore);
            if (!paragraph.isEmpty() &&
                textattr::isTrue(m_engine.m_storage.attributes(paragraph.location),
                                 TextAttributeKey::forceMarkerChar)) {
                m_engine.elementTypes().forceMarkers().removeForceMarker(paragraph.location);
            }
            const qsizetype at = location.position();
            m_engine.replaceText(
                TextRange{at, 0},
                AttributedString(QStringLiteral("\n"),
                                 m_engine.style().attributes(ElementType::action, true, false)),
                QStringLiteral("New Paragraph"), at + 1);
            m_engine.elementTypes().set(ElementType::action, paragraph.location, true, false);
            m_engine.elementTypes().set(ElementType::action, at + 1, false, false);
            break;
        }
        case K::deleteBackward: {
            if (range.isEmpty() && range.location <= 0) {
                break;
            }
            TextRange target = range;
            if (target.isEmpty()) {
                target = TextRange{range.location - 1, 1};
                // Never split a surrogate pair.
                if (target.location > 0 &&
                    m_engine.m_storage.characterAt(target.location).isLowSurrogate() &&
                    m_engine.m_storage.characterAt(target.location - 1).isHighSurrogate()) {
                    target = TextRange{target.location - 1, 2};
                }
            }
            if (target.length == 1 && deleteCentringMark(target.location)) {
                break;
            }
            // What the writer selected, wherever the re-typing below leaves it: a line un-forced
            // gives up a centred line's marks, which may stand before it or inside it.
            const TrackedRange selected(m_engine.m_storage, target, TrackedRange::Edges::exclusive);
            bool unforced = false;
            if (textattr::isTrue(m_engine.m_storage.attributes(target.location),
                                 TextAttributeKey::forceMarkerChar)) {
                m_engine.elementTypes().set(ElementType::action, target.location, false, false);
                // Un-forced, the paragraph takes the kind its text reads as, unless the deletion
                // takes it whole, line feed and all: the line after it keeps its own.
                const TextRange line = m_engine.textStorage().paragraphRange(selected.location());
                unforced = selected.location() > line.location || selected.end() < line.end() ||
                           m_engine.m_storage.characterAt(line.end() - 1) != QLatin1Char('\n');
            }
            m_engine.replaceText(selected.range(), AttributedString(), QStringLiteral("Delete"),
                                 selected.location());
            if (unforced) {
                m_engine.elementTypes().unsettled().add(
                    m_engine.textStorage().paragraphRange(selected.location()).location);
            }
            break;
        }
        case K::revertParagraphType:
            m_engine.elementTypes().set(ElementType::action, paragraph.location, false, false);
            break;
        case K::endCentring: {
            // The line keeps its kind and gives up its centring and its marks; the caret stays.
            const TextAttributes attrs = m_engine.m_storage.attributes(paragraph.location);
            m_engine.elementTypes().set(textattr::elementType(attrs), paragraph.location,
                                        textattr::isTrue(attrs, TextAttributeKey::forced), false);
            m_engine.selection().setRange(TextRange{paragraph.location, 0});
            break;
        }
        case K::none:
            break;
    }
}

bool InputActions::deleteCentringMark(qsizetype at) {
    const ForceMarkers::CentringMarks marks =
        m_engine.elementTypes().forceMarkers().centringMarks(at);
    if (marks.opening != at && marks.closing != at) {
        return false;
    }
    // A mark takes the other one with it, and the centring: the line is a plain action line
    // again, as when a force marker is deleted (a line no longer centred gives up both marks).
    const qsizetype start = m_engine.textStorage().paragraphRange(at).location;
    m_engine.elementTypes().set(ElementType::action, start, false, false);
    m_engine.elementTypes().unsettled().add(start);
    return true;
}

bool InputActions::holdsOnlyMarks(TextRange content) const {
    bool marksOnly = true;
    m_engine.m_storage.enumerateAttribute(
        TextAttributeKey::forceMarkerChar, content,
        [&](TextRange, const QVariant& value) { marksOnly = marksOnly && isSetFlag(value); });
    return marksOnly;
}

void InputActions::insertEmptyParenthetical(qsizetype start, bool rightHand) {
    const ElementType parenthetical =
        rightHand ? ElementType::dualDialogueParenthetical : ElementType::parenthetical;
    // The old kind's marks go first (a centred line's ">" and "<", then its force marker): the
    // "()" is all the line holds.
    ForceMarkers& markers = m_engine.elementTypes().forceMarkers();
    markers.setCentringMarkers(start, false);
    markers.removeForceMarker(start);
    m_engine.replaceText(TextRange{start, 0},
                         AttributedString(QStringLiteral("()"),
                                          m_engine.style().attributes(parenthetical, true, false)),
                         QStringLiteral("Add Parenthetical"), start + 1);
    m_engine.elementTypes().set(parenthetical, start, true, false);
}

void InputActions::insertTypedText(const QString& text, const TextAttributes& marks,
                                   TextRange range) {
    if (range.isEmpty()) {
        const InputContext context = m_engine.elementTypes().makeInputContext(range.location);
        if (const std::optional<qsizetype> caret = InputProcessor::absorbedBracket(text, context)) {
            const qsizetype contentStart = range.location - context.caretOffsetInParagraph;
            m_engine.selection().setRange(TextRange{contentStart + *caret, 0});
            return;
        }
    }
    TextAttributes attrs = m_engine.elementTypes().typingAttributes(range.location);
    attrs.merge(marks);
    const QString normalized = TextStorage::normalizedLineBreaks(text);
    AttributedString typed(normalized, attrs);
    const ElementType type = textattr::elementType(attrs);
    // A cue inferred during this typing is not shown in capitals: its next words may make it an
    // action line ("MARA walks in.").
    const bool inferredCue =
        (type == ElementType::character || type == ElementType::dualDialogueCharacter) &&
        !textattr::isTrue(attrs, TextAttributeKey::forced) &&
        m_engine.elementTypes().unsettled().contains(
            m_engine.textStorage().paragraphRange(range.location).location);
    if (HeadingCapitals::showsCapitals(type) && !inferredCue) {
        HeadingCapitals::show(typed, typed.length());
    }
    m_engine.replaceText(range, typed,
                         normalized == QLatin1String("\n") ? QStringLiteral("New Paragraph")
                                                           : QStringLiteral("Type"),
                         range.location + typed.length());
}

bool InputActions::opensLineAbove(qsizetype at) const {
    const InputContext context = m_engine.elementTypes().makeInputContext(at);
    return context.caretOffsetInParagraph == 0 && !context.currentParagraphText.isEmpty();
}

void InputActions::openLineAbove(ElementType newType) {
    // The paragraph keeps its kind, its marker and its text; the empty line above it is a line of
    // the same speech inside one, else a blank line.
    const TextRange paragraph =
        m_engine.textStorage().paragraphRange(m_engine.selection().active().range().location);
    const ElementType current =
        textattr::elementType(m_engine.m_storage.attributes(paragraph.location));
    const bool inSpeech = current == ElementType::dialogue ||
                          current == ElementType::parenthetical || isRightHandSpeech(current) ||
                          current == ElementType::lyric;
    const ElementType above = inSpeech ? newType : ElementType::action;
    m_engine.replaceText(
        TextRange{paragraph.location, 0},
        AttributedString(QStringLiteral("\n"), m_engine.style().attributes(above, false, false)),
        QStringLiteral("New Paragraph"), m_engine.selection().active().range().location + 1);
}

void InputActions::splitParagraph(ElementType newType) {
    if (opensLineAbove(m_engine.selection().active().range().location)) {
        openLineAbove(newType);
        return;
    }
    qsizetype location = m_engine.selection().active().range().location;
    const TextRange paragraph = m_engine.textStorage().paragraphRange(location);
    const ElementType current =
        textattr::elementType(m_engine.m_storage.attributes(paragraph.location));
    if (current == ElementType::character || current == ElementType::dualDialogueCharacter) {
        // Return inside a cue never splits the name: the speech starts after the whole cue.
        qsizetype contentEnd = paragraph.end();
        if (contentEnd > paragraph.location &&
            m_engine.m_storage.characterAt(contentEnd - 1) == QLatin1Char('\n')) {
            --contentEnd;
        }
        m_engine.selection().setRange(TextRange{contentEnd, 0});
    }
    ContinuedCueExtension* extension =
        m_engine.m_attachments.first(&EditorMarkHooks::continuedExtension);
    if (newType == ElementType::dialogue && extension) {
        extension->addContinuedExtension(
            m_engine, m_engine.textStorage()
                          .paragraphRange(m_engine.selection().active().range().location)
                          .location);
    }
    // The extension may have lengthened the line: the caret and its line are read again.
    location = m_engine.selection().active().range().location;
    const TextRange line = m_engine.textStorage().paragraphRange(location);
    // In a parenthetical, Return before nothing but its closing bracket ends the parenthetical
    // after the bracket.
    if (!line.isEmpty() && (current == ElementType::parenthetical ||
                            current == ElementType::dualDialogueParenthetical)) {
        qsizetype contentEnd = line.end();
        if (m_engine.m_storage.characterAt(contentEnd - 1) == QLatin1Char('\n')) {
            --contentEnd;
        }
        const QString rest =
            m_engine.m_storage.substring(TextRange{location, contentEnd - location});
        if (text::trimmedBlanks(rest) == QLatin1String(")")) {
            location = contentEnd;
        }
    }
    // Return inside the text of a centred line leaves both halves centred, each between its
    // own marks (InputActions::apply() settles them).
    const std::optional<qsizetype> closing =
        m_engine.elementTypes().forceMarkers().centringMarks(location).closing;
    const bool centredHalves = closing && location < *closing;
    const bool forced = forcedAfterReturn(newType);
    m_engine.replaceText(
        TextRange{location, 0},
        AttributedString(QStringLiteral("\n"),
                         m_engine.style().attributes(newType, forced, centredHalves)),
        QStringLiteral("New Paragraph"), location + 1);
    m_engine.elementTypes().set(newType, location + 1, forced, centredHalves);
}

void InputActions::splitParagraphWithSpacer(ElementType spacerType, ElementType newType) {
    const qsizetype location = m_engine.selection().active().range().location;
    const bool spacerForced = forcedAfterReturn(spacerType);
    const bool newForced = forcedAfterReturn(newType);
    AttributedString breaks(QStringLiteral("\n"),
                            m_engine.style().attributes(spacerType, spacerForced, false));
    breaks.append(QStringLiteral("\n"), m_engine.style().attributes(newType, newForced, false));
    m_engine.replaceText(TextRange{location, 0}, breaks, QStringLiteral("New Paragraph"),
                         location + 2);
    m_engine.elementTypes().set(spacerType, location + 1, spacerForced, false);
    m_engine.elementTypes().set(newType, location + 2, newForced, false);
}

void InputActions::refreshNotes(qsizetype at) {
    if (m_engine.m_storage.length() == 0) {
        return;
    }
    const TextRange paragraph = m_engine.textStorage().paragraphRange(at);
    if (paragraph.isEmpty()) {
        return;
    }
    const QString text = m_engine.m_storage.substring(paragraph);
    bool restyle = text.contains(QLatin1String("[["));
    if (!restyle) {
        m_engine.m_storage.enumerateAttribute(
            TextAttributeKey::folNote, paragraph,
            [&](TextRange, const QVariant& value) { restyle = restyle || isSetFlag(value); });
    }
    if (!restyle) {
        return;
    }
    const ElementType type =
        textattr::elementType(m_engine.m_storage.attributes(paragraph.location));
    const std::optional<QColor> body =
        ElementStyle::color(ThemeColorRole::bodyText, m_engine.m_style.source());
    const std::optional<QColor> paragraphColor =
        type == ElementType::synopsis
            ? ElementStyle::color(ThemeColorRole::folSynopsis, m_engine.m_style.source())
        : type == ElementType::section
            ? ElementStyle::color(ThemeColorRole::folSection, m_engine.m_style.source())
            : body;
    const std::optional<QColor> noteColor =
        ElementStyle::color(ThemeColorRole::folNote, m_engine.m_style.source());
    m_engine.m_storage.performEditingTransaction([&] {
        m_engine.m_storage.modifyAttributes(paragraph, [&](TextAttributes& a) {
            textattr::remove(a, TextAttributeKey::folNote);
            textattr::setForeground(a, paragraphColor);
        });
        for (const text::Match& m : text::allMatches(FountainPatterns::noteFinder(), text)) {
            m_engine.m_storage.modifyAttributes(
                TextRange{paragraph.location + m.location, m.length}, [&](TextAttributes& a) {
                    textattr::set(a, TextAttributeKey::folNote, true);
                    textattr::setForeground(a, noteColor);
                });
        }
        m_engine.elementTypes().forceMarkers().restyleForceMarkers(paragraph,
                                                                   m_engine.style().markerColor());
    });
}

void InputActions::firstCharNeedsDisplay(bool needed) {
    if (!needed) {
        return;
    }
    const TextRange paragraph = m_engine.textStorage().paragraphRange(
        std::min(m_engine.selection().active().range().location, m_engine.m_storage.length()));
    {
        PerfInterval perf("applyAction.firstCharNeedsDisplay",
                          m_engine.m_attachments.perfRecorder());
        emit m_engine.textDisplayNeeded(paragraph);
    }
    if (!paragraph.isEmpty()) {
        m_engine.selection().active().setPendingEmptyParagraphAttrs(std::nullopt);
    }
}

}  // namespace vivevod
