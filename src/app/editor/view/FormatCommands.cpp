#include "editor/view/FormatCommands.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/ForceMarkers.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/UndoGroup.h"
#include "editor/view/EditTarget.h"
#include "editor/view/RepaintSink.h"
#include "text/ScreenplayText.h"

#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vivevod {

namespace {

void scheduleRecompute(const EditTarget& target) {
    if (LivePagination* pagination = target.document.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
}

void markDirty(const EditTarget& target) {
    if (EditorController* controller = target.controller) {
        controller->markDirty();
    }
}

// The undo step of a type chosen for the empty last paragraph: it swaps the attributes that the
// next typed text receives. Pushed after the change was made, so its first redo does nothing.
class TypingAttributesCommand final : public QUndoCommand {
  public:
    struct State {
        std::optional<TextAttributes> pending;
        TextAttributes typing;
    };
    TypingAttributesCommand(EditorEngine& engine, State before, State after, const QString& name)
        : QUndoCommand(name),
          m_engine(engine),
          m_selection(&engine.selection().active()),
          m_before(std::move(before)),
          m_after(std::move(after)) {}
    void undo() override { apply(m_before); }
    void redo() override {
        if (m_first) {
            m_first = false;
            return;
        }
        apply(m_after);
    }

  private:
    void apply(const State& state) {
        // The input state of the view the type was chosen in; the active one if that view is gone.
        EditorSelection& selection = m_selection ? *m_selection : m_engine.selection().active();
        selection.setPendingEmptyParagraphAttrs(state.pending);
        selection.setTypingAttributes(state.typing);
    }
    EditorEngine& m_engine;
    QPointer<EditorSelection> m_selection;
    State m_before;
    State m_after;
    bool m_first = true;
};

}  // namespace

QString FormatCommands::capitalized(const QString& text) {
    if (!text::fitsIcu(text)) {
        QString out = text.toLower();
        bool atWordStart = true;
        for (QChar& c : out) {
            if (c.isLetterOrNumber()) {
                if (atWordStart) {
                    c = c.toUpper();
                }
                atWordStart = false;
            } else {
                atWordStart = true;
            }
        }
        return out;
    }
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()),
                         static_cast<int32_t>(text.size()));
    // The root locale's word breaks decide where a word starts.
    u.toTitle(nullptr, icu::Locale::getRoot());
    return text::fromIcu(u);
}

QString FormatCommands::formatUndoName(ElementType type) {
    return QStringLiteral("Format as ") + capitalized(rawValue(type));
}

void FormatCommands::formatCurrentParagraph(const EditTarget& target, ElementType type,
                                            bool forced) {
    EditorEngine& engine = target.document;
    const qsizetype end = engine.selection().range().end();
    const TextRange paragraph = engine.textStorage().paragraphRange(end);
    const QString name = formatUndoName(type);
    if (!paragraph.isEmpty()) {
        // Formatting ends a centring (the line gives up its ">" and "<" with it); the kind it
        // is given shows the marker its text needs, as it does once the script is opened again.
        UndoGroup group(engine);
        engine.elementTypes().set(type, paragraph.location, forced, false);
        engine.elementTypes().forceMarkers().ensureForceMarker(paragraph.location);
        engine.undoRecorder().setActionName(name);
    } else {
        // Only what the next typed text receives changes.
        TypingAttributesCommand::State before{
            engine.selection().active().pendingEmptyParagraphAttrs(),
            engine.selection().active().typingAttributes()};
        engine.elementTypes().set(type, end, forced, false);
        TypingAttributesCommand::State after{
            engine.selection().active().pendingEmptyParagraphAttrs(),
            engine.selection().active().typingAttributes()};
        engine.endTypingRun();
        engine.undoRecorder().stack()->push(
            new TypingAttributesCommand(engine, std::move(before), std::move(after), name));
    }
    target.repaints.setNeedsDisplay();
    scheduleRecompute(target);
    markDirty(target);
}

