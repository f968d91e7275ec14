/*
 * Carries out one assistant command on one document and answers an outcome. The dispatcher picks a
 * handler by the command's type. The logline and character handlers push a reversible value change
 * onto the document's undo stack, the paragraph handler edits the text inside an undo group, and
 * the staging handler passes the chunk to the proposals and then records it as pending. Handlers
 * check their target and input before they change anything, and keep no state between calls.
 */
#include "assistant/DocumentCommandBus.h"

#include "assistant/AssistantLogging.h"
#include "assistant/PendingScriptEdits.h"
#include "editor/engine/AttributedString.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/UndoGroup.h"

#include <QPointer>
#include <QUndoCommand>

namespace vivevod {

namespace {

// One change of the editing model as an undo step: redo puts the new value, undo the old.
template <typename Value>
class ModelChange final : public QUndoCommand {
  public:
    using Apply = std::function<void(EditorController&, const Value&)>;

    // Takes both values by copy, so the step can be undone and redone long after the command that
    // made it is gone. `changed` may be empty.
    ModelChange(const QString& name, EditorController* controller, Value before, Value after,
                Apply apply, std::function<void()> changed)
        : QUndoCommand(name),
          m_controller(controller),
          m_before(std::move(before)),
          m_after(std::move(after)),
          m_apply(std::move(apply)),
          m_changed(std::move(changed)) {}

    // Both directions go through put(), so an undo marks the document dirty and notifies just as
    // the first change did.
    void undo() override { put(m_before); }
    // QUndoStack::push calls this at once, so it also makes the first change; the handlers never
    // set the new value themselves.
    void redo() override { put(m_after); }

  private:
    // Applies the value first and notifies last, so that a listener reading the model finds the
    // new value there.
    void put(const Value& value) {
        // The undo stack can hold this step after the controller is destroyed; the QPointer is
        // null by then and the step does nothing.
        if (!m_controller) {
            return;
        }
        m_apply(*m_controller, value);
        m_controller->markDirty();
        if (m_changed) {
            m_changed();
        }
    }

