/*
 * Fetches the missing vectors of a project's text units in batches and keeps the result in memory
 * and on disk. A scheduled run waits out its delay, asks whether somebody is signed in and then
 * goes through index(), which callers may also await directly. index() loads the known vectors,
 * queues the units without one, sends them through callEmbed() and publishes the new file only
 * after the last batch. Runs are coroutines on one thread, so shared state can change at every
 * co_await; the cancel flags and m_runs are therefore checked after each wait.
 */
#include "embeddings/EmbeddingIndexer.h"

#include "AuthBackend.h"
#include "CloudFunctions.h"
#include "FirebaseBootstrap.h"

#include <algorithm>

namespace vivevod {
namespace {

// Without a configured app the answer is no, so scheduled runs then send nothing.
bool anyoneSignedIn() {
    const AuthBackend* app = FirebaseBootstrap::defaultApp();
    return app != nullptr && app->currentUser().has_value();
}

}  // namespace

// config.category must be set: category() calls it without a check. The service call and the
// signed-in question start with their defaults and can be replaced by the setters.
EmbeddingIndexer::EmbeddingIndexer(Config config, std::optional<QString> folder, QObject* parent)
    : QObject(parent),
      m_config(config),
      m_storage(std::move(folder), config.category),
      m_embed(&CloudFunctions::embedScenes),
      m_signedIn(&anyoneSignedIn) {}

// Every scheduled run shares its flag through a shared_ptr, so the flag set here can still be read
// by a coroutine that outlives the map.
EmbeddingIndexer::~EmbeddingIndexer() {
    for (auto& [project, cancel] : m_scheduled) {
        cancel->cancelled = true;
    }
    m_runs.end();
}

QString EmbeddingIndexer::malformedResponseDescription() {
    return QStringLiteral("The embeddings service sent an answer that could not be read.");
}

// The pointer stays valid while other projects are added, as map nodes do not move, but reset()
// invalidates it and a finished run of the same project changes what it points to. Don't hold it
// across a co_await.
const EmbeddingFile* EmbeddingIndexer::cachedFile(const QString& projectID) const {
    const auto found = m_cache.find(projectID);
    return found == m_cache.end() ? nullptr : &found->second;
}

void EmbeddingIndexer::scheduleIndexing(const QString& projectID, std::vector<Unit> units,
                                        std::chrono::milliseconds delay) {
    // The flag also reaches a previous run that is already past its delay and inside index(); that
    // one stops at its next check.
    if (const auto previous = m_scheduled.find(projectID); previous != m_scheduled.end()) {
        previous->second->cancelled = true;
    }
    auto cancel = std::make_shared<Cancel>();
    m_scheduled[projectID] = cancel;
    // The returned task is dropped on purpose: a QCoro task starts at once and goes on without its
    // handle. A negative delay counts as zero.
    scheduledRun(projectID, std::move(units), std::max(delay, std::chrono::milliseconds(0)),
                 cancel);
}

QCoro::Task<> EmbeddingIndexer::scheduledRun(QString projectID, std::vector<Unit> units,
                                             std::chrono::milliseconds delay,
                                             std::shared_ptr<Cancel> cancel) {
    co_await m_runs.sleep(delay);
    // The flag is tested first because the destructor sets it for scheduled runs, which then
    // return without touching a member.
    if (cancel->cancelled || m_runs.isEnded()) {
        co_return;
    }
    if (!m_signedIn()) {
        setLastError(std::nullopt);
        co_return;
    }
    // The pass ends with the indexer too (its own waits are on the indexer's runs).
    const auto indexed = co_await m_runs.settle(index(projectID, std::move(units), cancel));
    if (!indexed || m_runs.isEnded() || cancel->cancelled) {
        co_return;
    }
    const auto& result = *indexed;
    if (result) {
        setLastError(std::nullopt);
    } else if (!result.error().cancelled) {
        qCWarning(category(), "scheduled index failed: %s",
                  qUtf8Printable(result.error().description));
        setLastError(result.error().description);
    }
}

// The parameters are taken by value because the coroutine outlives the caller's arguments at its
// first suspension.
QCoro::Task<std::expected<EmbeddingFile, EmbeddingIndexer::RunFailure>> EmbeddingIndexer::index(
    QString projectID, std::vector<Unit> units, std::shared_ptr<Cancel> cancel) {
    // Without a cancel flag, as in a direct call, only the end of the indexer stops the run early.
    const auto cancelled = [&] { return cancel && cancel->cancelled; };
    // Waiting before loadFile() lets this run see the vectors the other one stored, so units
    // common to both are not sent twice.
    for (int attempt = 0; attempt < waitAttempts && m_indexing.contains(projectID); ++attempt) {
        co_await m_runs.sleep(waitStep);
        if (m_runs.isEnded() || cancelled()) {
            co_return std::unexpected(RunFailure{true, {}});
        }
    }

    // A copy: changes to the cache during the waits below, such as reset(), do not alter what this
    // run started from.
    const EmbeddingFile file = loadFile(projectID);
    const QString startModel = file.model;
    const int startDim = file.dim;
    std::vector<Unit> queue;
    for (const Unit& unit : units) {
        if (!file.vectors.contains(unit.key)) {
            queue.push_back(unit);
        }
    }
    if (queue.empty()) {
        // loadFile() has already cached a file found on disk. This adds an entry for a project
        // that has none and tells listeners that the project is ready.
        if (m_config.cacheWhenNothingToSend) {
            putInCache(projectID, file);
            emit projectRefreshed(projectID);
        }
        co_return file;
    }

    // No co_await lies between the last look at m_indexing and this insert, so the event loop
    // cannot resume another run in between.
    m_indexing.insert(projectID);
    setPendingCount(m_pendingCount + int(queue.size()));
    qCInfo(category(), "indexing %lld %s (project=%s)", static_cast<long long>(queue.size()),
           m_config.unitName, qUtf8Printable(projectID));

    // Starting from the old vectors keeps those of units no longer in the list; only a change of
    // space drops them.
    std::map<QString, std::vector<double>> working = file.vectors;
    bool spaceChecked = false;
    std::size_t batchStart = 0;
    // At least 1, since a size of 0 would never advance batchStart and the loop would not end.
    // With 64, a queue of 150 is sent as 0..64, 64..128 and 128..150.
    const auto batchSize = std::size_t(std::max(1, m_config.batchSize));
    while (true) {
        const std::size_t batchEnd = std::min(batchStart + batchSize, queue.size());
        // The texts are moved into the call; the keys stay here to be paired with the answer by
        // position.
        std::vector<QString> texts;
        std::vector<QString> keys;
        for (std::size_t i = batchStart; i < batchEnd; ++i) {
            texts.push_back(queue[i].text);
            keys.push_back(queue[i].key);
        }
        const auto settled =
            co_await m_runs.settle(callEmbed(std::move(texts), QStringLiteral("document")));
        // endIndexing() is left out here because it would change members and emit signals on an
        // object being destroyed.
        if (!settled) {
            co_return std::unexpected(RunFailure{true, {}});  // the indexer is going
        }
        // Tested before the answer, so a call that fails after cancellation is neither logged nor
        // reported as a failure.
        if (cancelled()) {
            endIndexing(projectID, qsizetype(queue.size()));
            co_return std::unexpected(RunFailure{true, {}});
        }
        const std::expected<EmbeddingBatch, QString>& answer = *settled;
        if (!answer) {
            if (m_config.logCallFailures) {
                qCWarning(category(), "callEmbed failed for batch %lld..%lld: %s",
                          static_cast<long long>(batchStart), static_cast<long long>(batchEnd),
                          qUtf8Printable(answer.error()));
            }
            endIndexing(projectID, qsizetype(queue.size()));
            co_return std::unexpected(RunFailure{false, answer.error()});
        }
        const EmbeddingBatch& batch = *answer;

        if (!spaceChecked && !startModel.isEmpty() &&
            (batch.model != startModel || batch.dim != startDim)) {
            qCWarning(category(),
                      "embedding space changed (%s/%lld -> %s/%lld); re-embedding cached %s "
                      "(project=%s)",
                      qUtf8Printable(startModel), static_cast<long long>(startDim),
                      qUtf8Printable(batch.model), static_cast<long long>(batch.dim),
                      m_config.unitName, qUtf8Printable(projectID));
            // Everything of the list that is not in this batch or a later one is sent again,
            // earlier batches of this run included: their vectors belong to the old space.
            std::set<QString> stillToSend;
            for (std::size_t i = batchStart; i < queue.size(); ++i) {
                stillToSend.insert(queue[i].key);
            }
            int appended = 0;
            // insert().second is true only for a key not yet due, so each is appended once. Say
            // the file holds A, the queue is B, C, D, E in batches of two, and the second answer
            // shows the change: D and E are still due, so A, B and C are appended and the pending
            // count rises by 3.
            for (const Unit& unit : units) {
                if (stillToSend.insert(unit.key).second) {
                    queue.push_back(unit);
                    ++appended;
                }
            }
            setPendingCount(m_pendingCount + appended);
            working.clear();
            spaceChecked = true;
        }

        // With 64 keys and 60 vectors the last 4 keys get no entry, so the next run that lists
        // them finds them missing and queues them again.
        const std::size_t pairs = std::min(keys.size(), batch.vectors.size());
        for (std::size_t i = 0; i < pairs; ++i) {
            working[keys[i]] = batch.vectors[i];
        }
        if (keys.size() != batch.vectors.size()) {
            qCWarning(category(),
                      "embedding count mismatch: sent %lld %s, got %lld vectors — unmatched %s "
                      "stay unindexed (project=%s)",
                      static_cast<long long>(keys.size()), m_config.unitName,
                      static_cast<long long>(batch.vectors.size()), m_config.unitName,
                      qUtf8Printable(projectID));
        }

        // The queue's size is read afresh because a space change may have lengthened it: a batch
        // ending at 10 of 10 continues with 10..13 when 3 units were appended.
        if (batchEnd >= queue.size()) {
            EmbeddingFile result{file.projectId, batch.model, batch.dim, std::move(working)};
            m_storage.save(projectID, result);
            // The cache is replaced before the signal, so listeners read the new vectors;
            // isIndexing() is still true for them until endIndexing().
            putInCache(projectID, result);
            emit projectRefreshed(projectID);
            endIndexing(projectID, qsizetype(queue.size()));
            co_return result;
        }
        batchStart = batchEnd;
    }
}

// Reduces both kinds of failure to one text: the service's own description, or the fixed one when
// parse() refuses the answer.
QCoro::Task<std::expected<EmbeddingBatch, QString>> EmbeddingIndexer::callEmbed(
    std::vector<QString> texts, QString taskHint) {
    // Uses nothing of the indexer once the call is sent: the indexer may go before the answer.
    const EmbedCall call = m_embed;
    const QLoggingCategory* log = m_config.logCallFailures ? &category() : nullptr;
    auto answer = co_await call(std::move(texts), std::move(taskHint));
    if (!answer) {
        co_return std::unexpected(answer.error().description);
    }
    std::optional<EmbeddingBatch> batch = EmbeddingBatch::parse(*answer, log);
    if (!batch) {
        co_return std::unexpected(malformedResponseDescription());
    }
    co_return std::move(*batch);
}

// m_indexing is left alone, as a run in flight removes its own mark in endIndexing(). Clearing
// m_scheduled does not lose the flags, which the coroutines share.
void EmbeddingIndexer::reset() {
    if (!m_cache.empty()) {
        m_cache.clear();
        if (m_cachedCount != 0) {
            m_cachedCount = 0;
            emit cachedCountChanged();
        }
    }
    setPendingCount(0);
    setLastError(std::nullopt);
    for (auto& [project, cancel] : m_scheduled) {
        cancel->cancelled = true;
    }
    m_scheduled.clear();
}

// The empty file is not cached and names no model, which turns off the space check in index() for
// a project's first run.
EmbeddingFile EmbeddingIndexer::loadFile(const QString& projectID) {
    if (const EmbeddingFile* cached = cachedFile(projectID)) {
        return *cached;
    }
    if (std::optional<EmbeddingFile> stored = m_storage.read(projectID)) {
        putInCache(projectID, *stored);
        return *stored;
    }
    return EmbeddingFile{projectID, QString(), 0, {}};
}

// Recounts every project, since a replaced entry may hold fewer vectors than before.
void EmbeddingIndexer::putInCache(const QString& projectID, EmbeddingFile file) {
    m_cache[projectID] = std::move(file);
    int count = 0;
    for (const auto& [project, cached] : m_cache) {
        count += int(cached.vectors.size());
    }
    if (count != m_cachedCount) {
        m_cachedCount = count;
        emit cachedCountChanged();
    }
}

void EmbeddingIndexer::endIndexing(const QString& projectID, qsizetype queued) {
    m_indexing.erase(projectID);
    // Clamped because reset() may have zeroed the count during the run: a queue of 10 ending after
    // that gives 0, not -10.
    setPendingCount(std::max(0, m_pendingCount - int(queued)));
}

// As in setLastError(), the value is stored before the signal and an unchanged value emits
// nothing.
void EmbeddingIndexer::setPendingCount(int count) {
    if (count != m_pendingCount) {
        m_pendingCount = count;
        emit pendingCountChanged();
    }
}

void EmbeddingIndexer::setLastError(std::optional<QString> error) {
    if (error != m_lastError) {
        m_lastError = std::move(error);
        emit lastErrorChanged();
    }
}

}  // namespace vivevod
