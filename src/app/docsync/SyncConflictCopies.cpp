/*
 * Turns the plaintext of a colliding version into a project file of its own and reports how that
 * went. SyncConflictCopyResolver is the entry: handle passes a lost race on to resolve, which
 * settles where the original is, calls the writer through its write function, then logs and
 * reports. SyncConflictCopyWriter decodes and relabels the payload, chooses the original's folder
 * or the library, tries names until one is free there, and registers the result. Failures travel
 * as ConflictCopyWriteError, whose description becomes the reason in the report.
 */
#include "SyncConflictCopies.h"

#include "DocSyncLogging.h"
#include "SyncDocumentFiles.h"
#include "SyncNotices.h"

#include "ConflictCopyNaming.h"
#include "SyncTelemetry.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <unistd.h>

namespace vivevod {

namespace {

QString freshUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Creating a file in a directory takes both write and search permission on it, hence the two
// flags. The answer can go stale, so the writer asks again after a failed write.
bool isWritableDirectory(const QString& directory) {
    return ::access(QFile::encodeName(directory).constData(), W_OK | X_OK) == 0;
}

ConflictCopyWriteError copyError(ConflictCopyWriteError::Kind kind, QString directory,
                                 QString underlying, QString base = {}) {
    return ConflictCopyWriteError{kind, std::move(directory), std::move(underlying),
                                  std::move(base)};
}

}  // namespace

QString ConflictCopyWriteError::description() const {
    switch (kind) {
        case Kind::directoryNotWritable:
        case Kind::writeFailed:
            return QStringLiteral("Couldn't write a conflict copy into ") + directory +
                   QStringLiteral(": ") + underlying;
        case Kind::noAvailableName:
            return QStringLiteral("Couldn't find an unused name for '") + base +
                   QStringLiteral("' in ") + directory;
    }
    return {};
}

// Returns the copy with its final path and registry key, or an error. originalURL may name a file
// that does not exist; the folder is then looked up by the payload's project id. registry must not
// be null, since each successful write is recorded in it.
std::expected<WrittenConflictCopy, ConflictCopyWriteError> SyncConflictCopyWriter::write(
    const sync::ConflictCopyPlan& plan, const QByteArray& plaintext,
    const QString& originalURL) const {
    using Kind = ConflictCopyWriteError::Kind;
    // The bytes: a readable payload becomes its own document (new project id, no binding, the
    // conflict title); anything else is kept byte for byte.
    auto decoded = FolFile::decode(plaintext);
    QByteArray bytes = plaintext;
    std::optional<QString> projectId;
    if (decoded) {
        // An empty makeProjectId means a random UUID. The copy needs an id of its own because the
        // registry files it under that id, where the original's would clash.
        projectId = makeProjectId ? makeProjectId() : freshUuid();
        FolFile copy = *decoded;
        copy.metadata.projectId = *projectId;
        // With the binding left in, the copy would claim the original's sync document.
        copy.metadata.sync.reset();
        SyncDocumentFiles::setTitlePageTitle(copy, plan.conflictTitle);
        if (auto encoded = copy.encode()) {
            bytes = *encoded;
        }
    }

    // The original's folder: where the file is, else where the registry knows the payload's
    // own project id.
    std::optional<QString> folder;
    if (QFileInfo::exists(originalURL)) {
        folder = QFileInfo(originalURL).absolutePath();
    } else if (decoded) {
        if (const auto known = registry->url(decoded->metadata.projectId)) {
            folder = QFileInfo(*known).absolutePath();
        }
    }

    QString url;
    WrittenConflictCopy::Placement placement = WrittenConflictCopy::Placement::library;
    if (folder && isWritableDirectory(*folder)) {
        const SyncFileStore store = SyncFileStore::inDirectory(*folder);
        const QString base = sync::ConflictCopyNaming::strippingConflictSuffix(
            sync::ConflictCopyNaming::splitExtension(plan.conflictFilename).first);
        // The plan's name, then the same name numbered between its stem and its suffix: each
        // number stays whole, however long the name, so each candidate is a name of its own.
        QStringList candidates{plan.conflictFilename};
        // One plain name, 998 numbered ones (2 to 999) and 8 with random marks make 1007
        // candidates. The random ones come last, for a folder where the numbers are used up.
        for (int n = 2; n <= 999; ++n) {
            candidates << sync::ConflictCopyNaming::markedFilename(plan.conflictFilename,
                                                                   QString::number(n));
        }
        for (int i = 0; i < 8; ++i) {
            candidates << sync::ConflictCopyNaming::markedFilename(plan.conflictFilename,
                                                                   freshUuid().left(8));
        }
        const QDir directory(*folder);
        for (const QString& name : candidates) {
            const QString candidate = directory.filePath(name);
            // writeNew itself tells whether the name is taken, so there is no separate existence
            // check that another process could overtake. Only pathOccupied moves on to the next
            // name.
            const auto written = store.writeNew(bytes, candidate);
            if (written) {
                url = candidate;
                break;
            }
            if (written.error().kind == SyncFileStoreError::Kind::pathOccupied) {
                continue;
            }
            // The folder may have lost its permissions since the first check; asking again
            // separates that case from other write failures.
            if (written.error().kind == SyncFileStoreError::Kind::writeFailed &&
                !isWritableDirectory(*folder)) {
                return std::unexpected(
                    copyError(Kind::directoryNotWritable, *folder, written.error().underlying));
            }
            return std::unexpected(
                copyError(Kind::writeFailed, *folder, written.error().description()));
        }
        if (url.isEmpty()) {
            return std::unexpected(copyError(Kind::noAvailableName, *folder, {}, base));
        }
        placement = WrittenConflictCopy::Placement::besideOriginal;
    } else {
        // No folder, or one this process cannot write: the library folder keeps the copy.
        const auto written = libraryStore.writeUnique(bytes, plan.conflictTitle);
        if (!written) {
            const SyncFileStoreError& error = written.error();
            // libraryUnavailable is reported as directoryNotWritable, and a kind not listed here
            // becomes writeFailed with the store's own description.
            switch (error.kind) {
                case SyncFileStoreError::Kind::libraryUnavailable:
                    return std::unexpected(
                        copyError(Kind::directoryNotWritable, error.path, error.underlying));
                case SyncFileStoreError::Kind::noAvailableName:
                    return std::unexpected(copyError(
                        Kind::noAvailableName, libraryStore.libraryDirectory(), {}, error.base));
                default:
                    return std::unexpected(copyError(
                        Kind::writeFailed, libraryStore.libraryDirectory(), error.description()));
            }
        }
        url = *written;
        if (folder) {
            qCWarning(lcSyncConflictCopy,
                      "the folder of the original is not writable; the conflict copy went to "
                      "the library folder");
        }
    }

    // Known by its path with every link on it resolved: what the settle journal lists, and the
    // path its next launch finds again without following a link.
    url = OpenDocumentRegistry::normalizedPath(url);
    // An undecodable payload has no project id, so its key is made of the source document id and a
    // fresh UUID. The UUID keeps two unreadable copies of the same document from sharing a key.
    const QString registryKey = projectId ? *projectId
                                          : QStringLiteral("conflictcopy:") + plan.sourceDocId +
                                                QLatin1Char(':') + freshUuid();
    registry->resolve(registryKey, url);
    WrittenConflictCopy copy;
    copy.url = url;
    copy.placement = placement;
    copy.directory =
        placement == WrittenConflictCopy::Placement::besideOriginal ? *folder : QString();
    copy.sourceDocId = plan.sourceDocId;
    copy.forkedAtSeq = plan.forkedAtSeq;
    copy.projectId = projectId;
    copy.registryKey = registryKey;
    copy.decodeFailed = !decoded.has_value();
    return copy;
}

// The writer is built anew for each call with an empty makeProjectId, so its project ids come from
// freshUuid.
SyncConflictCopyResolver SyncConflictCopyResolver::standard() {
    SyncConflictCopyResolver resolver;
    resolver.write = [](const sync::ConflictCopyPlan& plan, const QByteArray& bytes,
                        const QString& original) {
        const SyncConflictCopyWriter writer{
            SyncFileStore(), &DocumentIdentityRegistry::shared(), {}};
        return writer.write(plan, bytes, original);
    };
    resolver.originalURL = [](const QString& docId) {
        return DocumentIdentityRegistry::shared().url(docId);
    };
    resolver.report = [](const SyncConflictCopyReport& report) {
        SyncConflictCopyAlert::present(report);
    };
    return resolver;
}

// knownURL wins, then the originalURL lookup, then a path that does not exist. write must be set;
// originalURL and report may be empty. The writer's result is returned unchanged after it has been
// logged and reported.
std::expected<WrittenConflictCopy, ConflictCopyWriteError> SyncConflictCopyResolver::resolve(
    const QString& docId, const sync::ConflictCopyPlan& plan, const QByteArray& plaintext,
    const std::optional<QString>& knownURL, SyncConflictCopyReport::Origin origin) const {
    std::optional<QString> location = knownURL;
    if (!location && this->originalURL) {
        location = this->originalURL(docId);
    }
    if (!location) {
        // A path meant to fail the writer's existence test, which sends it to the registry lookup
        // by project id and, failing that, to the library.
        location = QStringLiteral("/nonexistent/") + plan.conflictFilename;
    }
    auto written = write(plan, plaintext, *location);
    if (!written) {
        const QString reason = written.error().description();
        qCCritical(lcSyncConflictCopy, "conflict copy FAILED for %s: %s", qUtf8Printable(docId),
                   qUtf8Printable(reason));
        if (report) {
            report(SyncConflictCopyReport{false, {}, docId, reason, origin});
        }
        return written;
    }
    qCInfo(lcSyncConflictCopy, "conflict copy written for %s at %s", qUtf8Printable(docId),
           qUtf8Printable(QFileInfo(written->url).fileName()));
    if (report) {
        report(SyncConflictCopyReport{true, *written, {}, {}, origin});
    }
    // Reached only after a successful write, so failed copies are not counted.
    SyncTelemetry::shared().recordConflictCopy(
        origin == SyncConflictCopyReport::Origin::remoteVersionArrived
            ? SyncTelemetry::ConflictOrigin::remoteArrived
            : SyncTelemetry::ConflictOrigin::localLostRace);
    return written;
}

// A context that is not ready never reaches the writer; its reason is logged and reported instead.
// Otherwise resolve runs without a known path, and its result can be dropped because resolve has
// already reported it.
void SyncConflictCopyResolver::handle(const sync::PushConflictCopyContext& context) const {
    if (!context.ready) {
        qCCritical(lcSyncConflictCopy, "conflict copy NOT written for %s: %s",
                   qUtf8Printable(context.docId), qUtf8Printable(context.reason));
        if (report) {
            report(SyncConflictCopyReport{false,
                                          {},
                                          context.docId,
                                          context.reason,
                                          SyncConflictCopyReport::Origin::localVersionLostTheRace});
        }
        return;
    }
    (void)resolve(context.copy.docId, context.copy.plan, context.copy.losingPlaintext, std::nullopt,
                  SyncConflictCopyReport::Origin::localVersionLostTheRace);
}

}  // namespace vivevod
