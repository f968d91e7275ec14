#include "SyncDocumentFiles.h"

#include "documents/AtomicFileWriter.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace vivevod::SyncDocumentFiles {

namespace {
std::mutex g_replacerMutex;
ProjectFileReplacing g_replacer;
}  // namespace

OpenDocumentInspecting openDocuments() {
    return [](const QString& path) { return OpenDocumentRegistry::shared().entry(path); };
}

ProjectFileReplacing replacer() {
    std::lock_guard lock(g_replacerMutex);
    if (g_replacer) {
        return g_replacer;
    }
    return [](const QString& path, const QByteArray& bytes) -> std::expected<void, QString> {
        auto written = AtomicFileWriter::write(path, bytes);
        if (!written) {
            return std::unexpected(written.error().description);
        }
        return {};
    };
}

void setReplacer(ProjectFileReplacing replacing) {
    std::lock_guard lock(g_replacerMutex);
    g_replacer = std::move(replacing);
}

std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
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

std::expected<void, SyncFileStoreError> replaceExisting(const QString& path,
                                                        const QByteArray& bytes) {
    if (!QFileInfo::exists(path)) {
        return std::unexpected(SyncFileStoreError::notPresent(path));
    }
    auto replaced = replacer()(path, bytes);
    if (!replaced) {
        return std::unexpected(SyncFileStoreError::writeFailed(path, replaced.error()));
    }
    return {};
}

bool sameFile(const std::optional<QString>& a, const std::optional<QString>& b) {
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
        auto file = readProjectFile(*url);
        if (!file || !file->metadata.sync || file->metadata.sync->docId != docId) {
            continue;
        }
        return BoundFile{key, *url, std::move(*file)};
    }
    return std::nullopt;
}

}  // namespace vivevod::SyncDocumentFiles
