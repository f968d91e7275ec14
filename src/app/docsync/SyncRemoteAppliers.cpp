/*
 * Applies what sync delivers to project files on disk: it moves a bound file forward to a newer
 * version, creates a file for a document this machine lacks, or strips the binding from one that
 * stopped syncing. Each applier first looks for the local file through the identity registry and
 * fallback keys, and after a successful write records the file there again. Fast-forward and
 * unbind write through a callback that receives the bytes present at that moment, so a decision
 * taken on an earlier read is checked again before anything is replaced. Refusals come back as
 * outcome kinds, failed reads and writes as the unexpected value.
 */
#include "SyncRemoteAppliers.h"

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "project/SyncContentHash.h"

#include <QDateTime>
#include <QFileInfo>

namespace vivevod {

using SyncDocumentFiles::BoundFile;

QString rawValue(FastForwardRefusal refusal) {
    switch (refusal) {
        case FastForwardRefusal::unsavedEditsInOpenWindow:
            return QStringLiteral("unsavedEditsInOpenWindow");
        case FastForwardRefusal::uncommittedLocalEdits:
            return QStringLiteral("uncommittedLocalEdits");
    }
    // Both enumerators return above, so only a value cast from outside the enumeration gets here
    // and gives a null string.
    return {};
}

// ---- fast-forward

std::expected<FastForwardApplyOutcome, SyncFileStoreError> SyncFastForwardApplier::apply(
    const QString& docId, const QByteArray& remotePlaintext, const QString& versionId,
    std::int64_t newParentSeq, bool rebasesUncommittedLocalEdits,
    const LocalKeeping& keepLocal) const {
    using Kind = FastForwardApplyOutcome::Kind;
    // Decoded before the file is looked up, because the payload's project id is one of the lookup
    // keys.
    auto remote = FolFile::decode(remotePlaintext);
    if (!remote) {
        return FastForwardApplyOutcome{Kind::unreadablePayload, docId, {}, {}, {}};
    }
    // For docId "abc" the keys are "abc", the payload's project id and "syncdoc:abc".
    const auto local = SyncDocumentFiles::locateBound(
        *registry, docId, {docId, remote->metadata.projectId, QStringLiteral("syncdoc:") + docId});
    if (!local) {
        return FastForwardApplyOutcome{Kind::fileNotFound, docId, {}, {}, {}};
    }
    // Without an inspector no window is taken into account, and the unsaved-edits refusal cannot
    // arise.
    const std::optional<OpenDocumentHandle> handle =
        openDocuments ? openDocuments(local->url) : std::nullopt;
    // A keepLocal passed without the rebase flag is ignored; the byte comparison in the rewrite
    // then guards the file instead.
    const bool keepsLocal = rebasesUncommittedLocalEdits && keepLocal;
    // Unsaved edits in a window refuse even when keepLocal is given, since keepLocal is handed
    // only the bytes on disk. When both reasons hold, uncommittedLocalEdits is the one reported.
    if ((rebasesUncommittedLocalEdits && !keepsLocal) || (handle && handle->hasUnsavedEdits)) {
        const FastForwardRefusal refusal = rebasesUncommittedLocalEdits && !keepsLocal
                                               ? FastForwardRefusal::uncommittedLocalEdits
                                               : FastForwardRefusal::unsavedEditsInOpenWindow;
        return FastForwardApplyOutcome{Kind::needsConflictHandling, docId, {}, local->url, refusal};
    }
    // `remote` is moved from here and must not be read below.
    FolFile next = std::move(*remote);
    const QString projectId = local->file.metadata.projectId;
    next.metadata.projectId = projectId;
    // The right-hand side is evaluated before the assignment, so the marker is taken from content
    // that already has the local project id but still carries the payload's own sync field. The
    // environment is read through the local binding, which relies on locateBound returning a file
    // that has one.
    next.metadata.sync = SyncBinding{docId, newParentSeq, versionId, SyncContentHash::marker(next),
                                     local->file.metadata.sync->environment};
    const auto bytes = next.encode();
    if (!bytes) {
        return FastForwardApplyOutcome{Kind::unreadablePayload, docId, {}, {}, {}};
    }
    // Written only over the bytes the decision was made on: a save that landed since then holds
    // local edits, and the arriving version is kept as a conflict copy instead. Local edits that
    // are kept elsewhere first are replaced whatever they are: the copy holds exactly them.
    const QByteArray decidedOn = local->bytes;
    const QByteArray nextBytes = *bytes;
    const QString url = local->url;
    // The result has two layers: the outer one carries a store error, the inner bool is false when
    // the callback declined by returning nullopt.
    const auto replaced = SyncDocumentFiles::rewriteExisting(
        local->url, [&](const QByteArray& current) -> std::optional<QByteArray> {
            if (keepsLocal) {
                // Runs inside the rewrite, on the very bytes about to be replaced. If they could
                // not be kept, declining leaves the file as it is.
                if (!keepLocal(current, url)) {
                    return std::nullopt;
                }
                return nextBytes;
            }
            if (current != decidedOn) {
                return std::nullopt;
            }
            return nextBytes;
        });
    if (!replaced) {
        return std::unexpected(replaced.error());
    }
    // Reached when keepLocal answered false or when the file changed after it was located. Both
    // mean the disk holds edits not kept elsewhere, whatever the caller's flag said.
    if (!*replaced) {
        return FastForwardApplyOutcome{Kind::needsConflictHandling,
                                       docId,
                                       {},
                                       local->url,
                                       FastForwardRefusal::uncommittedLocalEdits};
    }
    // The project id is resolved to this file without a condition, but the document id only when
    // it is unrecorded or already names this file; a record that points at another file stays.
    registry->resolve(projectId, local->url);
    const auto recorded = registry->url(docId);
    if (!recorded || SyncDocumentFiles::sameFile(recorded, local->url)) {
        registry->resolve(docId, local->url);
    }
    const bool reload = handle.has_value();
    // Must follow the rewrite, as the window takes the new content from disk.
    if (reload && handle->reloadFromDisk) {
        handle->reloadFromDisk();
    }
    return FastForwardApplyOutcome{
        Kind::applied,
        docId,
        FastForwardApplication{local->url, docId, newParentSeq, versionId, reload},
        {},
        {}};
}

// ---- new documents

std::expected<MaterializationOutcome, SyncFileStoreError> SyncDocumentMaterializer::materialize(
    const QString& docId, const QByteArray& plaintext, const QString& versionId, std::int64_t seq,
    const std::optional<QString>& title) const {
    using Kind = MaterializationOutcome::Kind;
    // A failed decode is not an error here: the payload is still written further down, under a
    // placeholder name.
    auto decoded = FolFile::decode(plaintext);
    std::optional<QString> givenTitle;
    // A blank title counts as none: "  " is ignored, " Pilot " becomes "Pilot".
    if (title && !title->trimmed().isEmpty()) {
        givenTitle = title->trimmed();
    }
    // Makes a repeated call harmless: once the id is recorded, no second file is written.
    if (const auto known = registry->url(docId)) {
        return MaterializationOutcome{Kind::alreadyPresent, {}, *known, docId};
    }
    // A bound file can exist without a record under its document id. Recording it when found lets
    // the next call stop at the check above.
    QStringList keys;
    if (decoded) {
        keys << decoded->metadata.projectId;
    }
    keys << QStringLiteral("syncdoc:") + docId;
    if (const auto present = SyncDocumentFiles::locateBound(*registry, docId, keys)) {
        registry->resolve(docId, present->url);
        return MaterializationOutcome{Kind::alreadyPresent, {}, present->url, docId};
    }

    // Starts as the raw payload and is replaced only by a successful re-encode, so content that
    // cannot be decoded or encoded is written unchanged.
    QByteArray bytes = plaintext;
    std::optional<QString> name = givenTitle;
    if (!decoded) {
        if (!name) {
            // For docId "1234567890ab" this gives "Unreadable Sync Document 567890ab"; an id
            // shorter than eight characters is used whole.
            name = QStringLiteral("Unreadable Sync Document ") + docId.right(8);
        }
    } else {
        FolFile file = *decoded;
        // Only dev is written into the binding; for any other environment the field is left
        // absent.
        file.metadata.sync =
            SyncBinding{docId, seq, versionId, SyncContentHash::marker(file),
                        environment == SyncEnvironment::dev ? std::optional(SyncEnvironment::dev)
                                                            : std::nullopt};
        if (!name) {
            name = SyncDocumentFiles::titlePageTitle(file);
        }
        if (auto encoded = file.encode()) {
            bytes = *encoded;
        }
    }
    const auto written = store.writeUnique(bytes, name);
    if (!written) {
        return std::unexpected(written.error());
    }
    if (registry->resolve(docId, *written).kind == IdentityResolution::Kind::duplicate) {
        // The key still names another file: the new file takes it over.
        registry->forget(docId);
        registry->resolve(docId, *written);
    }
    registry->recordMaterialized(docId, name, now ? now() : QDateTime::currentDateTimeUtc());
    // The project id is claimed only while it is free, so a file already registered under it, such
    // as the original of a copy, keeps it.
    if (decoded && decoded->metadata.projectId != docId && !decoded->metadata.projectId.isEmpty() &&
        !registry->url(decoded->metadata.projectId)) {
        registry->resolve(decoded->metadata.projectId, *written);
    }
    return MaterializationOutcome{
        Kind::materialized,
        MaterializedDocument{*written, docId, docId, !decoded.has_value()},
        {},
        {}};
}

// ---- documents removed from sync

SyncRemoteUnbindApplier SyncRemoteUnbindApplier::standard() {
    SyncRemoteUnbindApplier applier;
    applier.registry = &DocumentIdentityRegistry::shared();
    applier.openDocuments = SyncDocumentFiles::openDocuments();
    // The argument order differs on the two sides: path first here, binding first in the registry.
    applier.applyInMemoryBinding = [](const QString& path,
                                      const std::optional<SyncBinding>& binding) {
        OpenDocumentRegistry::shared().applySyncBinding(binding, path);
    };
    return applier;
}

std::expected<SyncRemoteUnbindApplier::Outcome, QString> SyncRemoteUnbindApplier::apply(
    const QString& docId) const {
    using Kind = Outcome::Kind;
    // There is no payload here, so unlike the other two appliers the lookup has no project id to
    // offer.
    const auto located = SyncDocumentFiles::locateBound(
        *registry, docId, {docId, QStringLiteral("syncdoc:") + docId});
    if (!located) {
        return Outcome{Kind::fileNotFound, {}, docId};
    }
    const QString url = located->url;
    // Read again so that the checks below judge what the file holds now.
    const auto bytes = SyncDocumentFiles::readWhole(url);
    if (!bytes) {
        return std::unexpected(QStringLiteral("Couldn't read ") + url);
    }
    auto file = FolFile::decode(*bytes);
    if (!file) {
        return std::unexpected(file.error().errorDescription());
    }
    // A file since bound to another document must keep that binding.
    if (!file->metadata.sync || file->metadata.sync->docId != docId) {
        return Outcome{Kind::alreadyUnbound, url, {}};
    }
    const std::optional<OpenDocumentHandle> handle =
        openDocuments ? openDocuments(url) : std::nullopt;
    // The file on disk is left alone in this case, and the registry is not touched either.
    if (handle && handle->hasUnsavedEdits) {
        if (applyInMemoryBinding) {
            applyInMemoryBinding(url, std::nullopt);
        }
        return Outcome{Kind::handedOffPendingSave, url, {}};
    }
    // The binding is cleared from what the file holds at the moment of the write, so that a
    // save made since the read keeps its content.
    bool encodingFailed = false;
    // The callback declines for content that no longer reads, a binding that is gone or changed,
    // and a failed encode. The caller sees the same false for each, hence the separate flag for
    // the last.
    const auto rewritten = SyncDocumentFiles::rewriteExisting(
        url, [&docId, &encodingFailed](const QByteArray& current) -> std::optional<QByteArray> {
            auto held = FolFile::decode(current);
            if (!held || !held->metadata.sync || held->metadata.sync->docId != docId) {
                return std::nullopt;
            }
            held->metadata.sync.reset();
            auto encodedBytes = held->encode();
            if (!encodedBytes) {
                encodingFailed = true;
                return std::nullopt;
            }
            return *encodedBytes;
        });
    // Tested before the declined case below, which would otherwise report a failed encode as
    // alreadyUnbound.
    if (encodingFailed) {
        return std::unexpected(
            SyncFileStoreError::writeFailed(
                url, QStringLiteral("could not re-encode after clearing the binding"))
                .description());
    }
    if (!rewritten) {
        return std::unexpected(rewritten.error().description());
    }
    if (!*rewritten) {
        return Outcome{Kind::alreadyUnbound, url, {}};
    }
    registry->resolve(file->metadata.projectId, url);
    if (handle && handle->reloadFromDisk) {
        handle->reloadFromDisk();
    }
    // Follows the reload and runs whether or not a window was found above, so that the binding
    // held in memory is cleared along with the one on disk.
    if (applyInMemoryBinding) {
        applyInMemoryBinding(url, std::nullopt);
    }
    return Outcome{Kind::unbound, url, {}};
}

}  // namespace vivevod
