/*
 * Declares the inputs and results of the sync decisions as plain values with memberwise equality,
 * so two outcomes can be compared directly. A caller fills LocalDocumentState and RemoteHeadState,
 * obtains a ChainAncestry, and passes them to resolve(), whose RemoteChangeResolution says what to
 * do. Placement of a document and the outcome of a remote delete are separate calls that share no
 * state with it. Acting on a result is left to the caller.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

namespace vivevod::sync {

// What this machine knows of one synced document.
struct LocalDocumentState {
    QString docId;
    QString filename;
    std::int64_t lastSyncedSeq = 0;
    // None means no version is known to be synced, which keeps resolve() from answering upToDate.
    std::optional<QString> lastSyncedVersionId;
    bool hasUncommittedEdits = false;
    friend bool operator==(const LocalDocumentState&, const LocalDocumentState&) = default;
};

struct RemoteHeadState {
    QString docId;
    QString headVersionId;
    std::int64_t headSeq = 0;
    friend bool operator==(const RemoteHeadState&, const RemoteHeadState&) = default;
};

// Says whether the remote head builds on the version this machine last synced. resolve() takes it
// as given and doesn't work it out from the sequence numbers.
enum class ChainAncestry { localParentIsAncestorOfRemoteHead, diverged };
std::optional<ChainAncestry> chainAncestry(QStringView raw);

// The remote head to adopt as the new parent. rebasesUncommittedLocalEdits copies
// hasUncommittedEdits, so true means local edits have to be carried over onto that head.
struct FastForward {
    QString adoptVersionId;
    std::int64_t newParentSeq = 0;
    bool rebasesUncommittedLocalEdits = false;
    friend bool operator==(const FastForward&, const FastForward&) = default;
};

// Describes a copy split off from sourceDocId at the last synced seq, while the original document
// goes on from the remote head's version.
struct ConflictCopyPlan {
    QString sourceDocId;
    std::int64_t forkedAtSeq = 0;
    QString conflictFilename;
    QString conflictTitle;
    QString originalContinuesFromVersionId;
    friend bool operator==(const ConflictCopyPlan&, const ConflictCopyPlan&) = default;
};

// Read kind first: resolve() fills just the member that belongs to it and leaves the other at its
// defaults. Equality compares both members whatever the kind, so a stray value in the unused one
// makes two results differ.
struct RemoteChangeResolution {
    enum class Kind { fastForward, conflict, upToDate, mismatchedDocument };
    Kind kind = Kind::upToDate;
    FastForward fastForward;  // fastForward
    ConflictCopyPlan plan;    // conflict
    QString description() const;
    friend bool operator==(const RemoteChangeResolution&, const RemoteChangeResolution&) = default;
};

enum class RemoteFileAction { leaveInPlace };

struct RemoteDeleteOutcome {
    bool stopsSyncing = true;
    RemoteFileAction fileAction = RemoteFileAction::leaveInPlace;
    bool discardsLocalSyncCache = true;
    friend bool operator==(const RemoteDeleteOutcome&, const RemoteDeleteOutcome&) = default;
};

// As with RemoteChangeResolution, kind tells which fields count; placement() leaves the others
// empty.
struct DocumentPlacement {
    enum class Kind { writeToLibrary, leaveInPlace };
    Kind kind = Kind::writeToLibrary;
    QString directory;     // writeToLibrary
    QString filename;      // writeToLibrary
    QString existingFile;  // leaveInPlace
    friend bool operator==(const DocumentPlacement&, const DocumentPlacement&) = default;
};

// The answers for a remote head, a new document and a remote delete. Pure; any thread.
namespace ConflictCopyPolicy {
RemoteChangeResolution resolve(const LocalDocumentState& local, const RemoteHeadState& remote,
                               ChainAncestry ancestry, const QString& deviceName,
                               const QDateTime& date, const QTimeZone& timeZone,
                               const QString& locale);
ConflictCopyPlan plan(const QString& sourceDocId, const QString& filename, std::int64_t forkedAtSeq,
                      const QString& originalContinuesFromVersionId, const QString& deviceName,
                      const QDateTime& date, const QTimeZone& timeZone, const QString& locale);
}  // namespace ConflictCopyPolicy

namespace DocumentPlacementPolicy {
inline constexpr const char* libraryFolderName = "Vivevod";
QString libraryFolder(const QString& documentsDirectory);
DocumentPlacement placement(const QString& name, const std::optional<QString>& existingFile,
                            const QString& documentsDirectory);
// The defaults of RemoteDeleteOutcome are the policy: syncing stops and the local sync cache is
// discarded, but the user's file stays where it is. Changing a default there changes this answer.
inline RemoteDeleteOutcome remoteDeleteOutcome() {
    return {};
}
QString stoppedSyncingMessage(const QString& title, const QString& path);
}  // namespace DocumentPlacementPolicy

}  // namespace vivevod::sync
