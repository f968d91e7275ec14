#pragma once

#include "DocumentSyncCoordinator.h"
#include "SyncCommitMarkerWriter.h"
#include "SyncConflictCopies.h"
#include "SyncDocumentFiles.h"
#include "SyncFileStore.h"
#include "SyncRemoteAppliers.h"
#include "SyncSettleJournal.h"

#include "SyncEngine.h"
#include "documents/UnifiedDocumentRow.h"
#include "platform/RunScope.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

class DocumentIdentityRegistry;
class SyncEngineSnapshotSink;
class UserDefaults;

// What a pass or a download did, added up over its batches.
struct SyncPullPassSummary {
    std::int64_t materialized = 0;
    std::int64_t fastForwarded = 0;
    std::int64_t refused = 0;
    std::int64_t conflictCopies = 0;
    std::int64_t deferred = 0;
    std::int64_t skipped = 0;
    std::int64_t unbound = 0;

    void add(const SyncPullPassSummary& other);
    bool isEmpty() const { return *this == SyncPullPassSummary{}; }
    friend bool operator==(const SyncPullPassSummary&, const SyncPullPassSummary&) = default;
};

// The answer of an explicit download: its outcome, and with `materialized` how many documents
// it wrote or advanced.
struct SyncDownloadResult {
    SyncDownloadOutcome outcome = SyncDownloadOutcome::nothingFound;
    std::int64_t count = 0;
    friend bool operator==(const SyncDownloadResult&, const SyncDownloadResult&) = default;
};

// What one applied batch leaves for the engine: the documents whose engine cache is to be
// forgotten, and per document whose event could not be applied here (its file could not be
// written), why: its version waits and is tried again on its own.
struct SyncPullBatchOutcome {
    std::vector<QString> forget;
    std::map<QString, QString> notApplied;
};

// Applies one batch of remote events on the main thread: what it leaves for the engine, or the
// failure that ends the pass (the cursor then stays).
using SyncPullBatchApply = std::function<std::expected<SyncPullBatchOutcome, QString>(
    const std::vector<sync::SyncPullEvent>&)>;

// What the driver needs of an engine. Called on the main thread; the batches are applied there
// too; the puller forgets the documents a batch names before it goes on.
class SyncPulling {
  public:
    virtual ~SyncPulling() = default;
    virtual QCoro::Task<std::expected<void, QString>> pull(SyncPullBatchApply apply) = 0;
    virtual QCoro::Task<std::expected<int, QString>> reconcile(bool rematerializingMissingFiles,
                                                               SyncPullBatchApply apply) = 0;
    // The document's uploads that lost a race are settled: a conflict copy holds their text.
    virtual void resolveSupersededUploads(const QString& docId) { (void)docId; }
};

// The engine of a ready session as a puller: the pass runs on the engine's thread and each batch
// is carried to the main thread and back.
std::shared_ptr<SyncPulling> makeEnginePuller(std::shared_ptr<SyncEngineSnapshotSink> sink);

// Brings the changes made on the writer's other machines into this machine's files: a pass when
// a puller is attached, when the application becomes active and every 30 seconds while it is
// active, in the background whenever what waits to be sent finds the service answering, a
// download-missing reconcile at most once a week, and an explicit download for the start
// window. Each batch is applied one document at a time: new documents are written into
// the library folder, descendant versions fast-forward the local file (reloading a clean
// window), refused or conflicting versions are kept as conflict copies, removals unbind the
// file. Main thread.
class SyncPullPasses : public QObject {
    Q_OBJECT
  public:
    struct Dependencies {
        SyncFileStore store;
        DocumentIdentityRegistry* registry = nullptr;
        OpenDocumentInspecting openDocuments;
        std::function<void(const QString& path, const std::optional<SyncBinding>& binding)>
            applyInMemoryBinding;
        SyncConflictCopyResolver conflictCopies;
        // Records a version the local file already holds as where the file stands.
        SyncCommitMarkerWriter commitMarkers;
        // Main thread: a conflict copy that holds this computer's text, written where its
        // script took another computer's version, becomes a synced document of its own (so the
        // other computer gets it too); `done` is told whether it is bound and its version queued
        // or committed; `through`: the copy as the settle journal's verdict held it. None: it
        // stays on this computer.
        std::function<void(const QString& url, std::shared_ptr<const HeldFolder> through,
                           std::function<void(bool settled)> done)>
            syncConflictCopy;
        // The copies whose settling is under way; none: a crash may leave one unsynced.
        std::shared_ptr<SyncSettleJournal> settleJournal;
        // What may become of the copies the journal names, judged before anything reads them
        // (DocumentSyncCoordinator::judgeListedFiles()); none: each is taken.
        std::function<std::vector<ListedFileVerdict>(const std::vector<QString>& paths)>
            judgeListed;
        std::function<void(const SyncRemoteUnbindApplier::Outcome&)> stoppedSyncing;
        std::function<SyncEnvironment()> environment;
        std::function<bool()> vaultKeyAvailable;
        std::function<void(std::int64_t materialized, std::int64_t advanced)> recordCrossDevicePull;
        // Tells the writer about remote changes that were skipped for good.
        std::function<void(const std::vector<QString>& docIds)> skippedChanges;
        // Main thread: a pass reached the service (what waits to be sent may go at once).
        std::function<void()> serviceAnswered;
        UserDefaults* defaults = nullptr;
        std::function<QDateTime()> now;
        int intervalMs = 30000;
        bool observeApplicationActivity = true;
    };

