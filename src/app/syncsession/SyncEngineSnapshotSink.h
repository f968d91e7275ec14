#pragma once

#include "OutboxItem.h"
#include "SyncEngine.h"
#include "SyncWorker.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

// One failed upload that the outbox gave up on, as the failed-uploads sheet lists it.
struct AbandonedUpload {
    QString docId;
    QDateTime enqueuedAt;
    std::int64_t attempts = 0;
    std::optional<QString> lastError;
    friend bool operator==(const AbandonedUpload&, const AbandonedUpload&) = default;
};

// Resolves abandoned uploads without knowing where they are kept. Main thread.
class AbandonedUploadResolving {
  public:
    virtual ~AbandonedUploadResolving() = default;
    virtual QCoro::Task<int> resolveAbandoned(QString docId) = 0;
    virtual QCoro::Task<int> resolveAllAbandoned() = 0;
};

// The engine of a ready session on its own thread: the engine, its outbox and its client are
// made, used and destroyed on the sink's SyncWorker. The sink is what document sync coordination
// holds; calls from the main thread are carried to the worker and their results brought back.
class SyncEngineSnapshotSink final : public AbandonedUploadResolving {
  public:
    // Takes over a worker on which `engine` was made (and is destroyed with the sink).
    SyncEngineSnapshotSink(std::unique_ptr<sync::SyncWorker> worker,
                           std::shared_ptr<sync::SyncEngine> engine);
    ~SyncEngineSnapshotSink() override;

    sync::SyncWorker& worker() const { return *m_worker; }
    // Use on the worker's thread only.
    const std::shared_ptr<sync::SyncEngine>& engine() const { return m_engine; }
    // The engine's list of remote versions that wait; any thread.
    const std::shared_ptr<sync::SyncDeferredVersions>& deferredVersions() const {
        return m_deferredVersions;
    }

    // The outbox's unresolved abandoned items, read on the worker.
    QCoro::Task<std::vector<sync::OutboxItem>> unresolvedAbandoned();
    QCoro::Task<int> resolveAbandoned(QString docId) override;
    QCoro::Task<int> resolveAllAbandoned() override;

  private:
    std::unique_ptr<sync::SyncWorker> m_worker;
    std::shared_ptr<sync::SyncEngine> m_engine;
    std::shared_ptr<sync::SyncDeferredVersions> m_deferredVersions;
};

// Reads and resolves the abandoned uploads of an engine's durable outbox; a plain view over it.
class DurableAbandonedUploads final : public AbandonedUploadResolving {
  public:
    explicit DurableAbandonedUploads(std::shared_ptr<SyncEngineSnapshotSink> sink)
        : m_sink(std::move(sink)) {}

    // In the order the outbox abandoned them; items the remote-missing flow owns are left out.
    QCoro::Task<std::vector<AbandonedUpload>> abandonedUploads();
    QCoro::Task<int> resolveAbandoned(QString docId) override;
    QCoro::Task<int> resolveAllAbandoned() override;

  private:
    std::shared_ptr<SyncEngineSnapshotSink> m_sink;
};

}  // namespace vivevod
