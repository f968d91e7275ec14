/*
 * Carries requests about abandoned uploads to the thread that owns a sync engine, and keeps the
 * process-wide objects that hold the engine's sink. A request goes from the durable view to the
 * sink, which runs a closure on the worker and resumes the caller with the result. The coordinator
 * and the pull driver share ownership of the sink and call their hooks, where set, when one is
 * attached or detached.
 */
#include "SyncEngineSnapshotSink.h"

#include "DocumentSyncCoordination.h"
#include "SessionAsync.h"

namespace vivevod {

// The member m_engine is read here, not the parameter, which has already been moved from. This
// relies on m_engine being declared before m_deferredVersions.
SyncEngineSnapshotSink::SyncEngineSnapshotSink(std::unique_ptr<sync::SyncWorker> worker,
                                               std::shared_ptr<sync::SyncEngine> engine)
    : m_worker(std::move(worker)),
      m_engine(std::move(engine)),
      m_deferredVersions(m_engine ? m_engine->deferredVersions() : nullptr) {}

SyncEngineSnapshotSink::~SyncEngineSnapshotSink() {
    // The engine and its outbox belong to the worker's thread: release them there, before the
    // worker's thread ends with the worker.
    QMetaObject::invokeMethod(
        m_worker->context(), [this] { m_engine.reset(); }, Qt::BlockingQueuedConnection);
    m_worker.reset();
}

QCoro::Task<std::vector<sync::OutboxItem>> SyncEngineSnapshotSink::unresolvedAbandoned() {
    // The closure holds its own reference to the engine, so a queued read does not depend on
    // m_engine still being set.
    std::function<std::vector<sync::OutboxItem>()> read = [engine = m_engine] {
        return engine->outbox().unresolvedAbandoned();
    };
    co_return co_await session_async::onWorker(*m_worker, std::move(read));
}

QCoro::Task<int> SyncEngineSnapshotSink::resolveAbandoned(QString docId) {
    std::function<int()> resolve = [engine = m_engine, docId] {
        return engine->outbox().resolveAbandoned(docId);
    };
    co_return co_await session_async::onWorker(*m_worker, std::move(resolve));
}

QCoro::Task<int> SyncEngineSnapshotSink::resolveAllAbandoned() {
    std::function<int()> resolve = [engine = m_engine] {
        return engine->outbox().resolveAllAbandoned();
    };
    co_return co_await session_async::onWorker(*m_worker, std::move(resolve));
}

QCoro::Task<std::vector<AbandonedUpload>> DurableAbandonedUploads::abandonedUploads() {
    const std::vector<sync::OutboxItem> items = co_await m_sink->unresolvedAbandoned();
    std::vector<AbandonedUpload> uploads;
    uploads.reserve(items.size());
    for (const sync::OutboxItem& item : items) {
        uploads.push_back({item.docId, item.enqueuedAt, item.attempts, item.lastError});
    }
    co_return uploads;
}

QCoro::Task<int> DurableAbandonedUploads::resolveAbandoned(QString docId) {
    co_return co_await m_sink->resolveAbandoned(std::move(docId));
}

QCoro::Task<int> DurableAbandonedUploads::resolveAllAbandoned() {
    co_return co_await m_sink->resolveAllAbandoned();
}

// ---- coordination seams

QString SyncBindError::text() const {
    switch (kind) {
        case Kind::fileUnreadable:
            return QStringLiteral("could not read %1: %2").arg(url, description);
        case Kind::fileUnwritable:
            return QStringLiteral("could not write the binding of %1 to %2: %3")
                .arg(docId, url, description);
        case Kind::sealFailed:
            return QStringLiteral("could not seal the metadata: %1").arg(description);
        case Kind::serverRefused:
            return QStringLiteral("the sync service refused the document: %1").arg(description);
        case Kind::journalUnwritable:
            return QStringLiteral("the bind of %1 could not be journalled").arg(url);
    }
    return description;
}

namespace {
// Not owned: whoever sets the ledger must clear it with nullptr before the ledger is destroyed.
SyncCommitLedger* g_commitLedger = nullptr;
}

SyncCommitLedger* SyncCommitLedger::shared() {
    return g_commitLedger;
}

void SyncCommitLedger::setShared(SyncCommitLedger* ledger) {
    g_commitLedger = ledger;
}

SyncCoordinator& SyncCoordinator::shared() {
    static SyncCoordinator coordinator;
    return coordinator;
}

void SyncCoordinator::setEngine(std::shared_ptr<SyncEngineSnapshotSink> engine) {
    // Stored before the hook runs, so a hook that asks the coordinator already finds the new
    // engine. A null engine is announced too.
    m_engine = std::move(engine);
    if (engineDidChange) {
        engineDidChange(m_engine);
    }
}

void SyncCoordinator::setDurableAbandoned(std::shared_ptr<DurableAbandonedUploads> view) {
    m_durableAbandoned = std::move(view);
}

SyncPullDriver& SyncPullDriver::shared() {
    static SyncPullDriver driver;
    return driver;
}

void SyncPullDriver::attach(std::shared_ptr<SyncEngineSnapshotSink> puller) {
    m_puller = std::move(puller);
    m_didConsiderReconcile = false;
    if (startPasses) {
        // Set before the hook, so the passes it starts see a running driver. Without a hook the
        // flag is left as it was.
        m_isRunning = true;
        startPasses(*this);
    }
}

void SyncPullDriver::detach() {
    // The passes are stopped while m_puller is still set; the driver's reference is dropped
    // afterwards.
    if (stopPasses) {
        stopPasses(*this);
    }
    m_puller.reset();
    m_isRunning = false;
}

}  // namespace vivevod