void FormatCommands::cycleElementType(const EditTarget& target, bool backward) {
    EditorEngine& engine = target.document;
    const TextRange selection = engine.selection().range();
    const InputContext context = engine.elementTypes().makeInputContext(selection.location);
    const InputAction action = InputProcessor::handleTab(context, backward);
    std::optional<ElementType> shown;
    switch (action.kind) {
        case InputAction::Kind::forceType:
            // Forced as a format command's kind is, action too.
            formatCurrentParagraph(target, action.type, true);
            shown = action.type;
            break;
        case InputAction::Kind::unwrapParenthetical:
            engine.applyAction(action, selection);
            shown = action.newType;
            break;
        case InputAction::Kind::removeEmptyParenthetical:
            engine.applyAction(action, selection);
            shown = ElementType::dialogue;
            break;
        case InputAction::Kind::insertEmptyParenthetical:
        case InputAction::Kind::wrapInParenthetical:
            engine.applyAction(action, selection);
            shown = ElementType::parenthetical;
            break;
        default:
            break;
    }
    if (shown) {
        if (EditorController* controller = target.controller) {
            controller->showElementTypeToast(*shown);
        }
    }
}

ElementType FormatCommands::centredKind(ElementType type) {
    switch (type) {
        case ElementType::dialogue:
        case ElementType::parenthetical:
        case ElementType::dualDialogue:
        case ElementType::dualDialogueParenthetical:
        case ElementType::lyric:
            return type;
        default:
            return ElementType::action;
    }
}

void FormatCommands::toggleCentered(const EditTarget& target) {
    EditorEngine& engine = target.document;
    const TextStorage& storage = engine.textStorage();
    const qsizetype end = engine.selection().range().end();
    const TextRange paragraph = engine.textStorage().paragraphRange(end);
    // An empty paragraph is centred by what the next typed text receives.
    const TextAttributes first = paragraph.isEmpty() ? engine.elementTypes().typingAttributes(end)
                                                     : storage.attributes(paragraph.location);
    const bool forced = textattr::isTrue(first, TextAttributeKey::forced);
    const bool centered =
        !paragraph.isEmpty() && textattr::isTrue(first, TextAttributeKey::isCentered);
    // A centred line is centred action, as Fountain reads ">...<": a cue, a heading or a
    // transition centred is no longer one, and Return after it starts action, not a speech. A
    // line of a speech stays a line of it.
    const ElementType type =
        centered ? textattr::elementType(first) : centredKind(textattr::elementType(first));
    {
        // Every change goes through the replace operation, whose undo puts the paragraph back
        // as it was. A centred line shows the ">" and "<" that make it read back as centred,
        // as a reopened script shows them (and gives them up with its centring); an uncentred
        // one gets back the force marker it needs.
        UndoGroup group(engine);
        ForceMarkers& markers = engine.elementTypes().forceMarkers();
        if (centered) {
            markers.setCentringMarkers(paragraph.location, false);
            engine.elementTypes().set(type, paragraph.location, forced, false);
            markers.ensureForceMarker(paragraph.location);
        } else {
            // The kind first, so that a marker of the old kind goes with it and is not taken for
            // the opening mark (a transition's ">"); the ">" then takes the place of one left.
            engine.elementTypes().set(type, paragraph.location, forced, true);
            markers.setCentringMarkers(paragraph.location, true);
        }
        engine.undoRecorder().setActionName(centered ? QStringLiteral("Uncenter Paragraph")
                                                     : QStringLiteral("Center Paragraph"));
    }
    target.repaints.setNeedsDisplay();
    scheduleRecompute(target);
    markDirty(target);
}

void FormatCommands::transformCase(const EditTarget& target, CaseChange change) {
    EditorEngine& engine = target.document;
    const TextStorage& storage = engine.textStorage();
    const TextRange selection = engine.selection().range();
    if (selection.isEmpty() || selection.end() > storage.length()) {
        return;
    }
    const QString old = storage.substring(selection);
    QString changed;
    switch (change) {
        case CaseChange::upper:
            changed = text::upperCased(old);
            break;
        case CaseChange::lower:
            changed = text::lowerCased(old);
            break;
        case CaseChange::capitalize:
            changed = capitalized(old);
            break;
    }
    if (changed == old) {
        return;
    }
    const TextAttributes attributes = storage.attributes(selection.location);
    const qsizetype caret = selection.location + changed.size();
    {
        engine.endTypingRun();
        UndoGroup group(engine);
        engine.replaceText(selection, AttributedString(changed, attributes),
                           QStringLiteral("Transform"), caret);
        // A line may now read as a scene heading or a cue.
        engine.elementTypes().reinfer(selection.location, changed.size());
        engine.selection().setRange(TextRange{std::min(caret, engine.textStorage().length()), 0});
        engine.undoRecorder().setActionName(QStringLiteral("Transform"));
    }
    target.repaints.setNeedsDisplay();
    scheduleRecompute(target);
    markDirty(target);
}

}  // namespace vivevod
