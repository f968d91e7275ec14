#pragma once

#include "SyncClient.h"
#include "SyncCursorStore.h"
#include "SyncDecisionPolicy.h"
#include "SyncDeferredVersions.h"
#include "SyncOutbox.h"
#include "SyncOwnVersions.h"
#include "SyncSeenVersions.h"
#include "VaultKey.h"
#include "VaultLibraryTitleOpener.h"
#include "platform/OwnerThread.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod::sync {

// Seals and opens document snapshots for one library. The error is a readable description.
class SnapshotSealing {
  public:
    virtual ~SnapshotSealing() = default;
    virtual std::expected<QByteArray, QString> seal(const QByteArray& plaintext,
                                                    const QString& docId) const = 0;
};

class SnapshotOpening {
  public:
    virtual ~SnapshotOpening() = default;
    virtual std::expected<QByteArray, QString> open(const QByteArray& sealed,
                                                    const QString& docId) const = 0;
};

// The vault's FOLD envelope under document keys of one library key and epoch.
class VaultSnapshotSealer final : public SnapshotSealing, public SnapshotOpening {
  public:
    VaultSnapshotSealer(VaultKey vaultKey, std::uint32_t epoch)
        : m_vaultKey(std::move(vaultKey)), m_epoch(epoch) {}
    std::expected<QByteArray, QString> seal(const QByteArray& plaintext,
                                            const QString& docId) const override;
    std::expected<QByteArray, QString> open(const QByteArray& sealed,
                                            const QString& docId) const override;

  private:
    VaultKey m_vaultKey;
    std::uint32_t m_epoch;
};

// Where a local file stands on its document's version chain.
struct LocalChainPosition {
    std::int64_t lastSyncedSeq = 0;
    std::optional<QString> lastSyncedVersionId;
    // The content marker of that version's text, as the file records it.
    std::optional<QString> lastSyncedContentHash = std::nullopt;
    friend bool operator==(const LocalChainPosition&, const LocalChainPosition&) = default;
};

// The application's view of a document's local file (document sync coordination answers).
class LocalDocumentStateProviding {
  public:
    virtual ~LocalDocumentStateProviding() = default;
    virtual QCoro::Task<std::optional<LocalDocumentState>> localState(QString docId) = 0;
    virtual QCoro::Task<std::optional<LocalChainPosition>> chainPosition(QString docId) = 0;
};

// The current plaintext of a document's local file and its content marker.
struct CurrentSnapshot {
    QByteArray plaintext;
    std::optional<QString> contentMarker;
    friend bool operator==(const CurrentSnapshot&, const CurrentSnapshot&) = default;
};

class CurrentSnapshotProviding {
  public:
    virtual ~CurrentSnapshotProviding() = default;
    virtual QCoro::Task<std::optional<CurrentSnapshot>> currentSnapshot(QString docId) = 0;
};

// The payload of an outbox item.
struct PendingSnapshot {
    Base64Data ciphertext;
    Base64Data contentHash;
    std::optional<std::int64_t> baseSeq;
    std::optional<QString> contentMarker;
    friend bool operator==(const PendingSnapshot&, const PendingSnapshot&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("ciphertext", &PendingSnapshot::ciphertext),
                            json::field("contentHash", &PendingSnapshot::contentHash),
                            json::field("baseSeq", &PendingSnapshot::baseSeq),
                            json::field("contentMarker", &PendingSnapshot::contentMarker));
    }
};

enum class SnapshotCheckpointStyle { ownVersion, collapsing };

struct SyncEngineError {
    enum class Kind { sealFailed, notQueued };
    Kind kind = Kind::notQueued;
    QString underlying;
};

// The result of a send that ended its item's life in the queue.
struct SyncEngineOutcome {
    enum class Kind { committed, conflicted, abandoned, remoteDeleted };
    Kind kind = Kind::committed;
    QString docId;
    QString versionId;                     // committed
    std::int64_t seq = 0;                  // committed
    std::optional<QString> contentMarker;  // committed
    std::optional<SyncConflictHead> head;  // conflicted
    QByteArray snapshot;                   // conflicted, abandoned: the sealed version
    QString reason;                        // abandoned
};

struct PushConflictCopy {
    QString docId;
    ConflictCopyPlan plan;
    QByteArray losingPlaintext;
};

