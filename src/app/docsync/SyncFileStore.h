#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace vivevod {

// The one error of the library store and of whoever replaces a project file for document sync.
struct SyncFileStoreError {
    enum class Kind { libraryUnavailable, pathOccupied, writeFailed, notPresent, noAvailableName };
    Kind kind = Kind::writeFailed;
    QString path;        // the folder (libraryUnavailable) or the file; empty for noAvailableName
    QString underlying;  // libraryUnavailable, writeFailed
    QString base;        // noAvailableName

    static SyncFileStoreError libraryUnavailable(QString directory, QString underlying);
    static SyncFileStoreError pathOccupied(QString path);
    static SyncFileStoreError writeFailed(QString path, QString underlying);
    static SyncFileStoreError notPresent(QString path);
    static SyncFileStoreError noAvailableName(QString base);

    QString description() const;
    friend bool operator==(const SyncFileStoreError&, const SyncFileStoreError&) = default;
};

// The library folder ("Vivevod" in the writer's Documents folder) into which documents from the
// writer's other machines and homeless conflict copies are written, and the staging folder
// ".vivevod-tmp" inside it through which every new file passes, so that no reader ever sees a
// half-written file.
//
// A new file is created only where nothing is: the staged file is hard-linked to the
// destination (link(2) fails when the destination exists), or, on a file system without hard
// links, renamed there with RENAME_NOREPLACE, or, failing that too, created with O_EXCL. Two
// writers racing for one name therefore never overwrite each other; writeUnique() moves on to
// the next name. Staged files are removed on success and on failure alike; leftovers of a killed
// process stay in the staging folder.
//
// A plain value without shared state; any thread; every operation blocks for its file work.
class SyncFileStore {
  public:
    // The library under `documentsDirectory` (the user's Documents folder when absent).
    explicit SyncFileStore(const std::optional<QString>& documentsDirectory = std::nullopt);
    // A store whose library folder is `directory` itself (a conflict copy's own folder).
    static SyncFileStore inDirectory(const QString& directory);

    const QString& libraryDirectory() const { return m_libraryDirectory; }
    QString stagingDirectory() const;

    std::expected<void, SyncFileStoreError> ensureLibraryDirectory() const;
    // A new staged file holding `bytes`; `destination` only names the file in an error.
    std::expected<QString, SyncFileStoreError> stage(const QByteArray& bytes,
                                                     const QString& destination) const;
    // Removes a staged file; anything outside the staging folder, or not ending in ".tmp", is
    // left alone. Never fails.
    void discardStaged(const QString& staged) const;
    // A new file at `path` holding `bytes`; pathOccupied when anything is there already.
    std::expected<void, SyncFileStoreError> writeNew(const QByteArray& bytes,
                                                     const QString& path) const;
    // A new project file in the library folder under the first free name derived from `title`;
    // its path.
    std::expected<QString, SyncFileStoreError> writeUnique(
        const QByteArray& bytes, const std::optional<QString>& preferredName) const;

    // The base name writeUnique() starts from: no path separators, control characters or
    // format characters (bidirectional overrides, zero-width spaces; the joiners that letters and
    // emoji need stay), no leading dots, no trailing dots or blanks, at most 180 bytes as a file
    // system takes it (SyncFileNaming::nameByteLength), no ".fol", and never a reserved device
    // name.
    static QString safeBaseName(const std::optional<QString>& title);

    static constexpr int maxBaseNameBytes = 180;

  private:
    QString m_libraryDirectory;
};

// Text helpers shared by the library store and the conflict copy writer. "Characters" are
// user-perceived characters (grapheme clusters); "bytes" are the bytes a name takes in a file
// system: its UTF-8 bytes as written, or those of its canonical decomposition when more.
namespace SyncFileNaming {
int nameByteLength(const QString& text);
QString droppingLastCharacter(const QString& text);
// Removes the last character while the text is longer than `maxBytes`.
QString fittedToBytes(QString text, int maxBytes);
QString trimmingTrailingDotsAndBlanks(QString text);
}  // namespace SyncFileNaming

}  // namespace vivevod
