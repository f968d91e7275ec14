/*
 * Reads project files within a size bound, decodes them, and finds or rewrites the ones that
 * document sync works on. Bytes come in through readFile, which reports why a read failed;
 * readWhole drops that reason, and readProjectFile and locateBound decode what it returns.
 * Rewriting goes through ProjectFileWriter instead, so the change is computed from the bytes the
 * writer hands over, not from an earlier read.
 */
#include "SyncDocumentFiles.h"

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "documents/ProjectFileWriter.h"
#include "documents/RegularFileReader.h"

#include <QFile>
#include <QFileInfo>

namespace vivevod::SyncDocumentFiles {

OpenDocumentInspecting openDocuments() {
    return [](const QString& path) { return OpenDocumentRegistry::shared().entry(path); };
}

std::expected<QByteArray, QString> readFile(const QString& path,
                                            const std::shared_ptr<const HeldFolder>& through) {
    // With a held folder only the last component of the path is used, so the folders named in the
    // path play no part in the lookup.
    auto bytes =
        through ? RegularFileReader::readIn(*through, QFile::encodeName(QFileInfo(path).fileName()),
                                            maxProjectFileBytes)
                : RegularFileReader::read(path, maxProjectFileBytes);
    if (!bytes) {
        if (bytes.error().kind == RegularFileReader::Error::Kind::tooLarge) {
            return std::unexpected(QStringLiteral("larger than a project file can be"));
        }
        return std::unexpected(bytes.error().description);
    }
    return std::move(*bytes);
}

std::optional<QByteArray> readWhole(const QString& path,
                                    const std::shared_ptr<const HeldFolder>& through) {
    auto bytes = readFile(path, through);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<FolFile> readProjectFile(const QString& path) {
    const auto bytes = readWhole(path);
    if (!bytes) {
        return std::nullopt;
    }
    auto file = FolFile::decode(*bytes);
    if (!file) {
        return std::nullopt;
    }
    return std::move(*file);
}

std::optional<QString> titlePageTitle(const FolFile& file) {
    const auto& title = file.current.script.metadata.title;
    if (!title) {
        return std::nullopt;
    }
    const QString trimmed = title->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

void setTitlePageTitle(FolFile& file, const QString& title) {
    file.current.script.metadata.title = title;
}

std::expected<bool, SyncFileStoreError> rewriteExisting(
    const QString& path,
    const std::function<std::optional<QByteArray>(const QByteArray&)>& change) {
    // Checked before the writer runs so that a missing file, or a link whose target is gone, is
    // reported as notPresent and not as a failed write.
    if (!QFileInfo::exists(path)) {
        return std::unexpected(SyncFileStoreError::notPresent(path));
    }
    const auto rewritten = ProjectFileWriter::rewrite(path, change);
    if (!rewritten) {
        return std::unexpected(
            SyncFileStoreError::writeFailed(path, rewritten.error().description));
    }
    return *rewritten == ProjectFileWriter::RewriteResult::written;
}

bool sameFile(const std::optional<QString>& a, const std::optional<QString>& b) {
    // Two absent paths count as the same; an absent one never matches a present one.
    if (!a || !b) {
        return !a && !b;
    }
    return OpenDocumentRegistry::normalizedPath(*a) == OpenDocumentRegistry::normalizedPath(*b);
}

std::optional<BoundFile> locateBound(DocumentIdentityRegistry& registry, const QString& docId,
                                     const QStringList& keys) {
    for (const QString& key : keys) {
        const auto url = registry.url(key);
        if (!url) {
            continue;
        }
        // The registry's record is only a hint: the file there may have been moved, replaced or
        // bound elsewhere. Its own metadata must name docId, otherwise the next key is tried.
        const auto bytes = readWhole(*url);
        if (!bytes) {
            continue;
        }
        auto file = FolFile::decode(*bytes);
        if (!file || !file->metadata.sync || file->metadata.sync->docId != docId) {
            continue;
        }
        return BoundFile{key, *url, *bytes, std::move(*file)};
    }
    return std::nullopt;
}

}  // namespace vivevod::SyncDocumentFiles
