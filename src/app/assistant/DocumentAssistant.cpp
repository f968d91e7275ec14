/*
 * Connects the assistant's tools to one open document and manages the edits they propose. Tools
 * read the script and send commands through a context object, which passes the commands to
 * dispatch and so to the command bus. Staged edits wait in a pending list until the user accepts
 * or rejects them, one by one or together. Undo, redo and loading can change which proposals are
 * in the text, so the pending list is matched against the document after each of these.
 */
#include "assistant/DocumentAssistant.h"

#include "TelemetryCapture.h"
#include "assistant/ToolDefinition.h"
#include "window/DocumentSession.h"

#include <QTextBoundaryFinder>
#include <QUndoStack>

namespace vivevod {

namespace {

// Gives tools access to the document without keeping it alive. The assistant is held by a
// QPointer, which becomes null when it is destroyed, and the session is looked up again on each
// call, so a context that outlives them answers with empty values or failures.
class SessionToolContext final : public ToolContext {
  public:
    SessionToolContext(DocumentAssistant* assistant, std::optional<QString> userID)
        : m_assistant(assistant), m_userID(std::move(userID)) {}

    std::optional<FolFile> currentFolFile() const override {
        DocumentSession* s = session();
        return s && s->loadedFolFile() ? std::optional<FolFile>(*s->loadedFolFile()) : std::nullopt;
    }
    std::optional<std::vector<ScriptElement>> currentElements() const override {
        DocumentSession* s = session();
        return s ? s->gatherElements() : std::nullopt;
    }
    std::optional<std::map<QString, CharacterInfo>> currentCharacterData() const override {
        DocumentSession* s = session();
        return s ? std::optional(s->controller().characterData()) : std::nullopt;
    }
    std::optional<QString> currentLogline() const override {
        DocumentSession* s = session();
        return s ? std::optional(s->controller().logline()) : std::nullopt;
    }
    std::optional<QString> currentUserID() const override { return m_userID; }
    std::optional<QString> currentProjectID() const override { return std::nullopt; }

    // Translates the tool's command into the matching document command. A new EditorCommand
    // alternative needs its own branch here, or it ends in the scene message of the last one.
    QCoro::Task<CommandOutcome> performEditorCommand(EditorCommand command) override {
        if (!m_assistant) {
            co_return CommandOutcome::failed(QStringLiteral("No active editor"));
        }
        DocumentCommand translated;
        if (const auto* logline = std::get_if<EditorCommand::SetLogline>(&command.value)) {
            translated.value = DocumentCommand::EditLogline{logline->logline};
        } else if (const auto* info =
                       std::get_if<EditorCommand::SetCharacterInfo>(&command.value)) {
            translated.value = DocumentCommand::SetCharacterInfo{info->name, info->info};
        } else if (const auto* paragraph =
                       std::get_if<EditorCommand::ReplaceParagraph>(&command.value)) {
            translated.value = DocumentCommand::ReplaceParagraph{paragraph->index, paragraph->text,
                                                                 paragraph->reason};
        } else {
            co_return CommandOutcome::failed(
                QStringLiteral("Moving the editor to a scene is not available."));
        }
        co_return m_assistant->dispatch(translated);
    }

    // Stages the chunks one at a time. A failed chunk neither stops the later ones nor undoes the
    // earlier ones, so success can be false while some edits are staged; perChunk tells which, in
    // the order of the chunks.
    QCoro::Task<ScriptEditResult> performScriptEdits(std::vector<ScriptEditChunk> chunks) override {
        if (!m_assistant || !m_assistant->session()) {
            co_return ScriptEditResult::noActiveEditor();
        }
        ScriptEditResult result;
        bool all = true;
        for (const ScriptEditChunk& chunk : chunks) {
            const CommandOutcome outcome =
                m_assistant->dispatch({DocumentCommand::StageScriptEdit{chunk}});
            ScriptEditChunkOutcome entry;
            entry.success = outcome.success;
            if (outcome.success) {
                const auto matches = outcome.payload.find(QStringLiteral("matches"));
                // A missing or non-integer match count is reported as 1, as the chunk was staged.
                entry.matchCount = matches != outcome.payload.end() && matches->second.asInt()
                                       ? int(*matches->second.asInt())
                                       : 1;
            } else {
                entry.message = outcome.message;
                all = false;
            }
            result.perChunk.push_back(std::move(entry));
        }
        result.success = all;
        result.message =
            all ? QStringLiteral(
                      "Edits staged for the writer's approval. The model should NOT "
                      "call edit_script_content again for the same change — wait for "
                      "the user to accept or reject.")
                : QStringLiteral("Some chunks couldn't be staged. See per-chunk messages.");
        co_return result;
    }

  private:
    DocumentSession* session() const { return m_assistant ? m_assistant->session() : nullptr; }

