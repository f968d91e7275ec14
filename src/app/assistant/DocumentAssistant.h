#pragma once

#include "assistant/DocumentCommandBus.h"
#include "assistant/PendingScriptEdits.h"
#include "assistant/ToolContext.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

namespace vivevod {

class DocumentSession;
class TelemetryCapture;

// The assistant's part of one document window: the tool context of its document, the document
// commands, and the proposals staged in its editor with the list of those still pending. Tools
// read the session's document and act on it alone, whichever window is in front when a command
// runs; once the window is gone its context reads nothing and acts on nothing.
//
// Main thread.
class DocumentAssistant : public QObject {
    Q_OBJECT
  public:
    explicit DocumentAssistant(DocumentSession& session, QObject* parent = nullptr);
    ~DocumentAssistant() override;

    DocumentSession* session() const;
    PendingScriptEditsStore& pendingEdits() { return m_pending; }
    // The editor's proposal machinery; none while no proposal engine is installed.
    ScriptProposals* proposals() const { return m_proposals.get(); }

    CommandOutcome dispatch(const DocumentCommand& command);
    // A context on this document; `userID` is the user signed in when the turn started.
    std::shared_ptr<ToolContext> makeToolContext(std::optional<QString> userID);

    // Accepts or rejects every pending proposal in list order (each one undo step), empties the
    // list and answers how many there were. With `telemetry`, one event per proposal.
    int resolveAll(bool accept, TelemetryCapture* telemetry = nullptr);
    // Accepts or rejects one pending proposal of this document; its record goes once the text
    // has changed. False when no such record is pending.
    bool resolve(const QUuid& id, bool accept);
    // Puts the caret on the proposal `step` places from the last one stepped to, wrapping
    // around; false when there is none.
    bool step(int step);

    // Brings the pending list in step with the proposals in the text: a record whose proposal
    // left the text (accepted, rejected, its staging undone) goes, and one whose proposal came
    // back (its accept or reject undone, its staging redone) returns. Runs after every change
    // of the document's undo history.
    void reconcilePending();

  private:
    QPointer<DocumentSession> m_session;
    PendingScriptEditsStore m_pending;
    std::unique_ptr<ScriptProposals> m_proposals;
    int m_currentIndex = 0;
    // Records whose proposal is not in the text now, kept for an undo or redo that brings it
    // back.
    std::map<QUuid, PendingScriptEdit> m_absent;
};

}  // namespace vivevod
