#pragma once

#include "account/EmbeddingIndex.h"
#include "assistant/DialogueLine.h"
#include "assistant/EmbeddingStores.h"
#include "embeddings/EmbeddingIndexer.h"

namespace vivevod {

// The scene embeddings of every project: one vector per scene text, kept under the scene's
// content hash (SceneDigest::contentHash), 32 scenes per request, in the folder "embeddings".
// It serves the similar-scene search (index(), embedQuery() with the hint "query"), the sign-in
// observers (scheduleIndexing() of a document's elements, reset()) and the status pill.
//
// Main thread.
class SceneEmbeddingsStore final : public EmbeddingIndexer,
                                   public SceneEmbeddingSearch,
                                   public EmbeddingIndex {
    Q_OBJECT
  public:
    static constexpr int batchSize = 32;

    explicit SceneEmbeddingsStore(std::optional<QString> folder, QObject* parent = nullptr);
    // The process-wide store, its files under the data location.
    static SceneEmbeddingsStore& shared();

    static std::vector<EmbeddingIndexer::Unit> units(const std::vector<SceneDigest>& scenes);
    void scheduleIndexing(const QString& projectID, const std::vector<SceneDigest>& scenes,
                          std::chrono::milliseconds delay);

    // SceneEmbeddingSearch
    QCoro::Task<std::expected<EmbeddingFile, QString>> index(
        QString projectID, std::vector<SceneDigest> scenes) override;
    QCoro::Task<std::expected<std::vector<double>, QString>> embedQuery(QString text) override;
    static QString emptyQueryDescription();

    // EmbeddingIndex
    void scheduleIndexing(const QString& projectID, const std::vector<ScriptElement>& elements,
                          const std::map<QString, CharacterInfo>& characterData,
                          std::chrono::milliseconds delay) override;
    void reset() override { EmbeddingIndexer::reset(); }
};

}  // namespace vivevod