struct PushConflictCopyContext {
    bool ready = false;
    PushConflictCopy copy;  // ready
    QString docId;          // unavailable
    QString reason;         // unavailable
};

// One remote change as the application is to apply it.
struct SyncPullEvent {
    enum class Kind {
        newDocument,
        fastForward,
        conflict,
        metadataChanged,
        removedFromSync,
        skipped,
        deferred,
        // A version the local file already holds: one this device committed (its record in the
        // file lost to a crash) or one whose text is exactly the file's. The file records it as
        // where it stands, its text untouched; it is no other computer's news.
        alreadyHeld,
    };
    Kind kind = Kind::skipped;
    QString docId;
    QByteArray plaintext;                  // newDocument, fastForward; conflict: the remote's
    QString versionId;                     // newDocument, alreadyHeld
    std::int64_t seq = 0;                  // newDocument, alreadyHeld
    std::optional<QString> contentMarker;  // alreadyHeld: the version's content marker
    std::optional<QString> libraryTitle;   // newDocument
    FastForward fastForward;               // fastForward
    ConflictCopyPlan plan;                 // conflict
    RemoteDeleteOutcome outcome;           // removedFromSync
    QString reason;                        // skipped, deferred
};

// What applying a batch of pull events left undone: per document whose event could not be
// applied here now (its file could not be written), why. Those versions wait and are tried again
// on their own; the rest of the batch stands.
struct SyncPullApplied {
    std::map<QString, QString> notApplied;
};

// The apply function of a pull: applies one page of events, or fails (the cursor then stays).
using SyncPullApply =
    std::function<QCoro::Task<std::expected<SyncPullApplied, QString>>(std::vector<SyncPullEvent>)>;

// Moves one account's encrypted documents between this machine and the sync service: push
// (seal, queue, upload ticket, upload, commit with compare-and-swap on the parent sequence
// number, at most two rebases onto heads this machine holds) and pull (the change feed by cursor,
// at most 128 pages a pass, and the bootstrap reconcile).
//
// The service cannot read a version, but it could pass an old one off as new, or number a version
// wrongly. So a pull never takes a document backwards, and no number the service gives moves a
// document's floor unchecked: every project file sealed here names, inside the envelope, the
// sequence number it was written on top of (its binding's "parentSeq"), and a commit on top of
// seq p is seq p + 1 (its compare-and-swap makes it the next number), so a version that names its
// parent stands at that parent's next number whatever the feed, a listing or a commit answer
// says; a refusal's head is taken only at the number this computer holds its version at, or once
// fetched and checked. Per document the newest version this machine has seen (committed or taken
// in) is kept in SyncSeenVersions. A version is refused (a `skipped` event, logged) when its
// sequence number is already taken by another version, when its sealed bytes are those of another
// version, when it is sealed under an older key epoch than the newest seen, when its seal puts it
// behind what this computer has seen, or when it names no parent (a version of an earlier build)
// yet would come after a version that names one, or was written on a file synced behind the
// newest seen. A sequence number below the newest seen is a page read again: passed over (in the
// bootstrap listing, where it means the service rolled the head back, refused).
//
// A page that holds several versions of one document decides each against the document's file
// as the versions before it left it (those are applied first), never against the file as it was
// before the page: a version this computer already holds, or one its file just took, is where
// the next is weighed from.
//
// A version that cannot be fetched now (no address, a body that does not come whole) or whose
// file cannot be written here waits on its own (SyncDeferredVersions): the feed's cursor moves on
// past it, and the passes try the waiting documents again, each after a back-off of its own,
// until their version comes, the document moves on (it takes in or holds a version the feed gives
// after the one it waits for, so it has seen a newer one than when the wait began), or the
// document is deleted. A version numbered beyond any that cannot be fetched does not wait. A
// list of waits that cannot be written stands in memory and holds up nothing. Only without the
// vault's key does a page wait whole.
//
// A queued version is known by the script's text it holds (its content marker: the script's
// content, not the file's save data), not by the bytes that carry it: two saves of the same text
// seal differently and differ in the file's save data. A waiting version that repeats the text of
// the version its document last committed (this computer's own, or the one its file stands on),
// written on a base no later than that version and with no other text queued before it, holds
// nothing the service lacks: it is let go, never sent, never a conflict. That is judged wherever
// the waiting versions are weighed: as a commit lands or is found to have landed, as a pull takes
// a version in as held, before a version is sent, and before a pull weighs the document's local
// edits.
//
// Push and pull are one class, its code in one file: both read and write the same state (the
// heads known, the versions seen and this computer's own, the queue), and each judges what the
// other did meanwhile (a refusal against what a pull took in, a version fetched against what was
// sent), so neither can be understood or changed alone.
//
// The engine, its outbox and its client belong to one thread: every operation is a coroutine on
// that thread's event loop (the sync thread of a SyncWorker). One drain and one pull pass run at a
// time; a second request returns at once. Other operations may run while a send or a pass awaits
// the network. The public operations check that thread in debug builds: the engine belongs to the
// thread that made it.
class SyncEngine {
  public:
    struct Dependencies {
        SyncClient client;
        std::shared_ptr<SyncOutbox> outbox;
        std::shared_ptr<const SnapshotSealing> sealer;
        QString ownerScope;
        std::shared_ptr<SyncCursorStoring> cursorStore;
        std::shared_ptr<const SnapshotOpening> opener;
        std::shared_ptr<const MetadataTitleOpening> metadataOpener;
        std::shared_ptr<LocalDocumentStateProviding> stateProvider;
        std::shared_ptr<CurrentSnapshotProviding> snapshotProvider;
        QString deviceDisplayName;
        std::function<QDateTime()> now;
        // The newest version seen per document; none keeps it in memory for this engine.
        std::shared_ptr<SyncSeenVersions> seenVersions = nullptr;
        // The versions that wait per document; none keeps them in memory for this engine.
        std::shared_ptr<SyncDeferredVersions> deferredVersions = nullptr;
        // The versions this device asked to commit; none keeps them in memory for this engine.
        std::shared_ptr<SyncOwnVersions> ownVersions = nullptr;
    };

