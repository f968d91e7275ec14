#pragma once

#include "SyncFileStore.h"

#include "documents/OpenDocumentHandle.h"
#include "json/JsonDocument.h"
#include "project/FolFile.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class DocumentIdentityRegistry;
class HeldFolder;

// The windows showing a file, as sync asks for them: none when no window shows it.
using OpenDocumentInspecting =
    std::function<std::optional<OpenDocumentHandle>(const QString& path)>;

// What document sync reads and writes of project files: shared by the appliers of remote
// changes.
namespace SyncDocumentFiles {

// The shared open-document registry.
OpenDocumentInspecting openDocuments();

// The most bytes a project file holds: more would not read as one (the JSON reader's bound).
inline constexpr qint64 maxProjectFileBytes = json::Limits{}.maxBytes;

// The bytes of the project file at `path`, or why they were not read: only a regular file (a
// link to one too) within maxProjectFileBytes is read, and a FIFO or a device is refused before
// anything could wait on it. With `through`, the file of that name in the folder held there
// (a listed file, as it was judged), a link at the name refused.
std::expected<QByteArray, QString> readFile(const QString& path,
                                            const std::shared_ptr<const HeldFolder>& through = {});
std::optional<QByteArray> readWhole(const QString& path,
                                    const std::shared_ptr<const HeldFolder>& through = {});
// The file at `path` read and decoded; none when either fails.
std::optional<FolFile> readProjectFile(const QString& path);
// The title-page title, trimmed; none when empty.
std::optional<QString> titlePageTitle(const FolFile& file);
void setTitlePageTitle(FolFile& file, const QString& title);

// Rewrites the existing file at `path` through the per-path project file writer, within the
// path's turn, so that a save cannot land between the read and the write and be lost: `change`
// gets the file's current bytes and answers the new ones, or none to leave the file alone (the
// result is then false). notPresent when the file is gone, writeFailed when it cannot be read or
// written (the file is then unchanged).
std::expected<bool, SyncFileStoreError> rewriteExisting(
    const QString& path, const std::function<std::optional<QByteArray>(const QByteArray&)>& change);

// Whether two paths name the same file after resolving symbolic links and standardizing.
bool sameFile(const std::optional<QString>& a, const std::optional<QString>& b);

// The first of `keys` whose recorded file (bookmark, then last path) exists, decodes and is
// bound to `docId`, with that file.
struct BoundFile {
    QString key;
    QString url;
    QByteArray bytes;
    FolFile file;
};
std::optional<BoundFile> locateBound(DocumentIdentityRegistry& registry, const QString& docId,
                                     const QStringList& keys);

}  // namespace SyncDocumentFiles

}  // namespace vivevod
