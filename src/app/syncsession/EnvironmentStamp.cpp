#include "EnvironmentStamp.h"

#include "SessionLogging.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vivevod {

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

    QFile reader(path);
    if (!reader.open(QIODevice::ReadOnly)) {
        return stamped;
    }
    const QByteArray bytes = reader.readAll();
    reader.close();
    auto stored = FolFile::decode(bytes);
    if (!stored || !stored->metadata.sync || stored->metadata.sync->environment) {
        return stamped;
    }
    stored->metadata.sync->environment = SyncEnvironment::dev;
    const QString name = QFileInfo(path).fileName();
    const auto encoded = stored->encode();
    QString failure;
    if (!encoded) {
        failure = QStringLiteral("the file could not be encoded");
    } else if (!QFileInfo(path).isWritable()) {
        // Replacing it through a temporary file would write over a file the writer protected.
        failure = QStringLiteral("the file is read-only");
    } else {
        QSaveFile writer(path);
        if (!writer.open(QIODevice::WriteOnly) || writer.write(*encoded) != encoded->size() ||
            !writer.commit()) {
            failure = writer.errorString();
        }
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
