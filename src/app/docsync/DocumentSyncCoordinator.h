#pragma once

#include "docsync/SnapshotEnqueueing.h"
#include "docsync/SyncFirstSends.h"

#include "documents/DocumentIdentityRegistry.h"
#include "model/CompleteScriptData.h"
#include "platform/RunScope.h"
#include "project/FileMetadata.h"
#include "project/SyncBinding.h"
#include "syncsession/DocumentSyncCoordination.h"
#include "syncsession/SyncPreference.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

class HeldFolder;
class SyncSignals;
class UserDefaults;

struct SyncSkipReason {
    enum class Kind {
        claimNotCorroborated,  // `resolution`: the registry's answer
        wrongEnvironment,      // `boundEnv`: the binding's environment
        benchmarkDocument,
        syncNotConfigured,
        notSignedIn,
        noEngine,
        unbound,
        identityUnknown,
    };
    Kind kind = Kind::unbound;
    std::optional<IdentityResolution> resolution;
    SyncEnvironment boundEnv = SyncEnvironment::prod;

    SyncSkipReason() = default;
    SyncSkipReason(Kind k, std::optional<IdentityResolution> r = std::nullopt,
                   SyncEnvironment env = SyncEnvironment::prod)
        : kind(k), resolution(std::move(r)), boundEnv(env) {}
    friend bool operator==(const SyncSkipReason&, const SyncSkipReason&) = default;
};

// What became of one save.
struct SyncSaveDecision {
    enum class Kind {
        enqueue,        // in the outbox under `docId`
        enqueueFailed,  // the engine refused it (`error`); it is tried again at the next checkpoint
        skip,           // `reason`
    };
    Kind kind = Kind::skip;
    QString docId;
    SyncSkipReason reason;
    QString error;

    static SyncSaveDecision skipped(SyncSkipReason reason) {
        return {Kind::skip, {}, std::move(reason), {}};
    }
    static SyncSaveDecision enqueued(QString docId) {
        return {Kind::enqueue, std::move(docId), {}, {}};
    }
    static SyncSaveDecision failed(QString docId, QString error) {
        return {Kind::enqueueFailed, std::move(docId), {}, std::move(error)};
    }
    friend bool operator==(const SyncSaveDecision&, const SyncSaveDecision&) = default;
};

enum class SyncCheckpointTrigger {
    autosave,
    explicitSave,
    documentClose,
    appBackground,
    appTermination,
    idleElapsed
};

// A file whose binding the identity registry did not confirm; nothing of it uploads.
struct UnresolvedSyncClaim {
    QString url;
    QString claimedDocId;
    IdentityResolution resolution;
    friend bool operator==(const UnresolvedSyncClaim&, const UnresolvedSyncClaim&) = default;
};

// Why an automatic binding failed.
struct AutoBindFailure {
    QString text;
    // No answer came from the service: the binding goes as soon as it answers again.
    bool unreachable = false;
    // How long the service asked to be left alone ("Retry-After"), in seconds: the binding is
    // not tried again before then, held to the back-off's cap as a failed send is.
    std::optional<double> retryAfter = std::nullopt;

    // The failure `text` of a binding that ended with `error` (none: it never reached the
    // binder).
    static AutoBindFailure of(QString text, const std::optional<SyncBindError>& error) {
        return {std::move(text), error && error->serviceUnreachable,
                error ? error->retryAfter : std::nullopt};
    }
};

// What may become of a file that one of sync's own lists names (the files to bind and send, the
// conflict copies being settled), judged before anything reads it.
struct ListedFileVerdict {
    enum class Kind {
        take,      // bound and sent as the list says, through `folder`
        gone,      // no file there: nothing of it is left to send
        optedOut,  // the writer keeps it off sync
        refused,   // not a file the list may name (`why`): set aside, never bound
        notNow,    // its path cannot be looked at now (`why`): kept, and looked at again later
    };
    Kind kind = Kind::take;
    QString why;
    // take: the folder that holds the file, held open as it was judged, reached from the root
    // without following a link. The file is read and written there by its name (never through
    // a link), whatever the path names meanwhile.
    std::shared_ptr<const HeldFolder> folder;
    friend bool operator==(const ListedFileVerdict&, const ListedFileVerdict&) = default;
};

struct SyncAutoBindResult {
    bool bound = false;
    QString docId;  // bound
    QString error;  // failed
    friend bool operator==(const SyncAutoBindResult&, const SyncAutoBindResult&) = default;
};

// The enqueues between their start and the engine's answer; the quit flush waits for them.
class InflightEnqueues {
  public:
    void increment();
    void decrement();  // wakes the waiters
    int count() const;
    std::mutex& mutex() { return m_mutex; }
    std::condition_variable& condition() { return m_condition; }
    int countLocked() const { return m_count; }

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_count = 0;
};