    static constexpr int drainBudget = 256;
    static constexpr int maxPagesPerPass = 128;
    static constexpr std::int64_t reconcileIntervalSeconds = 604800;
    // The back-off of a waiting version, tried again on its own: the n-th try is followed by
    // waitRetrySeconds(n), doubling from waitRetryFirstSeconds to waitRetryLastSeconds.
    static constexpr std::int64_t waitRetryFirstSeconds = 60;
    static constexpr std::int64_t waitRetryLastSeconds = 10 * 60;
    static std::int64_t waitRetrySeconds(int tries);

    explicit SyncEngine(Dependencies dependencies);

    SyncOutbox& outbox() const { return *m_outbox; }
    // The remote versions that wait per document; the list may be read from any thread.
    const std::shared_ptr<SyncDeferredVersions>& deferredVersions() const {
        return m_deferredVersions;
    }
    const QString& deviceId() const { return m_deviceId; }
    void setDeviceId(QString deviceId) { m_deviceId = std::move(deviceId); }

    void replaceKnownHeads(std::map<QString, std::int64_t> heads) {
        m_knownHead = std::move(heads);
    }
    void recordKnownHeadVersion(const QString& docId, const QString& versionId) {
        m_knownHeadVersion[docId] = versionId;
    }
    void forgetDocument(const QString& docId);
    std::optional<std::int64_t> knownHead(const QString& docId) const;

    QCoro::Task<std::optional<std::int64_t>> baseSeq(QString docId);
    QCoro::Task<std::expected<OutboxItem, SyncEngineError>> enqueue(
        QString docId, QByteArray plaintext, SnapshotCheckpointStyle style,
        std::optional<QString> contentMarker);
    // Sends what is due. `onCommitted`, when given, is told of each commit as it lands, before
    // the next item is sent, so that it is recorded at once rather than after the whole batch.
    QCoro::Task<std::vector<SyncEngineOutcome>> drain(
        std::function<void(const SyncEngineOutcome&)> onCommitted = {});
    QCoro::Task<std::optional<PushConflictCopyContext>> pushConflictCopyContext(
        SyncEngineOutcome outcome);
    // A lost race settled in the document's own file: the head that won, as the pull event that
    // keeps this computer's text in a conflict copy and has the file take the head. None when no
    // file of the document is bound here (the losing version then becomes the copy); an empty
    // list when there is nothing to settle now (the file already stands on the head, or the head
    // cannot be fetched yet: the file keeps its text until a later pull or save).
    QCoro::Task<std::optional<std::vector<SyncPullEvent>>> lostRaceEvents(
        SyncEngineOutcome outcome);
    // What applying pull events took in: the heads the files now stand on, the versions seen,
    // and the queued versions a file's conflict copy now holds (written on a base older than
    // the head the file took, they are not sent over it).
    QCoro::Task<> settle(std::vector<SyncPullEvent> events);

