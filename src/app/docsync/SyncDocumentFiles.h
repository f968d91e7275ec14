#pragma once

#include "SyncFileStore.h"

#include "documents/OpenDocumentHandle.h"
#include "project/FolFile.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace vivevod {

class DocumentIdentityRegistry;

// The windows showing a file, as sync asks for them: none when no window shows it.
using OpenDocumentInspecting =
    std::function<std::optional<OpenDocumentHandle>(const QString& path)>;
// Replaces an existing project file with new bytes, atomically; the failure's text.
using ProjectFileReplacing =
    std::function<std::expected<void, QString>(const QString& path, const QByteArray& bytes)>;

// What document sync reads and writes of project files: shared by the appliers of remote
// changes.
namespace SyncDocumentFiles {

// The shared open-document registry.
OpenDocumentInspecting openDocuments();
// The writer that every rewrite of an existing project file goes through.
ProjectFileReplacing replacer();
void setReplacer(ProjectFileReplacing replacer);

std::optional<QByteArray> readWhole(const QString& path);
// The file at `path` read and decoded; none when either fails.
std::optional<FolFile> readProjectFile(const QString& path);
// The title-page title, trimmed; none when empty.
std::optional<QString> titlePageTitle(const FolFile& file);
void setTitlePageTitle(FolFile& file, const QString& title);

// Puts `bytes` in place of the existing file at `path`: notPresent when the file is gone,
// writeFailed with the writer's text when the replacement fails (the file is then unchanged).
std::expected<void, SyncFileStoreError> replaceExisting(const QString& path,
                                                        const QByteArray& bytes);

// Whether two paths name the same file after resolving symbolic links and standardizing.
bool sameFile(const std::optional<QString>& a, const std::optional<QString>& b);

// The first of `keys` whose recorded file (bookmark, then last path) exists, decodes and is
// bound to `docId`, with that file.
struct BoundFile {
    QString key;
    QString url;
    FolFile file;
};
std::optional<BoundFile> locateBound(DocumentIdentityRegistry& registry, const QString& docId,
                                     const QStringList& keys);

}  // namespace SyncDocumentFiles

}  // namespace vivevod