// The documents with snapshots in the outbox since their last checkpoint.
class PendingCheckpointDocs {
  public:
    void insert(const QString& docId);
    bool contains(const QString& docId) const;
    std::size_t count() const;
    std::set<QString> takeAll();

  private:
    mutable std::mutex m_lock;
    std::set<QString> m_docIds;
};

// How the main thread waits with a deadline: until `done` holds (checked under `lock`) or
// `seconds` have passed; true when `done` holds. Tests put a clock of their own here.
struct BoundedWait {
    std::function<bool(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                       const std::function<bool()>& done, double seconds)>
        wait;
    static BoundedWait system();
};

// The main-thread hub between the document windows' saves and the sync engine. A save is
// decided here (skipped, with the reason, or handed to the engine's outbox after the identity
// registry corroborated the file's claim, off the main thread); queued snapshots are sent at
// checkpoints (at once after an explicit save or the first autosave of a document or one whose
// last checkpoint is 300 s old, else after 30 quiet seconds, and whenever a window closes, the
// application stops being active or quits); the quit flush waits at most 1.5 s for enqueues
// still running and 1.5 s more for the drain. An unbound file saved while the sync preference is
// on is bound automatically, and the text that save wrote (as the file holds it, never newer
// unsaved text) is then queued as its document's first version; the file is kept on the
// account's list of first sends (SyncFirstSends) from before its binding until that version is
// queued, so that a launch after a quit or a crash in between binds and sends it with no other
// save. A binding that fails is tried again after the back-off of a failed send, sooner when it
// found the service unreachable and the service answers again, and given up (said on the
// script's chip) after the same day of failures; saving the script again starts it over. The
// list names only files this computer keeps a record of, each judged before anything reads it
// (judgeListedFiles()) and then bound, read and sent through the folder its judging held, never
// through a link; an entry that cannot be judged now stays and backs off as a failed binding.
// The engine slot follows the sync session (SyncCoordinator).
//
// What waits in the outbox is also sent without a save: once an engine is attached (a launch
// with versions still queued), when the network comes back, when the service answers again
// (serviceAnswered(): the versions whose last send could not reach it go at once), and after
// every drain that leaves versions waiting, once the back-off of the one due first is over. That
// pause doubles with each failed send of the version (from `firstRetryPause` up to
// `longestRetryPause`) and starts again from nothing once it is sent, so a failing or absent
// service is never asked in a tight loop; while the network is down nothing is sent on its own.
// With the application in the background no pull pass runs to tell that the service is back:
// while something waits for it (a version, a first send), each look comes at least every
// `serviceProbePause` and asks the service something small first; its answer is taken as a
// pass's would be (serviceAnswered()), and said (serviceAnsweredInBackground()) so that what
// other computers sent is taken in as this one sends. Nothing is asked while nothing waits.
class DocumentSyncCoordinator : public QObject {
    Q_OBJECT
  public:
    static constexpr double autosaveCheckpointInterval = 300;
    static constexpr double quitEnqueueWait = 1.5;
    static constexpr double quitDrainBudget = 1.5;

    // Bare: every function answers "no" and nothing is observed; tests fill what they need.
    explicit DocumentSyncCoordinator(QObject* parent = nullptr);
    ~DocumentSyncCoordinator() override;

    // The process-wide coordinator with the live services, observing the application.
    static DocumentSyncCoordinator& shared();

    // ---- ties to the rest of the application
    std::function<bool()> isSyncConfigured;
    std::function<bool()> isSignedIn;
    // Any thread.
    std::function<IdentityResolution(const QString& docId, const QString& url)> corroborate;
    std::function<SyncPreference()> preference;
    // Binds the file at `url`; with `through`, the file is the one of that name in the folder
    // held (a listed file, as it was judged), never reached through a link.
    using AutoBind = std::function<QCoro::Task<std::expected<SyncBindOutcome, AutoBindFailure>>(
        QString url, std::shared_ptr<const HeldFolder> through)>;
    AutoBind autoBind;
    std::function<bool(const QString& url)> isOptedOutOfSync;
    // The signed-in account's scope, whose list of first sends is used; none: the list is kept
    // in memory only.
    std::function<std::optional<QString>()> accountScope;
    // The files this computer keeps a record of (the identity registry's): the only ones sync's
    // own lists may name.
    std::function<std::vector<QString>()> keptFiles;
    std::function<SyncEnvironment()> resolveEnvironment;
    std::function<QDateTime()> now;
    // Whether the network is up (the bare coordinator assumes it is).
    std::function<bool()> isOnline;
    double idleWindow = 30;
    // Seconds between sends of what waits: after a version was queued and not yet tried, and
    // after its first failed send (doubling with each further failure up to the longest).
    double shortestSendPause = 1;
    double firstRetryPause = 5;
    double longestRetryPause = 300;
    // In the background, the longest pause between looks while something waits for the service.
    double serviceProbePause = 30;
    BoundedWait boundedWait = BoundedWait::system();
    SyncSignals* syncSignals = nullptr;  // none: announces nothing
    // Keeps the files bound automatically until their first version is queued; none: nothing is
    // kept for a later launch.
    UserDefaults* defaults = nullptr;

