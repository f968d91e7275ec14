#pragma once

#include "account/EmbeddingIndex.h"
#include "assistant/DialogueLine.h"
#include "assistant/EmbeddingStores.h"
#include "embeddings/EmbeddingIndexer.h"

namespace vivevod {

// The dialogue embeddings of every project: one vector per distinct line text, kept under the
// text's content hash (contentHash()), 64 lines per request, in the folder
// "dialogue-embeddings", with the speakers' centroids (the mean of their lines' vectors). It
// serves the voice tools (embed(), characterCentroid(), cachedVector()), the voice-drift store
// (the two lookups, which never load, send or wait), the sign-in observers and the status pill.
// A run with nothing to send still puts the project's file into memory.
//
// Centroids are remembered per project under the speaker and the very lines they were computed
// from (the content hashes of the speaker's lines, in order), until the project's next run ends
// or reset(); another list of lines computes its own.
//
// Main thread; contentHash() on any thread.
class DialogueEmbeddingsStore final : public EmbeddingIndexer,
                                      public DialogueEmbeddingCache,
                                      public EmbeddingIndex {
    Q_OBJECT
  public:
    static constexpr int batchSize = 64;

    explicit DialogueEmbeddingsStore(std::optional<QString> folder, QObject* parent = nullptr);
    static DialogueEmbeddingsStore& shared();

    // Lowercase hexadecimal SHA-256 of the UTF-8 text trimmed of white space and newlines.
    static QString contentHash(const QString& text);
    static std::vector<EmbeddingIndexer::Unit> units(const std::vector<DialogueLine>& lines);

    void scheduleIndexing(const QString& projectID, const std::vector<DialogueLine>& lines,
                          std::chrono::milliseconds delay);
    QCoro::Task<std::expected<EmbeddingFile, RunFailure>> vectors(std::vector<DialogueLine> lines,
                                                                  QString projectID);

    // DialogueEmbeddingCache
    QCoro::Task<std::expected<void, QString>> embed(std::vector<DialogueLine> lines,
                                                    QString projectID) override;
    std::optional<std::vector<double>> characterCentroid(
        const QString& projectID, const QString& character,
        const std::vector<DialogueLine>& lines) override;
    std::optional<std::vector<double>> cachedVector(const DialogueLine& line,
                                                    const QString& projectID) override;

    // EmbeddingIndex
    void scheduleIndexing(const QString& projectID, const std::vector<ScriptElement>& elements,
                          const std::map<QString, CharacterInfo>& characterData,
                          std::chrono::milliseconds delay) override;
    void reset() override;

  private:
    // project -> (speaker, lines key) -> centroid
    std::map<QString, std::map<std::pair<QString, QString>, std::vector<double>>> m_centroids;
};

}  // namespace vivevod
