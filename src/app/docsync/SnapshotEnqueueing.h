#pragma once

#include "SyncEngine.h"

#include "docsync/SyncCommitMarkerWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class SyncCommitLedger;
class SyncEngineSnapshotSink;

// What waits in the outbox to be sent, as the coordinator times its next send.
struct WaitingSends {
    std::int64_t count = 0;  // versions waiting (those given up on are not counted)
    // The earliest a waiting version may be sent (its back-off after a failed send); none while
    // each document's first version is being sent.
    std::optional<QDateTime> nextAttemptAt;
    // How often the send of that version has failed (0: it was never tried).
    std::int64_t failedAttempts = 0;
    friend bool operator==(const WaitingSends&, const WaitingSends&) = default;
};

// The coordinator's view of the engine. The operations are called on the main thread and
// report through a callback that runs on another thread (never the main one), so that the main
// thread can wait for them, within a deadline, while it is blocked.
class SnapshotEnqueueing {
  public:
    virtual ~SnapshotEnqueueing() = default;
    // Seals the plaintext and stores it durably in the outbox; `done` gets the error's text, or
    // none once it is stored.
    virtual void enqueue(QString docId, QByteArray plaintext, bool coalesce,
                         std::optional<QString> contentMarker,
                         std::function<void(std::optional<QString> error)> done) = 0;
    // Sends what is due and applies each outcome in order; `done` runs when all are applied.
    virtual void drainAndRecord(std::function<void()> done) = 0;
    // What waits in the outbox. An engine that does not say answers nothing waiting (and the
    // coordinator then sends only at its checkpoints); `done` may then run at once.
    virtual void waitingSends(std::function<void(WaitingSends)> done) { done(WaitingSends{}); }
    // The service answers again: the waiting versions whose last send could not reach it are
    // due at once; `done` gets how many wait so. An engine that does not say answers none.
    virtual void makeUnansweredDue(std::function<void(std::int64_t)> done) { done(0); }
    // Asks the service something small; `done` gets whether it answered. An engine that does not
    // say answers that it did not.
    virtual void askService(std::function<void(bool answered)> done) { done(false); }
};

// Writes a conflict copy of this machine's version that lost the race, or reports why none was
// written. Main thread.
class SyncConflictCopyHandling {
  public:
    virtual ~SyncConflictCopyHandling() = default;
    // True when a copy now holds the version that lost.
    virtual bool handle(const sync::PushConflictCopyContext& context) = 0;
};

// What the application does after each outcome of a drain.
struct SyncCommitBookkeeping {
    SyncCommitLedger* ledger = nullptr;
    SyncCommitMarkerWriter commitMarkers;
    // None: a lost race is left in the engine (no copy is written until one is connected).
    std::shared_ptr<SyncConflictCopyHandling> conflictCopies;
    // Main thread: clears the binding of a document removed from sync elsewhere. None: the
    // file keeps its binding.
    std::function<void(const QString& docId)> remoteUnbind;
    // Main thread: the first-sync event (sent at most once).
    std::function<void()> recordFirstSync;
    // Main thread: applies the head that won a lost race as a pull applies it (this computer's
    // text kept in a conflict copy, the script taking the head). None: the losing version is
    // handed to `conflictCopies` as it is.
    std::function<void(const std::vector<sync::SyncPullEvent>& events)> applyLostRace;
};

// The engine of a ready session as the coordinator uses it: enqueues and drains run on the
// engine's worker thread, and the drain's outcomes are applied there, one after another; only
// the conflict-copy hand-off, the unbind and the first-sync event go to the main thread (each
// awaited without blocking the worker).
class EngineSnapshotEnqueuer final : public SnapshotEnqueueing {
  public:
    EngineSnapshotEnqueuer(std::shared_ptr<SyncEngineSnapshotSink> sink,
                           SyncCommitBookkeeping bookkeeping);

    const std::shared_ptr<SyncEngineSnapshotSink>& sink() const { return m_sink; }

    void enqueue(QString docId, QByteArray plaintext, bool coalesce,
                 std::optional<QString> contentMarker,
                 std::function<void(std::optional<QString> error)> done) override;
    void drainAndRecord(std::function<void()> done) override;
    void waitingSends(std::function<void(WaitingSends)> done) override;
    void makeUnansweredDue(std::function<void(std::int64_t)> done) override;
    void askService(std::function<void(bool answered)> done) override;

  private:
    std::shared_ptr<SyncEngineSnapshotSink> m_sink;
    std::shared_ptr<const SyncCommitBookkeeping> m_bookkeeping;
};

}  // namespace vivevod
