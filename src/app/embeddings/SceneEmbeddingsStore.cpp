/*
 * Adapts scenes to the general indexer, which does the scheduling, requests and storage.
 * Scheduling and index() both reduce each scene to its text and content hash through units(),
 * while embedQuery() bypasses the index and sends its text straight to callEmbed(). Failures reach
 * the search callers as plain descriptions.
 */
#include "embeddings/SceneEmbeddingsStore.h"

#include "embeddings/EmbeddingsLogging.h"

namespace vivevod {

SceneEmbeddingsStore::SceneEmbeddingsStore(std::optional<QString> folder, QObject* parent)
    : EmbeddingIndexer(Config{batchSize, &lcSceneEmbeddings, "scenes", false, true},
                       std::move(folder), parent) {}

SceneEmbeddingsStore& SceneEmbeddingsStore::shared() {
    static auto* store =
        new SceneEmbeddingsStore(EmbeddingFileStorage::defaultFolder(QStringLiteral("embeddings")));
    return *store;
}

std::vector<EmbeddingIndexer::Unit> SceneEmbeddingsStore::units(
    const std::vector<SceneDigest>& scenes) {
    std::vector<Unit> result;
    result.reserve(scenes.size());
    for (const SceneDigest& scene : scenes) {
        result.push_back({scene.text, scene.contentHash});
    }
    return result;
}

void SceneEmbeddingsStore::scheduleIndexing(const QString& projectID,
                                            const std::vector<SceneDigest>& scenes,
                                            std::chrono::milliseconds delay) {
    // The qualified name is needed because the overloads in this class hide the one in the base
    // class.
    EmbeddingIndexer::scheduleIndexing(projectID, units(scenes), delay);
}

// The character data is part of the interface but plays no role in scene digests.
void SceneEmbeddingsStore::scheduleIndexing(const QString& projectID,
                                            const std::vector<ScriptElement>& elements,
                                            const std::map<QString, CharacterInfo>&,
                                            std::chrono::milliseconds delay) {
    scheduleIndexing(projectID, SceneDigest::digests(elements), delay);
}

// The parameters are taken by value so that they live in the coroutine frame across the
// suspension.
QCoro::Task<std::expected<EmbeddingFile, QString>> SceneEmbeddingsStore::index(
    QString projectID, std::vector<SceneDigest> scenes) {
    auto result = co_await EmbeddingIndexer::index(std::move(projectID), units(scenes));
    if (!result) {
        co_return std::unexpected(result.error().description);
    }
    co_return std::move(*result);
}

QString SceneEmbeddingsStore::emptyQueryDescription() {
    return QStringLiteral("The embeddings service returned no vector for the query.");
}

QCoro::Task<std::expected<std::vector<double>, QString>> SceneEmbeddingsStore::embedQuery(
    QString text) {
    std::vector<QString> texts;
    texts.push_back(std::move(text));
    auto batch = co_await callEmbed(std::move(texts), QStringLiteral("query"));
    if (!batch) {
        co_return std::unexpected(batch.error());
    }
    // An answer can succeed and still hold no vectors; front() on an empty list would be
    // undefined, so this becomes an error first.
    if (batch->vectors.empty()) {
        co_return std::unexpected(emptyQueryDescription());
    }
    // Only one text was sent, so further vectors would be ignored.
    std::vector<double> first = std::move(batch->vectors.front());
    co_return first;
}

}  // namespace vivevod