    // What sync's own lists may name, each path judged before anything reads it: an absolute,
    // standardized path, not kept off sync, of a regular file no larger than a project file can
    // be, that this computer keeps a record of (keptFiles()). The lists hold paths as they were
    // with every link on them resolved, so nothing on the way is followed: the folder is reached
    // from the root one folder at a time, none of them a link, and held (the verdict's folder);
    // the file is looked at there, a link refused. A FIFO or a device is judged without being
    // opened. A path whose folder cannot be looked at now (no permission, an error of the disk,
    // a folder on the way missing, as on a volume not mounted yet) is not judged: notNow.
    std::vector<ListedFileVerdict> judgeListedFiles(const std::vector<QString>& paths) const;
    // Why the first send of the file was given up (its last failure), until it is saved again;
    // none when it was not.
    std::optional<QString> firstSendStopped(const QString& url);

    // ---- observed state
    const std::shared_ptr<SnapshotEnqueueing>& engine() const { return m_engine; }
    void setEngine(std::shared_ptr<SnapshotEnqueueing> engine);
    const std::map<QString, UnresolvedSyncClaim>& unresolvedClaims() const { return m_claims; }
    const std::optional<SyncSaveDecision>& lastDecision() const { return m_lastDecision; }
    bool isCheckpointDraining() const { return m_isCheckpointDraining; }
    const std::optional<SyncAutoBindResult>& lastAutoBindResult() const {
        return m_lastAutoBindResult;
    }
    const std::map<QString, QDateTime>& lastCheckpointAt() const { return m_lastCheckpointAt; }
    const std::set<QString>& autoBindInFlight() const { return m_autoBindInFlight; }
    const std::set<QString>& autoBoundThisLaunch() const { return m_autoBoundThisLaunch; }
    std::optional<SyncEnvironment> runtimeEnvironment() const { return m_runtimeEnvironment; }
    bool isIdleCheckpointScheduled() const { return m_idleTimer.isActive(); }
    // A send of what waits in the outbox is scheduled, and in how many milliseconds.
    bool isSendScheduled() const { return m_sendTimer.isActive(); }
    int scheduledSendIn() const { return m_sendTimer.remainingTime(); }
    // Documents whose last save the engine refused, waiting for the next checkpoint.
    std::set<QString> failedEnqueues() const;
    // Why the engine refused the document's last save; none when it was not refused.
    std::optional<QString> failedEnqueueError(const QString& docId) const;

    PendingCheckpointDocs& pendingCheckpoints() { return *m_pending; }
    InflightEnqueues& inflightEnqueues() { return *m_inflight; }

    // Documents removed from sync elsewhere whose file could not be unbound, with the reason;
    // the status chip shows them.
    const std::map<QString, QString>& unbindFailures() const { return m_unbindFailures; }
    void recordUnbindFailure(const QString& docId, const QString& reason);

    // ---- operations (main thread)
    void documentDidSave(const QString& url, const FileMetadata& metadata,
                         const QByteArray& fileData, bool isBenchmarkDocument,
                         SyncCheckpointTrigger trigger, const CompleteScriptData& snapshot);
    void checkpointAfterEnqueue(const QString& docId, SyncCheckpointTrigger trigger);
    void checkpointIfPending(SyncCheckpointTrigger trigger, double budget, bool detached);
    void drainCheckpoints(double budget, bool detached);
    void scheduleIdleCheckpoint();
    void flushForQuit();
    // Sends what waits in the outbox when something of it is due, else schedules the send for
    // when it is; nothing while there is no engine or the network is down.
    void sendWaiting();
    // The network came back (a send of what waits) or went (no send on its own until it is back).
    void reachabilityDidChange();
    // The service answered (a pull pass reached it): the versions whose last send could not
    // reach it are sent at once, not after their back-off.
    void serviceAnswered();
    void autoBindIfEligible(const QString& url);
    // A conflict copy that holds this computer's text, its script having taken another
    // computer's version: bound as a document of its own and sent at once, so that every
    // computer of the account gets it. True once it is bound and its version queued (or already
    // committed); false when it cannot be now (logged), to be tried again. Done again it
    // repeats nothing: a bound copy stays bound, a queued version is replaced by the same text.
    // With `through`, the copy is the one of its name in that folder, as a list's verdict held
    // it.
    QCoro::Task<bool> syncConflictCopy(QString url,
                                       std::shared_ptr<const HeldFolder> through = nullptr);
    // A binding that holds its function until it has finished: the coordinator may be gone by
    // then (its runs settle it).
    static QCoro::Task<std::expected<SyncBindOutcome, AutoBindFailure>> bindHolding(
        AutoBind bind, QString path, std::shared_ptr<const HeldFolder> through);
    // The quit, deactivation and window-close observers; once.
    void installApplicationObservers();