    // Whether the service answers now: one change of the feed asked for from where this computer
    // reads it, and nothing applied (a look, not a pass).
    QCoro::Task<bool> serviceAnswers();
    // One change-feed pass. Fails with the feed's, the apply function's or the cursor's error.
    QCoro::Task<std::expected<void, QString>> pull(SyncPullApply apply);
    // Treats every listed document head as a version change; the number of events applied.
    QCoro::Task<std::expected<int, QString>> reconcile(bool rematerializeMissingFiles,
                                                       SyncPullApply apply);
    static bool isReconcileDue(const std::optional<QDateTime>& lastReconcileAt,
                               const QDateTime& now);

    QCoro::Task<std::vector<SyncPullEvent>> pullEvents(std::vector<SyncChange> changes);

    // Marks the document's uploads that lost a race as settled: their text is kept (a conflict
    // copy holds it), so they are neither failures nor to be sent again.
    void resolveSuperseded(const QString& docId);

    std::int64_t pendingCount(const QString& docId) const {
        return std::int64_t(m_outbox->pendingItems(docId).size());
    }
    std::vector<OutboxItem> unresolvedAbandoned() const { return m_outbox->unresolvedAbandoned(); }
    bool outboxLostData() const {
        return m_outbox->diagnostic() && m_outbox->diagnostic()->lostData();
    }

  private:
    struct SendAttempt {
        QByteArray ciphertext;
        QByteArray contentHash;
        std::optional<std::int64_t> baseSeq;
        std::optional<QString> contentMarker;
    };

    // Where the head a refusal names stands for this computer: another computer's version, a
    // version this computer holds at that very number (adopted), or one it holds that the head
    // numbers otherwise than its seal does, or that cannot be fetched to check (unchecked).
    enum class HeadStanding { foreign, adopted, unchecked };

    QCoro::Task<std::optional<SyncEngineOutcome>> send(OutboxItem item);
    QCoro::Task<HeadStanding> headStanding(QString docId, SyncConflictHead head);
    // Whether the head is a version this device asked to commit: its id is recorded here and
    // the service's bytes for it are the ones this device sealed.
    QCoro::Task<bool> isOwnHead(QString docId, SyncConflictHead head);
    // The content marker of `plaintext` when the local file already holds that version: this
    // device committed it (`sealed` is what it sealed), or the file's text is exactly its text.
    QCoro::Task<std::optional<QString>> heldHere(QString docId, QString versionId,
                                                 QByteArray sealed, QByteArray plaintext);

    // What a refusal (a 409) of a send means, judged once, as it arrives, against everything
    // this computer knows then: its own versions, the versions seen, what the pull has taken in
    // meanwhile and where the file stands.
    struct Refusal {
        enum class Kind {
            // The pull took the version in while it was out (its lease ended): nothing is left
            // to report.
            settled,
            // Its text is committed already as `versionId` at `seq`: that very version, which
            // this computer committed whatever a crash or a lost answer hid (`sameBytes`), or the
            // version whose text the file records it stands on. Nothing of it lost a race.
            committedBefore,
            // It may be such a version, and the service cannot tell now: tried again later.
            unknown,
            // The head is a version this computer holds at another number, or unchecked.
            unchecked,
            // The head is a version this computer holds there: the send goes on top of it.
            adopted,
            // Another computer's version won: a conflict.
            lostRace,
        };
        Kind kind = Kind::lostRace;
        QString versionId;  // committedBefore
        std::int64_t seq = 0;
        bool sameBytes = false;
    };
    QCoro::Task<Refusal> judgeRefusal(OutboxItem item, SendAttempt attempt, QString ticketVersionId,
                                      std::optional<SyncConflictHead> head);
    // The committed version that holds the refused text: the one whose sealed bytes are
    // `contentHash`, other than the ticket `ticketVersionId` (the attempt refused), being the
    // newest version seen, or one of this computer's own versions that the file stands on, that
    // it holds as a head, or that the service keeps with those very bytes; else the version the
    // file stands on when its recorded text is `contentMarker`. A lost race when there is none;
    // `unknown` when the service cannot be asked.
    QCoro::Task<Refusal> committedHolding(QString docId, QByteArray contentHash,
                                          std::optional<QString> contentMarker,
                                          QString ticketVersionId,
                                          std::optional<SyncConflictHead> head);
    // The outcome of a send refused for a text that `judged` shows committed before: the very
    // version, committed; none when another version holds the text (nothing was sent).
    std::optional<SyncEngineOutcome> sentBefore(const OutboxItem& item, const SendAttempt& attempt,
                                                const Refusal& judged);

