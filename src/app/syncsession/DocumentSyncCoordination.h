#pragma once

#include "SyncClient.h"
#include "VaultKey.h"

#include "project/SyncBinding.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class SyncEngineSnapshotSink;
class DurableAbandonedUploads;
class HeldFolder;

namespace sync {
class SyncOutbox;
class LocalDocumentStateProviding;
class CurrentSnapshotProviding;
}  // namespace sync

// What the engine asks of this machine's files: a document's local state and its current bytes.
struct LocalDocumentProviders {
    std::shared_ptr<sync::LocalDocumentStateProviding> state;
    std::shared_ptr<sync::CurrentSnapshotProviding> snapshot;
};

// The seams through which the sync session hands its engine and its open library key to document
// sync coordination. Coordination fills them in; until it does, every one of them has the null
// behaviour its comment states, and the session works the same either way.

// How a bind ended; every case names the document the file is now bound to.
struct SyncBindOutcome {
    enum class Kind { bound, alreadyBound, completedInterruptedBind, forked };
    Kind kind = Kind::bound;
    QString docId;
    QString replacingClaim;  // forked: the id the copied file claimed

    friend bool operator==(const SyncBindOutcome&, const SyncBindOutcome&) = default;
};

// Why a bind failed.
struct SyncBindError {
    enum class Kind {
        fileUnreadable,
        fileUnwritable,
        sealFailed,
        serverRefused,
        journalUnwritable
    };
    Kind kind = Kind::fileUnreadable;
    QString url;
    QString docId;  // fileUnwritable: the document the server created
    QString description;
    // serverRefused: the service could not be reached (sync::SyncError::serviceUnreachable), so
    // the bind may go as soon as the service answers again.
    bool serviceUnreachable = false;
    // serverRefused: how long the service asked to be left alone ("Retry-After"), in seconds.
    std::optional<double> retryAfter = std::nullopt;

    QString text() const;
};

// Binds files to sync documents for a ready session. Coordination supplies the binder; the
// session only carries it in its binding capability.
class SyncBinder {
  public:
    virtual ~SyncBinder() = default;
    virtual SyncEnvironment environment() const = 0;
    // With `through`, the file is the one of `url`'s name in that folder, held open as a list's
    // verdict found it: read and written there, never through a link.
    virtual QCoro::Task<std::expected<SyncBindOutcome, SyncBindError>> bind(
        QString url, VaultKey vaultKey, std::shared_ptr<const HeldFolder> through = nullptr) = 0;
};

// What binding files to sync needs; present only while the session is ready.
struct SyncBindingCapability {
    std::shared_ptr<SyncBinder> binder;  // none while coordination supplies no binder
    VaultKey vaultKey;
};

// The process-wide record of the last commits per document. Any thread.
class SyncCommitLedger {
  public:
    virtual ~SyncCommitLedger() = default;
    virtual void stamp(const QString& docId, const QDateTime& at) = 0;
    virtual std::optional<QDateTime> lastCommittedAt(const QString& docId) const = 0;
    virtual void clear() = 0;
    // The process-wide ledger, or none while coordination has not installed one.
    static SyncCommitLedger* shared();
    static void setShared(SyncCommitLedger* ledger);
};

// The coordinator's handle on the engine of the ready session and on its abandoned uploads.
// Main thread. Saves are handed to the engine by coordination; with no engine every save is
// skipped.
class SyncCoordinator {
  public:
    static SyncCoordinator& shared();

    const std::shared_ptr<SyncEngineSnapshotSink>& engine() const { return m_engine; }
    const std::shared_ptr<DurableAbandonedUploads>& durableAbandoned() const {
        return m_durableAbandoned;
    }
    void setEngine(std::shared_ptr<SyncEngineSnapshotSink> engine);
    void setDurableAbandoned(std::shared_ptr<DurableAbandonedUploads> view);

    // Builds the binder of a ready session over its client; none while coordination has
    // installed no factory.
    std::function<std::shared_ptr<SyncBinder>(SyncEnvironment, const sync::SyncClient&)> makeBinder;
    // Told of every change of the engine (main thread); none: nobody follows it.
    std::function<void(const std::shared_ptr<SyncEngineSnapshotSink>&)> engineDidChange;
    // Builds the engine's providers over its outbox (called on the engine's thread); while
    // coordination has installed no factory the engine knows of no local file.
    std::function<LocalDocumentProviders(std::weak_ptr<sync::SyncOutbox>)>
        makeLocalDocumentProviders;

  private:
    std::shared_ptr<SyncEngineSnapshotSink> m_engine;
    std::shared_ptr<DurableAbandonedUploads> m_durableAbandoned;
};

// The pull driver's handle on the engine. Coordination runs the passes with its appliers; the
// session only hands the engine over and takes it back. With no applier installed no pass runs,
// because a pass whose pages nobody applies must not move the change-feed cursor.
class SyncPullDriver {
  public:
    static SyncPullDriver& shared();

    const std::shared_ptr<SyncEngineSnapshotSink>& puller() const { return m_puller; }
    bool didConsiderReconcile() const { return m_didConsiderReconcile; }
    bool isRunning() const { return m_isRunning; }

    // The engine becomes the puller; the reconcile flag is cleared and the passes start (through
    // `startPasses`, when coordination has installed it).
    void attach(std::shared_ptr<SyncEngineSnapshotSink> puller);
    // Stops the passes and forgets the puller.
    void detach();

    std::function<void(SyncPullDriver&)> startPasses;
    std::function<void(SyncPullDriver&)> stopPasses;

  private:
    std::shared_ptr<SyncEngineSnapshotSink> m_puller;
    bool m_didConsiderReconcile = false;
    bool m_isRunning = false;
};

}  // namespace vivevod