    QPointer<DocumentAssistant> m_assistant;
    std::optional<QString> m_userID;
};

}  // namespace

DocumentAssistant::DocumentAssistant(DocumentSession& session, QObject* parent)
    : QObject(parent), m_session(&session) {
    // Without a registered factory m_proposals stays null, and reconciling, resolving and stepping
    // then do nothing.
    if (const ScriptProposals::Factory& factory = ScriptProposals::factory()) {
        m_proposals = factory(session.document());
    }
    // The undo index moves on undo and redo as well as on new edits, and each can take a proposal
    // out of the text or bring it back.
    connect(session.document().undoRecorder().stack(), &QUndoStack::indexChanged, this,
            &DocumentAssistant::reconcilePending);
    connect(&session.document(), &EditorEngine::loaded, this, &DocumentAssistant::reconcilePending);
}

// Makes the pending list match the proposals found in the text. An edit that has gone from the
// text is parked in m_absent rather than dropped, because a redo or undo can restore it. With A
// and B pending, an undo that removes B leaves A pending and B parked; the redo puts B back, after
// A.
void DocumentAssistant::reconcilePending() {
    if (!m_proposals || (m_pending.edits().empty() && m_absent.empty())) {
        return;
    }
    const std::vector<QUuid> present = m_proposals->presentIDs();
    const auto inText = [&present](const QUuid& id) {
        return std::find(present.begin(), present.end(), id) != present.end();
    };
    std::vector<PendingScriptEdit> kept;
    for (const PendingScriptEdit& edit : m_pending.edits()) {
        if (inText(edit.id)) {
            kept.push_back(edit);
        } else {
            m_absent[edit.id] = edit;
        }
    }
    for (const QUuid& id : present) {
        const auto back = m_absent.find(id);
        if (back != m_absent.end()) {
            kept.push_back(back->second);
            // Removed from the parked edits so that an edit is in only one of the two collections.
            m_absent.erase(back);
        }
    }
    m_pending.setEdits(std::move(kept));
}

DocumentAssistant::~DocumentAssistant() = default;

DocumentSession* DocumentAssistant::session() const {
    return m_session;
}

// The target is filled anew for each command from the current session. Without a session its
// members are left unset, and the bus decides the outcome.
CommandOutcome DocumentAssistant::dispatch(const DocumentCommand& command) {
    DocumentCommandBus::Target target;
    if (m_session) {
        target.controller = &m_session->controller();
        target.document = &m_session->document();
        target.proposals = m_proposals.get();
        target.pending = &m_pending;
    }
    return DocumentCommandBus::dispatch(command, target);
}

// The user id is fixed when the context is made, while the script data is read live at each call.
std::shared_ptr<ToolContext> DocumentAssistant::makeToolContext(std::optional<QString> userID) {
    return std::make_shared<SessionToolContext>(this, std::move(userID));
}

int DocumentAssistant::resolveAll(bool accept, TelemetryCapture* telemetry) {
    // A copy, because accepting or rejecting can change the document and so run reconcilePending,
    // which rewrites the pending list during the loop. The copy also gives the batch size and the
    // returned count.
    const std::vector<PendingScriptEdit> edits = m_pending.edits();
    if (!m_proposals || !m_session) {
        return 0;
    }
    // One time for the whole batch, so the work on earlier edits does not lengthen the decision
    // time of later ones. An edit created 5 seconds before reports 5000.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const PendingScriptEdit& edit : edits) {
        if (accept) {
            m_proposals->accept(edit);
        } else {
            m_proposals->reject(edit);
        }
        if (telemetry) {
            const QString text = edit.chunk.newContent.value_or(QString());
            telemetry->capture(
                accept ? QStringLiteral("vevoz:edit_accepted")
                       : QStringLiteral("vevoz:edit_rejected"),
                {{QStringLiteral("tool_name"), QStringLiteral("edit_script_content")},
                 {QStringLiteral("time_to_decision_ms"), edit.createdAt.msecsTo(now)},
                 {QStringLiteral("edit_chars"), qint64(tool_support::characterCount(text))},
                 {QStringLiteral("batch_size"), qint64(edits.size())}});
        }
    }
    m_pending.removeAll();
    return int(edits.size());
}

// Settles one edit and returns false, changing nothing, when the id is not pending or there is no
// session or proposal store.
bool DocumentAssistant::resolve(const QUuid& id, bool accept) {
    const std::vector<PendingScriptEdit>& edits = m_pending.edits();
    const auto it = std::find_if(edits.begin(), edits.end(),
                                 [&id](const PendingScriptEdit& e) { return e.id == id; });
    if (it == edits.end() || !m_proposals || !m_session) {
        return false;
    }
    // Copied before the document is touched: reconcilePending may replace the pending list during
    // accept or reject, and the iterator would then be invalid.
    const PendingScriptEdit edit = *it;
    if (accept) {
        m_proposals->accept(edit);
    } else {
        m_proposals->reject(edit);
    }
    m_pending.remove(id);
    return true;
}

// Moves the caret to another proposal, wrapping at both ends; false when there is none to go to.
bool DocumentAssistant::step(int step) {
    if (!m_proposals || !m_session) {
        return false;
    }
    const std::vector<TextRange> anchors = m_proposals->anchors();
    if (anchors.empty()) {
        return false;
    }
    const int count = int(anchors.size());
    // Proposals may have been settled since the last step, so the remembered index can lie past
    // the end.
    const int clamped = std::clamp(m_currentIndex, 0, count - 1);
    // Adding count keeps the sum from going negative when stepping back: with 3 anchors, index 0
    // and step -1 give 2, and index 2 and step 1 give 0. This holds for steps back of at most
    // count.
    m_currentIndex = (clamped + step + count) % count;
    // Length 0 places a caret at the proposal's start without selecting its text.
    m_session->document().selection().setRange({anchors[std::size_t(m_currentIndex)].location, 0});
    return true;
}

}  // namespace vivevod