    QCoro::Task<std::optional<SendAttempt>> rebase(QString docId, SyncConflictHead head,
                                                   SendAttempt attempt);
    std::optional<SyncEngineOutcome> handleCommitFailure(const SyncError& error,
                                                         const OutboxItem& item,
                                                         const QByteArray& snapshot);
    QCoro::Task<std::optional<SyncPullEvent>> pullEvent(SyncChange change);

    // A version's sealed bytes as fetched, and their plaintext.
    struct FetchedVersion {
        QByteArray sealed;
        QByteArray plaintext;
    };
    // Fetches a version (its address, its body held to the size the address gives, its
    // plaintext); the `deferred` event when it cannot be fetched now, the `skipped` one when it
    // never can.
    QCoro::Task<std::expected<FetchedVersion, SyncPullEvent>> fetchVersion(QString docId,
                                                                           QString versionId);
    // What a version's seal says of its place on its document's chain: whether it is a project
    // file bound to the document, the version it names as its parent (every version this build
    // seals names one), and the version its writer's file had last synced.
    struct SealedPlace {
        bool bound = false;
        std::optional<std::int64_t> parentSeq;
        std::int64_t lastSyncedSeq = 0;
    };
    static SealedPlace sealedPlace(const QByteArray& plaintext, const QString& docId);
    // How a version numbered `seq` stands against the newest version seen and the local file: an
    // event, or no event, when that decides it; none when it is to be fetched or taken. `fetched`:
    // `seq` is what the version's seal says, no longer the service's word.
    using Decision = std::optional<SyncPullEvent>;
    std::optional<Decision> standing(const QString& docId, const QString& versionId,
                                     std::int64_t seq,
                                     const std::optional<LocalDocumentState>& local,
                                     const std::optional<SeenVersion>& seen, bool fetched) const;
    // Why a downloaded version must not be taken (none when it may): its sealed bytes and what
    // they say, at `seq`, against the newest version seen.
    std::optional<QString> refusal(const QString& versionId, std::int64_t seq,
                                   const QByteArray& sealed, const SealedPlace& place,
                                   const std::optional<SeenVersion>& seen,
                                   std::int64_t localSeq) const;
    // Whether the document has moved on from where it stood when `wait` began: it has seen a
    // newer version since, one other than the version waited for.
    bool movedOn(const QString& docId, const DeferredVersion& wait) const;
    // How the list of waiting versions changes with one version change and its event: a
    // version that cannot be fetched now waits, one taken in or held ends the wait of an older
    // one, or of any the feed gave before it once the document has moved on.
    void noteWaiting(const SyncChange& change, const std::optional<SyncPullEvent>& event,
                     SyncDeferredVersions::Changes& waiting) const;
    // The events of one page of the feed, and how the list of waiting versions changes with it.
    // With `apply`, each version of a document is decided against its file as the page's events
    // before it leave it: those are applied (and their waiting changes written) before it is
    // decided, and what is returned is what is left to apply. The apply's or the list's error.
    QCoro::Task<std::expected<std::vector<SyncPullEvent>, QString>> pageEvents(
        std::vector<SyncChange> changes, SyncDeferredVersions::Changes& waiting,
        const SyncPullApply* apply);
    // Applies `events`, settles what was taken in, and writes how the waiting list changes
    // (adding the versions the apply could not write); the apply's or the list's error.
    QCoro::Task<std::expected<void, QString>> applyAndRecord(const SyncPullApply& apply,
                                                             std::vector<SyncPullEvent> events,
                                                             SyncDeferredVersions::Changes waiting);
    // Tries the waiting documents not in `tried` whose back-off has passed again, each on its
    // own.
    QCoro::Task<std::expected<void, QString>> retryDeferred(const SyncPullApply& apply,
                                                            std::set<QString> tried);
    // The newest version seen of a document, this page's versions included.
    std::optional<SeenVersion> seenVersion(const QString& docId) const;
    // `plaintext` with the version it follows written into its binding; as it is when it is no
    // project file bound to `docId`.
    static QByteArray withParent(const QByteArray& plaintext, const QString& docId,
                                 std::optional<std::int64_t> parentSeq);
    void recordSeen(const std::vector<SyncPullEvent>& events);
    QCoro::Task<std::optional<QString>> libraryTitle(QString docId);
    void cacheLibraryMetadata(const SyncBootstrap& bootstrap);
    QCoro::Task<> recordAdoptedHeads(std::vector<SyncPullEvent> events);
    // The document's queued versions whose sealed bytes are its version `versionId`, committed
    // by this device though it never learnt so (a crash, a lost answer): sent, and none of them
    // a failure. Those waiting are done (also one being sent again: its answer then finds
    // nothing to report), those given up on are settled.
    void settleCommitted(const QString& docId, const QString& versionId);
    // The document's queued versions whose sealed bytes are `contentHash`: done when waiting,
    // settled when given up on.
    void settleHolding(const QString& docId, const QByteArray& contentHash);
    // Sets aside the document's waiting versions written on a base below `headSeq`.
    void setAsideStale(const QString& docId, std::int64_t headSeq, const QString& why);

