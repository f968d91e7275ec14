/*
 * Moves a document's synced position forward in its recorded project file once a commit has gone
 * through. recordCommit looks up the file, has rewriteFile run a change that decodes the current
 * bytes, checks the binding and encodes the new one, then queues that binding to the main thread.
 * The change answers through two locals, decided for an ending without a write and written for the
 * new binding, and the outcome is read from them afterwards. The std::function members must be set
 * before the call; standard() fills them with the shared services.
 */
#include "docsync/SyncCommitMarkerWriter.h"

#include "docsync/DocSyncLogging.h"
#include "docsync/MainThreadBlockade.h"

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "project/FolFile.h"

#include <QCoreApplication>

namespace vivevod {

SyncCommitMarkerWriter SyncCommitMarkerWriter::standard() {
    SyncCommitMarkerWriter writer;
    writer.recordedURL = [](const QString& docId) -> std::optional<QString> {
        DocumentIdentityRegistry& registry = DocumentIdentityRegistry::shared();
        if (auto url = registry.url(docId)) {
            return url;
        }
        return registry.url(QStringLiteral("syncdoc:") + docId);
    };
    writer.rewriteFile = [](const QString& url, const ProjectFileWriter::Change& change) {
        return ProjectFileWriter::rewrite(url, change);
    };
    writer.applyBinding = [](const QString& url, const std::optional<SyncBinding>& binding) {
        OpenDocumentRegistry::shared().applySyncBinding(binding, url);
    };
    writer.isMainThreadBlocked = [] { return MainThreadBlockade::shared().isBlocked(); };
    return writer;
}

SyncCommitMarkerWriter::Outcome SyncCommitMarkerWriter::recordCommit(
    const QString& docId, const QString& versionId, std::int64_t seq,
    const std::optional<QString>& contentMarker) const {
    const std::optional<QString> url = recordedURL(docId);
    if (!url) {
        qCCritical(lcSyncCommitMarker,
                   "committed %s but this device has no recorded file for it; durable chain "
                   "position not updated",
                   qUtf8Printable(docId));
        return FileNotFound{};
    }
    std::optional<Outcome> decided;
    std::optional<SyncBinding> written;
    // The change captures locals by reference, so rewriteFile has to run it before returning. Each
    // run sets either decided or written.
    const auto result =
        rewriteFile(*url, [&](const QByteArray& bytes) -> std::optional<QByteArray> {
            auto file = FolFile::decode(bytes);
            if (!file) {
                decided = Failed{QStringLiteral("could not read back the file: ") +
                                 file.error().errorDescription()};
                return std::nullopt;
            }
            const std::optional<SyncBinding>& binding = file->metadata.sync;
            if (!binding || binding->docId != docId) {
                decided = Failed{
                    QStringLiteral("file at the recorded URL is not bound to this document")};
                return std::nullopt;
            }
            // The position only moves forward, so an older commit recorded late changes nothing:
            // with 7 on disk, 7 or 5 gives AlreadyAtOrAhead{7}, while 8 is written.
            if (binding->lastSyncedSeq >= seq) {
                decided = AlreadyAtOrAhead{binding->lastSyncedSeq};
                return std::nullopt;
            }
            // Built from scratch, so a field that is not carried over here falls back to its
            // default. Without a content marker the hash already on disk stays.
            SyncBinding next;
            next.docId = docId;
            next.lastSyncedSeq = seq;
            next.lastSyncedVersionId = versionId;
            next.lastSyncedContentHash =
                contentMarker ? contentMarker : binding->lastSyncedContentHash;
            next.environment = binding->environment;
            file->metadata.sync = next;
            auto encoded = file->encode();
            if (!encoded) {
                decided = Failed{QStringLiteral("could not write the binding: ") +
                                 encoded.error().message()};
                return std::nullopt;
            }
            written = next;
            return std::move(*encoded);
        });
    // No decision from the change means the writer itself failed; its error kind tells reading
    // from writing.
    if (!result && !decided) {
        const bool unreadable =
            result.error().kind == ProjectFileWriter::RewriteError::Kind::unreadable;
        decided = Failed{(unreadable ? QStringLiteral("could not read back the file: ")
                                     : QStringLiteral("could not write the binding: ")) +
                         result.error().description};
    }
    // Both can be set only if the change ran more than once; an earlier refusal must not hide the
    // completed write.
    if (result && written) {
        decided.reset();
    }
    if (decided) {
        if (const Failed* failed = std::get_if<Failed>(&*decided)) {
            qCCritical(lcSyncCommitMarker, "committed %s but %s", qUtf8Printable(docId),
                       qUtf8Printable(failed->reason));
        }
        return *decided;
    }
    if (!isMainThreadBlocked()) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The queued call may run after this writer is gone, so it owns copies of the
            // function, the path and the binding.
            QMetaObject::invokeMethod(
                app, [apply = applyBinding, url = *url, binding = written] { apply(url, binding); },
                Qt::QueuedConnection);
        }
    }
    qCInfo(lcSyncCommitMarker, "recorded commit for %s at seq %lld%s", qUtf8Printable(docId),
           static_cast<long long>(seq), contentMarker ? "" : " (no content marker)");
    return Wrote{*url, seq, written->lastSyncedContentHash};
}

}  // namespace vivevod