  signals:
    void engineChanged();
    void lastDecisionChanged();
    void unresolvedClaimsChanged();
    void checkpointDrainingChanged();
    void autoBindChanged();
    void unbindFailuresChanged();
    // Every enqueue's answer has been recorded on the main thread.
    void enqueueRecorded();
    // In the background, a look at what waits found the service answering.
    void serviceAnsweredInBackground();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct HeldSnapshot {
        QString url;
        SyncBinding binding;
        QByteArray fileData;
        CompleteScriptData snapshot;
        SyncCheckpointTrigger trigger = SyncCheckpointTrigger::explicitSave;
        QString refusal;  // the engine's answer when it refused the snapshot
        // Told of the decision once it is recorded (a retry is not told again).
        std::function<void(const SyncSaveDecision&)> recorded;
    };

    void decideAndEnqueue(const QString& url, const FileMetadata& metadata,
                          const QByteArray& fileData, bool isBenchmarkDocument,
                          SyncCheckpointTrigger trigger, const CompleteScriptData& snapshot,
                          std::function<void(const SyncSaveDecision&)> recorded);
    void startEnqueue(HeldSnapshot held);
    void recordEnqueue(const HeldSnapshot& held, const SyncSaveDecision& decision);
    void setLastDecision(SyncSaveDecision decision);
    void setDraining(bool draining);
    // Hands everything due to the engine; afterwards looks at what still waits.
    void startDrain(double budget, bool detached);
    // Asks the engine what waits; `afterDrain`: a drain has just ended, so nothing is sent now.
    void lookAtWaiting(bool afterDrain);
    void waitingAnswered(const WaitingSends& waiting, bool afterDrain);
    // The send timer's look: in the background the service is asked first.
    void lookAgain();
    // Whether a new script of this account waits for its first send (one not given up).
    bool firstSendsWait();
    void retryFailedEnqueues();
    // Queues the text the file bound to sync holds now as its document's version (seen as one
    // save, sent at once) unless the service has a version of it already; true once it is queued
    // or on the service.
    QCoro::Task<bool> sendBoundFile(QString url, std::shared_ptr<const HeldFolder> through);
    // The files bound automatically in an earlier run (or this one) whose first version is not
    // queued yet: bound (again) and sent, once sync is ready and their back-off is over.
    void resumeFirstSends();
    // The signed-in account's list of first sends.
    SyncFirstSends& firstSends();
    // Starts the binding of `url` (listed under `key`; through the folder a verdict held).
    void startAutoBind(const QString& url, const QString& key,
                       std::shared_ptr<const HeldFolder> through = nullptr);
    // Records a failed binding of the file listed under `key`: its back-off, or its end.
    void autoBindFailed(const QString& key, const AutoBindFailure& failure);
    // Resumes the first sends when the next one's back-off is over.
    void scheduleFirstSends();
    void announce(void (SyncSignals::*signal)());
    QCoro::Task<> runAutoBind(QString url, QString key, std::shared_ptr<const HeldFolder> through);

    std::shared_ptr<SnapshotEnqueueing> m_engine;
    std::map<QString, UnresolvedSyncClaim> m_claims;
    std::optional<SyncSaveDecision> m_lastDecision;
    bool m_isCheckpointDraining = false;
    std::optional<SyncAutoBindResult> m_lastAutoBindResult;
    std::map<QString, QDateTime> m_lastCheckpointAt;
    std::set<QString> m_autoBindInFlight;
    std::set<QString> m_autoBoundThisLaunch;
    std::unique_ptr<SyncFirstSends> m_firstSends;
    std::optional<SyncEnvironment> m_runtimeEnvironment;
    std::map<QString, HeldSnapshot> m_failedEnqueues;  // by document id
    std::map<QString, QString> m_unbindFailures;
    std::shared_ptr<PendingCheckpointDocs> m_pending = std::make_shared<PendingCheckpointDocs>();
    std::shared_ptr<InflightEnqueues> m_inflight = std::make_shared<InflightEnqueues>();
    QTimer m_idleTimer;
    QTimer m_sendTimer;
    QTimer m_firstSendTimer;
    bool m_observersInstalled = false;
    bool m_inBackground = false;  // the application is not active: no pull pass runs
    RunScope m_runs;
};

}  // namespace vivevod