    static constexpr const char* lastReconcileKey = "vivevod.sync.lastReconcileAt";
    static constexpr std::int64_t reconcileIntervalSeconds = 604800;

    // The live services: the library folder, the shared registry, the open windows, the
    // conflict copy notices and the standard preferences.
    static Dependencies standardDependencies();
    // The process-wide passes, installed into the session's pull driver.
    static SyncPullPasses& shared();
    static void installShared();

    explicit SyncPullPasses(Dependencies deps, QObject* parent = nullptr);
    ~SyncPullPasses() override;

    void attach(std::shared_ptr<SyncPulling> puller);
    void detach();
    bool isAttached() const { return m_puller != nullptr; }
    bool isRunning() const { return m_isRunning; }
    bool isPolling() const { return m_pollTimer.isActive(); }
    const std::optional<SyncPullPassSummary>& lastSummary() const { return m_lastSummary; }

    QCoro::Task<void> runPass();
    QCoro::Task<SyncDownloadResult> downloadMissing();

    // One batch; what the puller calls back.
    struct BatchResult {
        SyncPullPassSummary summary;
        std::vector<QString> forget;            // documents whose engine cache is dropped
        std::vector<QString> skippedDocIds;     // documents whose change will not be retried
        std::map<QString, QString> notApplied;  // documents whose file could not be written, why
    };
    std::expected<BatchResult, QString> apply(const std::vector<sync::SyncPullEvent>& events);
    // The head that won a lost race of this computer's version, applied as a batch.
    void applyLostRace(const std::vector<sync::SyncPullEvent>& events);
    // A conflict copy holding this computer's text of `scriptDocId`: entered in the settle
    // journal and made a synced document of its own; it leaves the journal once its version is
    // queued or committed.
    void syncKeptCopy(const QString& url, const QString& scriptDocId,
                      std::shared_ptr<const HeldFolder> through = nullptr);
    // Finishes every settling a crash cut short: each journalled copy that still exists is
    // bound and sent. Called when a puller is attached and at every pass, until it succeeds
    // (binding needs the unlocked library, which may come after the puller). A copy that is gone
    // or kept off sync leaves the journal; one the journal may not name (judgeListed) is set
    // aside and said once; all of them in one write of the journal.
    void resumeSettling();

    // Remote changes the engine skipped in this run (they are not retried).
    std::int64_t skippedRemoteChanges() const { return m_skippedTotal; }

    // The application became active or resigned.
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // In the background no pass runs on its own: one runs whenever `coordinator`'s look at what
    // waits finds the service answering, so that what other computers sent comes in as this one
    // sends.
    void passWhenServiceAnswersInBackground(DocumentSyncCoordinator& coordinator);

  signals:
    void passFinished();

  private:
    struct PendingConflictCopy {
        QString docId;
        QByteArray remotePlaintext;
        QString versionId;
        std::optional<QString> originalURL;
        std::optional<std::int64_t> forkedAtSeq;
    };
    struct SummaryBox {
        std::mutex mutex;
        SyncPullPassSummary summary;
        std::vector<QString> skippedDocIds;
        void add(const BatchResult& batch) {
            std::lock_guard lock(mutex);
            summary.add(batch.summary);
            skippedDocIds.insert(skippedDocIds.end(), batch.skippedDocIds.begin(),
                                 batch.skippedDocIds.end());
        }
        std::vector<QString> skipped() {
            std::lock_guard lock(mutex);
            return skippedDocIds;
        }
        SyncPullPassSummary read() {
            std::lock_guard lock(mutex);
            return summary;
        }
    };

    SyncPullBatchApply batchStep(std::shared_ptr<SummaryBox> box);
    QCoro::Task<void> reconcileIfDue(std::shared_ptr<SyncPulling> puller,
                                     std::shared_ptr<SummaryBox> box);
    std::expected<bool, QString> writeConflictCopy(const PendingConflictCopy& pending);
    // Keeps a script's own text (`localBytes`, the file at `url`) as a conflict copy before the
    // script takes the arriving version; the copy's path, or none when it could not be written.
    // A copy that already holds exactly that text (one a crash left before the script took the
    // other version) is used again rather than written twice.
    std::optional<QString> keepLocalText(const sync::SyncPullEvent& event,
                                         const QByteArray& localBytes, const QString& url);
    // Tells the writer again of a copy whose settling a crash cut short (its notice may have
    // gone with the crash).
    void reportKeptCopy(const QString& copy, const QString& scriptDocId);
    // A conflict copy of the script at `url` that holds exactly the text of `localBytes`.
    std::optional<QString> existingCopyOf(const QString& docId, const QByteArray& localBytes,
                                          const QString& url) const;
    void startCatchUpPass();
    void startPolling();
    void finishPass(const std::shared_ptr<SummaryBox>& box);
    void postRecentsChanged();

    Dependencies m_deps;
    std::shared_ptr<SyncPulling> m_puller;
    QTimer m_pollTimer;
    bool m_isRunning = false;
    bool m_didConsiderReconcile = false;
    std::optional<SyncPullPassSummary> m_lastSummary;
    std::set<QString> m_copiedRemoteVersions;
    std::set<QString> m_copiesSyncing;  // journalled copies whose syncing runs now
    std::set<QString> m_resumesTold;    // journalled copies the writer was told of this run
    QMetaObject::Connection m_activity;
    std::int64_t m_skippedTotal = 0;
    RunScope m_runs;
};

}  // namespace vivevod
