#pragma once

#include "assistant/ScriptEditValues.h"
#include "editor/engine/TextRange.h"

#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

namespace vivevod {

class EditorEngine;

// A staged proposal waiting for the writer's decision: its id (the editor tags the proposal's
// text with it), the chunk as the model sent it, the reason, the matched paragraphs' text
// before the edit and when it was staged. Equal when the ids are.
struct PendingScriptEdit {
    QUuid id;
    ScriptEditChunk chunk;
    QString reason;
    QString originalText;
    QDateTime createdAt;

    friend bool operator==(const PendingScriptEdit& a, const PendingScriptEdit& b) {
        return a.id == b.id;
    }
};

// The proposals of one document, in staging order. In memory only; main thread.
class PendingScriptEditsStore : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    const std::vector<PendingScriptEdit>& edits() const { return m_edits; }
    // Notifies only when the ids differ, position by position.
    void setEdits(std::vector<PendingScriptEdit> edits);
    void append(PendingScriptEdit edit);
    // Removes every entry with that id; notifies even when none matched.
    void remove(const QUuid& id);
    void removeAll();

  signals:
    void editsChanged();

  private:
    std::vector<PendingScriptEdit> m_edits;
};

// What the assistant needs of the editor's proposal machinery for one document (the
// edit-proposal engine provides it): staging a chunk as a proposal in the text, applying or
// discarding one, and where the proposals are. Each change is one undo step of the document.
// Unconnected (no factory installed), a window has no proposals and staging is refused.
class ScriptProposals {
  public:
    using Factory = std::function<std::unique_ptr<ScriptProposals>(EditorEngine& document)>;

    virtual ~ScriptProposals() = default;
    // Matches the chunk against the script and, when it matches, inserts the proposal tagged
    // with `proposalID`. On success the message is the matched paragraphs' text before the
    // edit (each trimmed, joined with line feeds); on refusal, the reason.
    virtual ScriptEditChunkOutcome stage(const ScriptEditChunk& chunk, const QUuid& proposalID) = 0;
    // The proposed text becomes script text ("Accept Vevoz Edit").
    virtual void accept(const PendingScriptEdit& edit) = 0;
    // The proposed text goes, the matched paragraphs stay ("Reject Vevoz Edit").
    virtual void reject(const PendingScriptEdit& edit) = 0;
    // One range per pending proposal (its first tagged paragraph), in document order.
    virtual std::vector<TextRange> anchors() const = 0;
    // The ids of the proposals whose marks are in the text (an undo or redo may bring a
    // resolved proposal back or take a staged one away).
    virtual std::vector<QUuid> presentIDs() const { return {}; }

    static void installFactory(Factory factory);
    static const Factory& factory();
};

}  // namespace vivevod
