#pragma once

#include "assistant/EmbeddingStores.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace vivevod {

// The embeddings files of one store: one JSON file per project in the store's folder,
// {"projectId", "model", "dim", "vectors"} with the vectors under their content hashes, written
// compact. Reading needs all four keys with their types and ignores any other key.
//
// The file's name derives from the project id but never lets the id form a path: an id of
// 1 to 100 ASCII letters, digits, "-" and "_" (not starting with "sha256-") is the name as it
// stands, followed by ".json"; any other id is named "sha256-" + its hash in hexadecimal.
//
// Without a folder (no data location) nothing is read or written. Writes run one after another
// on a thread of their own (QSaveFile: temporary file, then rename); a failure is logged and has
// no other effect. The folder is created when a path is asked for.
//
// Reads on the calling thread; save() may be called from the main thread only.
class EmbeddingFileStorage {
  public:
    EmbeddingFileStorage(std::optional<QString> folder, const QLoggingCategory& (*category)());
    ~EmbeddingFileStorage();

    // GenericDataLocation/"Vivevod Editor"/`name`; none when the location is unknown.
    static std::optional<QString> defaultFolder(const QString& name);
    static QString fileName(const QString& projectId);

    const std::optional<QString>& folder() const { return m_folder; }
    // The project's file path, creating the folder; none without a folder.
    std::optional<QString> fileURL(const QString& projectId) const;
    // The project's file when it exists and decodes.
    std::optional<EmbeddingFile> read(const QString& projectId) const;
    // Writes `file` as the project's file in the background.
    void save(const QString& projectId, const EmbeddingFile& file);
    // Blocks until every queued write has finished (tests, shutdown).
    void waitForWrites();

    static std::optional<QByteArray> encode(const EmbeddingFile& file);
    static std::optional<EmbeddingFile> decode(const QByteArray& bytes);

  private:
    std::optional<QString> m_folder;
    const QLoggingCategory& (*m_category)();
    QThreadPool m_writer;
};

}  // namespace vivevod
