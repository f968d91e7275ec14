#pragma once

#include "assistant/DialogueLine.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

// What the assistant's tools need of the scene and dialogue embedding stores (the embeddings
// area provides them, with their caches and the service's embeddings endpoint). Unconnected
// (EmbeddingStores::scenes() and dialogue() are null), semantic search reports embeddings as
// unavailable and the off-voice tool works from style alone. Main thread.

// Embedding vectors of one project, keyed by a scene's content hash or a line's text.
struct EmbeddingFile {
    QString projectId;
    QString model;
    int dim = 0;
    std::map<QString, std::vector<double>> vectors;
};

class SceneEmbeddingSearch {
  public:
    virtual ~SceneEmbeddingSearch() = default;
    // Makes sure the project's file holds a vector for every given scene, embedding the
    // missing ones; the file, or the failure's description.
    virtual QCoro::Task<std::expected<EmbeddingFile, QString>> index(
        QString projectID, std::vector<SceneDigest> scenes) = 0;
    // The vector of one query text (nothing cached), or the failure's description.
    virtual QCoro::Task<std::expected<std::vector<double>, QString>> embedQuery(QString text) = 0;
};

class DialogueEmbeddingCache {
  public:
    virtual ~DialogueEmbeddingCache() = default;
    // Embeds and caches the lines whose text has no vector yet; the failure's description.
    virtual QCoro::Task<std::expected<void, QString>> embed(std::vector<DialogueLine> lines,
                                                            QString projectID) = 0;
    // The mean of the cached vectors of the character's lines among `lines`; none when none is
    // cached.
    virtual std::optional<std::vector<double>> characterCentroid(
        const QString& projectID, const QString& character,
        const std::vector<DialogueLine>& lines) = 0;
    // The cached vector of one line's text; none when absent. Sends nothing.
    virtual std::optional<std::vector<double>> cachedVector(const DialogueLine& line,
                                                            const QString& projectID) = 0;
};

// The process-wide stores, as the embeddings area installs them.
struct EmbeddingStores {
    EmbeddingStores() = delete;
    static SceneEmbeddingSearch* scenes();
    static DialogueEmbeddingCache* dialogue();
    static void install(SceneEmbeddingSearch* scenes, DialogueEmbeddingCache* dialogue);
};

}  // namespace vivevod