    // A committed version whose text is known here: the script's text (its content marker),
    // where it stands, and whether the document's file records it as where it stands.
    struct CommittedText {
        QString versionId;
        std::int64_t seq = 0;
        QString contentMarker;
        bool recorded = false;
    };
    // The newest committed version of the document whose text is known here: the newest version
    // seen, when this computer committed it, or the version the file stands on, whichever is
    // newer. None when neither says what its text is.
    QCoro::Task<std::optional<CommittedText>> committedText(QString docId);
    // Whether a queued version repeats `committed`: the same script's text, written on a base no
    // later than it.
    static bool repeats(const PendingSnapshot& queued, const CommittedText& committed);
    // Lets go the document's waiting versions that repeat `committed`, from the front of its
    // queue up to the first that does not (one being sent is left to its send, unless it is
    // `sending`). How many went.
    int letGoRepeats(const QString& docId, const CommittedText& committed,
                     const QString& sending = {});
    // The same, measured against committedText(); none when nothing is queued for the document.
    QCoro::Task<int> letGoCommittedRepeats(QString docId);

    OwnerThread m_ownerThread;
    SyncClient m_client;
    std::shared_ptr<SyncOutbox> m_outbox;
    std::shared_ptr<const SnapshotSealing> m_sealer;
    QString m_ownerScope;
    std::shared_ptr<SyncCursorStoring> m_cursorStore;
    std::shared_ptr<const SnapshotOpening> m_opener;
    std::shared_ptr<const MetadataTitleOpening> m_metadataOpener;
    std::shared_ptr<LocalDocumentStateProviding> m_stateProvider;
    std::shared_ptr<CurrentSnapshotProviding> m_snapshotProvider;
    QString m_deviceDisplayName;
    std::function<QDateTime()> m_now;

    std::map<QString, QString> m_knownHeadVersion;
    std::map<QString, std::int64_t> m_knownHead;
    std::map<QString, QByteArray> m_libraryMetadata;
    std::shared_ptr<SyncSeenVersions> m_seenVersions;
    std::shared_ptr<SyncDeferredVersions> m_deferredVersions;
    std::shared_ptr<SyncOwnVersions> m_ownVersions;
    std::map<QString, SeenVersion> m_fetched;  // the versions of the page being pulled
    // Per waiting document, the version whose tries back off, how many were made and when the
    // next may be (one that reads further off than its pause was timed by a clock set back
    // since, and is over); in memory, so a launch tries each waiting version once at its first
    // pass.
    struct WaitRetry {
        QString versionId;
        int tries = 0;
        QDateTime notBefore;
    };
    std::map<QString, WaitRetry> m_waitRetries;
    bool m_isPulling = false;
    bool m_isReconciling = false;
    bool m_reconcileRematerializesMissingFiles = false;
    bool m_didBootstrapForTitlesThisPass = false;
    bool m_isDraining = false;
    QString m_deviceId;
};

}  // namespace vivevod::sync
