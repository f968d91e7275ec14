/*
 * Adapts dialogue lines to the generic embedding indexer and reads its vectors back by content.
 * Each line becomes a unit keyed by the hash of its text, and the same hash later finds its vector
 * in the project's cached file. On top of this the store memoizes one average vector per character
 * and set of lines; these averages must be dropped whenever the vectors beneath them change.
 */
#include "embeddings/DialogueEmbeddingsStore.h"

#include "embeddings/EmbeddingsLogging.h"
#include "text/ScreenplayText.h"

#include <QCryptographicHash>

namespace vivevod {

DialogueEmbeddingsStore::DialogueEmbeddingsStore(std::optional<QString> folder, QObject* parent)
    : EmbeddingIndexer(Config{batchSize, &lcDialogueEmbeddings, "lines", true, false},
                       std::move(folder), parent) {
    // The key of a centroid covers the texts but not their vectors, so a refreshed project could
    // otherwise go on answering with averages of its old vectors.
    connect(this, &EmbeddingIndexer::projectRefreshed, this,
            [this](const QString& projectID) { m_centroids.erase(projectID); });
}

DialogueEmbeddingsStore& DialogueEmbeddingsStore::shared() {
    // Allocated once and not deleted, so its destructor does not run during static teardown at
    // exit.
    static auto* store = new DialogueEmbeddingsStore(
        EmbeddingFileStorage::defaultFolder(QStringLiteral("dialogue-embeddings")));
    return *store;
}

// Hashes the trimmed text, so lines that differ only in what the trimming removes share one
// vector. Indexing and lookup must both use this function or cached vectors are not found.
QString DialogueEmbeddingsStore::contentHash(const QString& text) {
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    return QString::fromLatin1(
        QCryptographicHash::hash(trimmed.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::vector<EmbeddingIndexer::Unit> DialogueEmbeddingsStore::units(
    const std::vector<DialogueLine>& lines) {
    std::vector<Unit> result;
    result.reserve(lines.size());
    for (const DialogueLine& line : lines) {
        result.push_back({line.text, contentHash(line.text)});
    }
    return result;
}

void DialogueEmbeddingsStore::scheduleIndexing(const QString& projectID,
                                               const std::vector<DialogueLine>& lines,
                                               std::chrono::milliseconds delay) {
    EmbeddingIndexer::scheduleIndexing(projectID, units(lines), delay);
}

void DialogueEmbeddingsStore::scheduleIndexing(
    const QString& projectID, const std::vector<ScriptElement>& elements,
    const std::map<QString, CharacterInfo>& characterData, std::chrono::milliseconds delay) {
    scheduleIndexing(projectID, DialogueLine::extract(elements, characterData), delay);
}

// The parameters are taken by value because a coroutine may outlive the caller's arguments while
// it is suspended.
QCoro::Task<std::expected<EmbeddingFile, EmbeddingIndexer::RunFailure>>
DialogueEmbeddingsStore::vectors(std::vector<DialogueLine> lines, QString projectID) {
    co_return co_await EmbeddingIndexer::index(std::move(projectID), units(lines));
}

QCoro::Task<std::expected<void, QString>> DialogueEmbeddingsStore::embed(
    std::vector<DialogueLine> lines, QString projectID) {
    auto result = co_await vectors(std::move(lines), std::move(projectID));
    if (!result) {
        co_return std::unexpected(result.error().description);
    }
    co_return std::expected<void, QString>();
}

// No value means either that the project has no cached file or that this text has no vector in it.
std::optional<std::vector<double>> DialogueEmbeddingsStore::cachedVector(const DialogueLine& line,
                                                                         const QString& projectID) {
    const EmbeddingFile* file = cachedFile(projectID);
    if (file == nullptr) {
        return std::nullopt;
    }
    const auto found = file->vectors.find(contentHash(line.text));
    if (found == file->vectors.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::vector<double>> DialogueEmbeddingsStore::characterCentroid(
    const QString& projectID, const QString& character, const std::vector<DialogueLine>& lines) {
    // The key digests the hashes in script order, so editing, adding or reordering the character's
    // lines leads to a new average. A repeated line enters twice and also weighs twice.
    QCryptographicHash linesKey(QCryptographicHash::Sha256);
    std::vector<QString> hashes;
    for (const DialogueLine& line : lines) {
        if (line.character == character) {
            hashes.push_back(contentHash(line.text));
            linesKey.addData(hashes.back().toLatin1());
        }
    }
    const std::pair<QString, QString> key{character,
                                          QString::fromLatin1(linesKey.result().toHex())};
    if (const auto project = m_centroids.find(projectID); project != m_centroids.end()) {
        if (const auto found = project->second.find(key); found != project->second.end()) {
            return found->second;
        }
    }
    const EmbeddingFile* file = cachedFile(projectID);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::vector<double> sum;
    int count = 0;
    for (const QString& hash : hashes) {
        const auto found = file->vectors.find(hash);
        if (found == file->vectors.end() || found->second.empty()) {
            continue;
        }
        const std::vector<double>& vector = found->second;
        // The first non-empty vector fixes the dimension, and vectors of another length are left
        // out of both sum and count: [1, 0], [0, 1] and [1, 1, 1] give [0.5, 0.5].
        if (sum.empty()) {
            sum = vector;
            ++count;
        } else if (vector.size() == sum.size()) {
            for (std::size_t i = 0; i < sum.size(); ++i) {
                sum[i] += vector[i];
            }
            ++count;
        }
    }
    // Avoids dividing by zero. Nothing is memoized here, so a later call tries again once vectors
    // exist.
    if (count == 0) {
        return std::nullopt;
    }
    for (double& value : sum) {
        value /= count;
    }
    m_centroids[projectID][key] = sum;
    return sum;
}

void DialogueEmbeddingsStore::reset() {
    EmbeddingIndexer::reset();
    m_centroids.clear();
}

}  // namespace vivevod
