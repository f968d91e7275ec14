/*
 * Turns what is known of a document locally and remotely into a decision, without carrying it out.
 * resolve() compares the local state with the remote head and answers with a fast-forward, a
 * conflict copy plan, nothing to do, or a mismatch, calling plan() for the conflict case.
 * placement() decides whether a document gets a new path in the library folder or stays with its
 * existing file. Names come from ConflictCopyNaming, with the date, time zone and locale passed in
 * by the caller.
 */
#include "SyncDecisionPolicy.h"

#include "ConflictCopyNaming.h"

#include <QDir>

namespace vivevod::sync {

// Matches the exact, case-sensitive text. Anything else, an empty view included, gives none, so
// the caller has to choose what an unknown value means.
std::optional<ChainAncestry> chainAncestry(QStringView raw) {
    if (raw == u"localParentIsAncestorOfRemoteHead") {
        return ChainAncestry::localParentIsAncestorOfRemoteHead;
    }
    if (raw == u"diverged") {
        return ChainAncestry::diverged;
    }
    return std::nullopt;
}

// The switch has no default, so a compiler that checks enum coverage can point out a new Kind; the
// mismatch case falls out to the last return.
QString RemoteChangeResolution::description() const {
    switch (kind) {
        case Kind::fastForward:
            return QStringLiteral("fastForward(%1 at %2)")
                .arg(fastForward.adoptVersionId)
                .arg(fastForward.newParentSeq);
        case Kind::conflict:
            return QStringLiteral("conflict(%1)").arg(plan.conflictFilename);
        case Kind::upToDate:
            return QStringLiteral("upToDate");
        case Kind::mismatchedDocument:
            break;
    }
    return QStringLiteral("mismatchedDocument");
}

namespace ConflictCopyPolicy {

ConflictCopyPlan plan(const QString& sourceDocId, const QString& filename, std::int64_t forkedAtSeq,
                      const QString& originalContinuesFromVersionId, const QString& deviceName,
                      const QDateTime& date, const QTimeZone& timeZone, const QString& locale) {
    ConflictCopyPlan p;
    p.sourceDocId = sourceDocId;
    p.forkedAtSeq = forkedAtSeq;
    p.conflictFilename =
        ConflictCopyNaming::conflictFilename(filename, deviceName, date, timeZone, locale);
    // The title is built from the name without its extension, while the filename above takes the
    // whole name. Both get the same device, date, zone and locale, so they describe the same
    // moment.
    p.conflictTitle = ConflictCopyNaming::conflictTitle(
        ConflictCopyNaming::splitExtension(filename).first, deviceName, date, timeZone, locale);
    p.originalContinuesFromVersionId = originalContinuesFromVersionId;
    return p;
}

// The order of the checks matters: ids first, as sequence numbers of different documents can't be
// compared, then equality, then conflict, with fast-forward as what remains.
RemoteChangeResolution resolve(const LocalDocumentState& local, const RemoteHeadState& remote,
                               ChainAncestry ancestry, const QString& deviceName,
                               const QDateTime& date, const QTimeZone& timeZone,
                               const QString& locale) {
    RemoteChangeResolution r;
    if (local.docId != remote.docId) {
        r.kind = RemoteChangeResolution::Kind::mismatchedDocument;
        return r;
    }
    // An empty lastSyncedVersionId equals no id, so a document without one is never up to date.
    // Pending edits also skip this branch: at seq 7 on both sides with edits and no divergence,
    // the result is a fast-forward to 7 with the rebase flag set.
    if (!local.hasUncommittedEdits && local.lastSyncedSeq == remote.headSeq &&
        local.lastSyncedVersionId == remote.headVersionId) {
        r.kind = RemoteChangeResolution::Kind::upToDate;
        return r;
    }
    // A head behind the last synced seq is a conflict even when the ancestry says otherwise: local
    // 7 against remote 5 can't be a fast-forward. The fork point is the local seq, 7, and the
    // original continues from the remote head.
    if (ancestry == ChainAncestry::diverged || remote.headSeq < local.lastSyncedSeq) {
        r.kind = RemoteChangeResolution::Kind::conflict;
        r.plan = plan(local.docId, local.filename, local.lastSyncedSeq, remote.headVersionId,
                      deviceName, date, timeZone, locale);
        return r;
    }
    r.kind = RemoteChangeResolution::Kind::fastForward;
    r.fastForward = {remote.headVersionId, remote.headSeq, local.hasUncommittedEdits};
    return r;
}

}  // namespace ConflictCopyPolicy

namespace DocumentPlacementPolicy {

// Joins the path as text; the folder is neither created nor checked.
QString libraryFolder(const QString& documentsDirectory) {
    return QDir(documentsDirectory).filePath(QLatin1String(libraryFolderName));
}

// An existing file wins outright: name is then ignored, and directory and filename stay empty.
// Otherwise the stem is sanitized and a name without an extension gets "fol".
DocumentPlacement placement(const QString& name, const std::optional<QString>& existingFile,
                            const QString& documentsDirectory) {
    DocumentPlacement p;
    if (existingFile) {
        p.kind = DocumentPlacement::Kind::leaveInPlace;
        p.existingFile = *existingFile;
        return p;
    }
    const auto [stem, extension] = ConflictCopyNaming::splitExtension(name);
    p.kind = DocumentPlacement::Kind::writeToLibrary;
    p.directory = libraryFolder(documentsDirectory);
    p.filename = ConflictCopyNaming::sanitizedStem(stem) + QLatin1Char('.') +
                 (extension.isEmpty() ? QStringLiteral("fol") : extension);
    return p;
}

// Joined with + rather than arg(), so a title or path that contains "%1" appears unchanged.
QString stoppedSyncingMessage(const QString& title, const QString& path) {
    return QStringLiteral("Stopped syncing \u201C") + title +
           QStringLiteral("\u201D. The file is still at ") + path + QLatin1Char('.');
}

}  // namespace DocumentPlacementPolicy

}  // namespace vivevod::sync