    QPointer<EditorController> m_controller;
    Value m_before;
    Value m_after;
    Apply m_apply;
    std::function<void()> m_changed;
};

// Pushes the step onto the document's undo stack (which applies it), as a step of its own.
void pushStep(EditorEngine& document, QUndoCommand* step) {
    // Typing under way is closed off before the push, so that it stays a separate step beneath
    // this one.
    document.endTypingRun();
    document.undoRecorder().breakCoalescing();
    // The stack owns the step from here on and deletes it, so callers pass a fresh object and must
    // not keep or free it.
    document.undoRecorder().stack()->push(step);
}

CommandOutcome editLogline(const DocumentCommand::EditLogline& command,
                           const DocumentCommandBus::Target& target) {
    if (!target.controller || !target.document) {
        return CommandOutcome::failed(QStringLiteral("No editor controller bound"));
    }
    const QString text = command.logline.trimmed();
    // Tested after trimming, so a logline of blanks only is refused too, before any step reaches
    // the undo stack.
    if (text.isEmpty()) {
        return CommandOutcome::failed(QStringLiteral("Logline must not be empty"));
    }
    // The current logline is read while the step is being built, before the push applies the new
    // one; that reading is what undo puts back.
    pushStep(*target.document, new ModelChange<QString>(
                                   QObject::tr("Vevoz: Edit Logline"), target.controller,
                                   target.controller->logline(), text,
                                   [](EditorController& c, const QString& v) { c.setLogline(v); },
                                   target.modelChanged));
    return CommandOutcome::succeeded({{QStringLiteral("logline"), JSONValue(text)}});
}

CommandOutcome setCharacterInfo(const DocumentCommand::SetCharacterInfo& command,
                                const DocumentCommandBus::Target& target) {
    if (!target.controller || !target.document) {
        return CommandOutcome::failed(QStringLiteral("No editor controller bound"));
    }
    // Records are looked up and stored under the upper-case name, so "Anna" and "ANNA" reach the
    // same record. The answer carries this key, not the name as given.
    const QString key = command.name.toUpper();
    const auto& data = target.controller->characterData();
    const auto found = data.find(key);
    // An empty value means that the character had no record, which undo must tell apart from a
    // record with empty fields.
    const std::optional<CharacterInfo> before =
        found == data.end() ? std::nullopt : std::optional<CharacterInfo>(found->second);
    // Starts from the existing record and overwrites just the fields the command sets: a command
    // with only an age keeps the stored gender, bio and the rest.
    CharacterInfo merged = before.value_or(CharacterInfo{});
    const CharacterInfo& info = command.info;
    if (info.gender) {
        merged.gender = info.gender;
    }
    if (info.age) {
        merged.age = info.age;
    }
    if (info.bio) {
        merged.bio = info.bio;
    }
    if (info.aliases) {
        merged.aliases = info.aliases;
    }
    if (info.highlightColor) {
        merged.highlightColor = info.highlightColor;
    }
    if (info.dialogueCount) {
        merged.dialogueCount = info.dialogueCount;
    }
    // The voice is the casting's; the assistant never changes it.
    pushStep(*target.document,
             new ModelChange<std::optional<CharacterInfo>>(
                 QObject::tr("Vevoz: Set Character Info"), target.controller, before, merged,
                 [key](EditorController& c, const std::optional<CharacterInfo>& v) {
                     // Works on a copy of the map as it is when the step runs, so the step
                     // replaces its own character's entry and leaves the others as they are.
                     CharacterDataMap map = c.characterData();
                     if (v) {
                         map[key] = *v;
                     } else {
                         // Reached when undoing a step that created the record: the entry goes,
                         // rather than staying behind empty.
                         map.erase(key);
                     }
                     c.setCharacterData(map);
                 },
                 target.modelChanged));
    return CommandOutcome::succeeded({{QStringLiteral("character"), JSONValue(key)}});
}

CommandOutcome replaceParagraph(const DocumentCommand::ReplaceParagraph& command,
                                const DocumentCommandBus::Target& target) {
    const QString outOfRange =
        QStringLiteral("Index ") + QString::number(command.index) + QStringLiteral(" out of range");
    if (!target.document) {
        return CommandOutcome::failed(QStringLiteral("No editor host view bound"));
    }
    const TextStorage& storage = target.document->textStorage();
    const qsizetype length = storage.length();
    // An empty text has no paragraph at any index, so index 0 is refused here too.
    if (command.index < 0 || length == 0) {
        return CommandOutcome::failed(outOfRange);
    }
    // Indexes count the script's paragraphs, as the read tool and the proposals do: proposed
    // paragraphs are no part of the script and are skipped.
    const auto proposed = [&storage](qsizetype at) {
        // The attribute at a paragraph's first character decides for the whole paragraph. Callers
        // test `at` against the length first.
        return textattr::has(storage.attributes(at), TextAttributeKey::proposedEdit);
    };
    qsizetype location = 0;
    // Steps over proposed paragraphs at the very top, so that index 0 means the first paragraph of
    // the script itself.
    while (location < length && proposed(location)) {
        location = storage.paragraphRange(location).end();
    }
    // Each round leaves one script paragraph and any proposed ones behind it. With paragraphs A, P
    // (proposed) and B, index 1 starts at A, moves to P, moves on to B and stops.
    for (int n = 0; n < command.index && location < length; ++n) {
        do {
            location = storage.paragraphRange(location).end();
        } while (location < length && proposed(location));
    }
    // The walk ran off the end: with two script paragraphs, index 2 lands here.
    if (location >= length) {
        return CommandOutcome::failed(outOfRange);
    }
    if (textattr::has(storage.attributes(location), TextAttributeKey::proposedEditOriginal)) {
        return CommandOutcome::failed(
            QStringLiteral("Paragraph ") + QString::number(command.index) +
            QStringLiteral(" anchors a pending proposal; wait until the writer accepts or "
                           "rejects it."));
    }
    // The new text is the element's content: the line's markers stay markers (a forced line's
    // leading marker, a centred line's ">" and "<"), and the text takes the attributes that text
    // typed there takes. The line then shows the marker its new text needs, or none.
    EditorEngine& document = *target.document;
    const TextRange content = EditorBuffer::contentRange(storage, location);
    QString text = command.text;
    // Line breaks become spaces so that the new text stays one paragraph and later indexes don't
    // shift: "A\nB" goes in as "A B".
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Read before the replacement, while the old content still stands at that place.
    const TextAttributes attributes = document.elementTypes().typingAttributes(content.location);
    const QString name = QObject::tr("Vevoz Edit");
    document.endTypingRun();
    {
        // Holds the replacement and the marker passes together, so that one undo takes them all
        // back. The block ends the group before success is answered.
        UndoGroup group(document);
        document.replaceText(content, AttributedString(text, attributes), name,
                             content.location + text.size());
        // An empty centred line given text shows its ">" and "<", as typing in it does.
        document.elementTypes().forceMarkers().settleMarkers(location, location);
        // A cue given other text takes its speech into its column, and so does text that
        // parts a speech from its cue.
        document.elementTypes().forceMarkers().ensureDualMarkers(location, location);
        // The line after it shows the marker it needs after this line's new text.
        document.elementTypes().forceMarkers().ensureForceMarkers(location, location);
        document.undoRecorder().setActionName(name);
    }
    return CommandOutcome::succeeded(
        {{QStringLiteral("index"), JSONValue(std::int64_t(command.index))}});
}

CommandOutcome stageScriptEdit(const DocumentCommand::StageScriptEdit& command,
                               const DocumentCommandBus::Target& target) {
    // The controller is not checked, since staging leaves the editing model alone.
    if (!target.document || !target.proposals || !target.pending) {
        return CommandOutcome::failed(QStringLiteral("No editor host view bound"));
    }
    // This one id ties together the staged proposal, its pending record and the `edit_id` in the
    // answer.
    const QUuid id = QUuid::createUuid();
    const ScriptEditChunkOutcome outcome = target.proposals->stage(command.chunk, id);
    if (!outcome.success) {
        return CommandOutcome::failed(outcome.message.value_or(QString()).isEmpty()
                                          ? QStringLiteral("Stage failed")
                                          : *outcome.message);
    }
    // Appended only once staging has succeeded, so a refused chunk leaves no record behind.
    target.pending->append(PendingScriptEdit{id, command.chunk, QString(),
                                             outcome.message.value_or(QString()),
                                             QDateTime::currentDateTimeUtc()});
    return CommandOutcome::succeeded(
        {{QStringLiteral("edit_id"), JSONValue(id.toString(QUuid::WithoutBraces).toUpper())},
         {QStringLiteral("matches"), JSONValue(std::int64_t(outcome.matchCount))}});
}

}  // namespace

// The variant's index picks the label, so the table must keep the order in which the alternatives
// are declared. A new alternative needs its label at the same position, or the lookup reads past
// the end.
QString DocumentCommand::label() const {
    static const char* const labels[] = {"editLogline", "setCharacterInfo", "replaceParagraph",
                                         "stageScriptEdit"};
    return QString::fromLatin1(labels[value.index()]);
}

CommandOutcome DocumentCommandBus::dispatch(const DocumentCommand& command, const Target& target) {
    const QString label = command.label();
    qCInfo(lcCommandBus, "dispatch %s", qPrintable(label));
    const CommandOutcome outcome = std::visit(
        [&target](const auto& c) -> CommandOutcome {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, DocumentCommand::EditLogline>) {
                return editLogline(c, target);
            } else if constexpr (std::is_same_v<T, DocumentCommand::SetCharacterInfo>) {
                return setCharacterInfo(c, target);
            } else if constexpr (std::is_same_v<T, DocumentCommand::ReplaceParagraph>) {
                return replaceParagraph(c, target);
            } else {
                // Takes the one remaining type. A new alternative without its own branch would end
                // up here and fail to compile, as stageScriptEdit accepts no other command.
                return stageScriptEdit(c, target);
            }
        },
        command.value);
    if (outcome.success) {
        qCInfo(lcCommandBus, "%s -> success", qPrintable(label));
    } else {
        qCWarning(lcCommandBus, "%s -> failure: %s", qPrintable(label),
                  qPrintable(outcome.message));
    }
    return outcome;
}

}  // namespace vivevod
