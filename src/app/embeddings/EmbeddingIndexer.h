#pragma once

#include "BackendError.h"
#include "assistant/EmbeddingStores.h"
#include "embeddings/EmbeddingFileStorage.h"
#include "embeddings/EmbeddingResponse.h"
#include "json/JSONValue.h"
#include "platform/RunScope.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// The engine of an embedding store: per project, one vector per distinct unit of text (a scene,
// a dialogue line) under the unit's key, fetched from the service's embeddings endpoint in
// batches, kept in memory and in the project's embeddings file. The scene and dialogue stores
// are this engine with their own units, batch size, folder and log category.
//
// Indexing a project (index()): after waiting up to 15 s (60 x 0.25 s) for a run of the same
// project, the project's file (memory, else disk, else empty) gives the vectors; the units
// whose key has none are queued (duplicates included) and sent in batches with the hint
// "document". The first answer whose model or dimension differs from the file's (when the file
// names a model) starts the vectors afresh: every unit of the list that is not still to be sent
// is queued again, so that no vector of the old space survives and none of this run's earlier
// batches is lost. Answers with more or fewer vectors than texts keep the pairs that exist.
// The finished file replaces the project's cache entry and is saved; a failed run changes
// nothing. pendingCount counts the queued units of running runs; it rises when a run starts
// (and when a space change queues more) and falls when the run ends.
//
// Scheduling (scheduleIndexing()) replaces the project's pending run: after the delay, when
// somebody is signed in, the run starts; lastError then follows its outcome (cleared on
// success, the failure's description otherwise). A run that is cancelled (a newer schedule of
// the project, reset()) stops at its next wait or answer, drops what it gathered and is no
// outcome at all: it leaves lastError alone. No one signed in when the delay ends: nothing is
// sent and lastError is cleared.
//
// Main thread. Runs hold the engine weakly and end quietly when it is gone.
class EmbeddingIndexer : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(int cachedCount READ cachedCount NOTIFY cachedCountChanged)

  public:
    struct Unit {
        QString text;  // what is sent
        QString key;   // what its vector is kept under
    };
    struct Config {
        int batchSize = 32;
        const QLoggingCategory& (*category)() = nullptr;
        const char* unitName = "scenes";  // in log lines
        // A run with nothing to send still puts the project's file into the cache.
        bool cacheWhenNothingToSend = false;
        // The reasons of refused answers and failed batches are logged.
        bool logCallFailures = true;
    };
    struct RunFailure {
        bool cancelled = false;
        QString description;
    };
    struct Cancel {
        bool cancelled = false;
    };
    using EmbedCall =
        std::function<QCoro::Task<std::expected<std::optional<JSONValue>, BackendError>>(
            std::vector<QString> texts, QString taskHint)>;

    static constexpr int waitAttempts = 60;
    static constexpr std::chrono::milliseconds waitStep{250};

    // Without a folder the vectors live in memory only.
    EmbeddingIndexer(Config config, std::optional<QString> folder, QObject* parent = nullptr);
    ~EmbeddingIndexer() override;

    // The service call (CloudFunctions::embedScenes by default) and the signed-in question (the
    // hosted authentication client's current user by default).
    void setEmbedCall(EmbedCall call) { m_embed = std::move(call); }
    void setSignedIn(std::function<bool()> signedIn) { m_signedIn = std::move(signedIn); }

    int pendingCount() const { return m_pendingCount; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    // Vectors held in memory over every project.
    int cachedCount() const { return m_cachedCount; }
    const std::map<QString, EmbeddingFile>& cache() const { return m_cache; }
    const EmbeddingFile* cachedFile(const QString& projectID) const;
    bool isIndexing(const QString& projectID) const { return m_indexing.contains(projectID); }
    EmbeddingFileStorage& storage() { return m_storage; }

    void scheduleIndexing(const QString& projectID, std::vector<Unit> units,
                          std::chrono::milliseconds delay);
    QCoro::Task<std::expected<EmbeddingFile, RunFailure>> index(
        QString projectID, std::vector<Unit> units, std::shared_ptr<Cancel> cancel = nullptr);
    // One call of the endpoint; the failure's description when it fails or its answer is
    // refused.
    QCoro::Task<std::expected<EmbeddingBatch, QString>> callEmbed(std::vector<QString> texts,
                                                                  QString taskHint);
    // Empties the cache, the pending count and the last error and cancels the scheduled runs.
    // Files stay on disk; runs that were not scheduled go on.
    void reset();

    // Descriptions of the failures that are not the service's.
    static QString malformedResponseDescription();

  signals:
    void pendingCountChanged();
    void lastErrorChanged();
    void cachedCountChanged();
    // The project's cache entry was replaced, or a run found nothing to send.
    void projectRefreshed(const QString& projectID);

  protected:
    const QLoggingCategory& category() const { return m_config.category(); }

  private:
    EmbeddingFile loadFile(const QString& projectID);
    void putInCache(const QString& projectID, EmbeddingFile file);
    void endIndexing(const QString& projectID, qsizetype queued);
    void setPendingCount(int count);
    void setLastError(std::optional<QString> error);
    QCoro::Task<> scheduledRun(QString projectID, std::vector<Unit> units,
                               std::chrono::milliseconds delay, std::shared_ptr<Cancel> cancel);

    Config m_config;
    EmbeddingFileStorage m_storage;
    EmbedCall m_embed;
    std::function<bool()> m_signedIn;
    int m_pendingCount = 0;
    std::optional<QString> m_lastError;
    int m_cachedCount = 0;
    std::map<QString, EmbeddingFile> m_cache;
    std::set<QString> m_indexing;
    std::map<QString, std::shared_ptr<Cancel>> m_scheduled;
    // The scheduled passes (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod
