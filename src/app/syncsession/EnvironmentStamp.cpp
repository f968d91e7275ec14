#include "EnvironmentStamp.h"

#include "SessionLogging.h"

#include "documents/ProjectFileWriter.h"

#include <QFileInfo>

namespace vivevod {

namespace {

// A file the writer protected: no write permission for this process, or its owner's write bit
// cleared (which the process may ignore when it runs with the rights to).
bool isProtected(const QString& path) {
    const QFileInfo info(path);
    return !info.isWritable() || !info.permissions().testFlag(QFileDevice::WriteOwner);
}

}  // namespace

FolFile stampLegacyDevBinding(FolFile file, const QString& path, bool isProductionBackend) {
    if (isProductionBackend) {
        return file;
    }
    const auto& binding = file.metadata.sync;
    if (!binding || binding->docId.isEmpty() || binding->environment) {
        return file;
    }
    FolFile stamped = std::move(file);
    stamped.metadata.sync->environment = SyncEnvironment::dev;

    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo::exists(path)) {
        return stamped;
    }
    if (isProtected(path)) {
        // Replacing it through a temporary file would write over a file the writer protected.
        qCCritical(lcSyncEnvStamp,
                   "could not persist dev env stamp for %s (the file is read-only); the next save "
                   "will carry it",
                   qUtf8Printable(name));
        return stamped;
    }
    // Read and written within the file's turn, so that a save or a binding rewrite of the same
    // file (a commit marker) never lands between the read and the write and is lost.
    bool encodingFailed = false;
    const auto rewritten = ProjectFileWriter::rewrite(
        path, [&encodingFailed](const QByteArray& current) -> std::optional<QByteArray> {
            auto stored = FolFile::decode(current);
            if (!stored || !stored->metadata.sync || stored->metadata.sync->environment) {
                return std::nullopt;
            }
            stored->metadata.sync->environment = SyncEnvironment::dev;
            auto encoded = stored->encode();
            if (!encoded) {
                encodingFailed = true;
                return std::nullopt;
            }
            return *encoded;
        });
    QString failure;
    if (encodingFailed) {
        failure = QStringLiteral("the file could not be encoded");
    } else if (!rewritten) {
        if (rewritten.error().kind == ProjectFileWriter::RewriteError::Kind::unreadable) {
            return stamped;
        }
        failure = rewritten.error().description;
    } else if (*rewritten == ProjectFileWriter::RewriteResult::unchanged) {
        return stamped;
    }
    if (failure.isEmpty()) {
        qCInfo(lcSyncEnvStamp, "stamped legacy dev binding at %s", qUtf8Printable(name));
    } else {
        qCCritical(lcSyncEnvStamp,
                   "could not persist dev env stamp for %s (%s); the next save will carry it",
                   qUtf8Printable(name), qUtf8Printable(failure));
    }
    return stamped;
}

}  // namespace vivevod
