#pragma once

#include "SyncStatusChipPresentation.h"

#include "syncsession/SyncPreference.h"
#include "syncsession/SyncSessionState.h"

#include "platform/RunScope.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

class DocumentSyncCoordinator;
class SyncEngineSnapshotSink;
class SyncSignals;

// What the chip asks the outbox; never fails.
class SyncStatusProbing {
  public:
    virtual ~SyncStatusProbing() = default;
    // Items still waiting to be sent for the document.
    virtual QCoro::Task<std::int64_t> pendingUploadCount(QString docId) = 0;
    // An unresolved abandoned upload of any document whose last failure is not remote-missing.
    virtual QCoro::Task<bool> hasFailedUploads() = 0;
    // An unresolved abandoned upload of the document whose last failure is remote-missing.
    virtual QCoro::Task<bool> isRemoteMissing(QString docId) = 0;
    // The outbox lost data when it loaded its store.
    virtual QCoro::Task<bool> isOutboxCorrupted() = 0;
    // A newer version of the document from another computer waits to be taken in: it could not
    // be fetched or written here yet, and is tried again on its own.
    virtual QCoro::Task<bool> isAwaitingRemoteVersion(QString docId) = 0;
    // The document's next version could not be sent because the service could not be reached,
    // and waits to be tried again on its own (a send the service answered, or that failed after
    // it answered, is not this).
    virtual QCoro::Task<bool> isWaitingToRetry(QString docId) {
        (void)docId;
        co_return false;
    }
    // When the document's next version, whose last send failed, is sent again at the earliest
    // (the end of its back-off); none when it waits for nothing (never tried, being sent).
    virtual QCoro::Task<std::optional<QDateTime>> nextRetryAt(QString docId) {
        (void)docId;
        co_return std::nullopt;
    }
};

// The outbox of an attached engine, asked on the engine's thread.
std::shared_ptr<SyncStatusProbing> makeEngineStatusProbe(
    std::shared_ptr<SyncEngineSnapshotSink> sink);

// The model behind one window's sync status chip: whenever something may have changed it reads
// its inputs and derives one presentation. While it runs it refreshes at once, on each of nine
// notifications, on a poll (5 seconds while sync is on, 300 otherwise) and on a nudge; any
// number of those arriving during a refresh cause exactly one more. Main thread.
class SyncStatusChipModel : public QObject {
    Q_OBJECT
  public:
    // The reading functions, each called at most once per refresh, on the main thread.
    struct Inputs {
        std::function<SyncSessionState()> sessionState;
        std::function<SyncPreference()> preference;
        std::function<std::shared_ptr<SyncStatusProbing>()> probe;
        std::function<bool()> isOnline;
        std::function<bool()> isActivelyDraining;
        std::function<void()> startReachability;
        std::function<std::optional<QDateTime>(const QString& docId)> lastCommittedAt;
        std::function<bool(const QString& path)> hasUnresolvedClaim;
        std::function<bool(const QString& path)> isOptedOut;
        std::function<bool()> unsavedOptOutIntent;
        std::function<bool()> isSignedIn;
        std::function<bool()> hasUnsyncedLocalChanges;
        std::function<std::optional<SyncEnvironment>()> wrongEnvironment;
        std::function<QDateTime()> now;
        // The saves it refused and the documents it could not unbind; a change of either
        // refreshes the chip. None: neither is shown.
        DocumentSyncCoordinator* coordinator = nullptr;
    };

    // The live services: the bootstrapper's session, the account's preference, the attached
    // engine's outbox, reachability, the commit ledger, the coordinator's claims and drains, the
    // opt-out list and the sign-in; the window answers for its own changes and environment.
    static Inputs standardInputs(std::function<bool()> hasUnsyncedLocalChanges,
                                 std::function<std::optional<SyncEnvironment>()> wrongEnvironment,
                                 std::function<bool()> unsavedOptOutIntent);

    static constexpr int pollIntervalMs = 5000;
    static constexpr int idleIntervalMs = 300000;
    using SyncSignal = void (SyncSignals::*)();
    // The sync signals a running model refreshes on, each on a later turn of the main thread's
    // loop (besides the sign-in's AuthSignals and the documents' dirty state on EditorSignals).
    static const std::vector<SyncSignal>& observedSignals();

    // `syncSignals`: where the sync family announces itself (none: the model hears only the
    // sign-in, the dirty state and its poll).
    SyncStatusChipModel(Inputs inputs, SyncSignals* syncSignals, QObject* parent = nullptr);
    ~SyncStatusChipModel() override;

    const std::optional<SyncStatusChipPresentation>& presentation() const { return m_presentation; }
    const std::optional<QString>& docId() const { return m_docId; }
    const std::optional<QString>& documentURL() const { return m_documentURL; }
    // A different value clears the presentation and nudges.
    void setDocId(const std::optional<QString>& docId);
    void setDocumentURL(const std::optional<QString>& url);

    void run();
    void stop();
    bool isRunning() const { return m_running; }
    // One more refresh when running; nothing otherwise.
    void nudge();
    int refreshCount() const { return m_refreshes; }

  signals:
    void presentationChanged();
    void refreshed();

  private:
    QCoro::Task<void> refresh();
    void refreshNow();
    void scheduleRefresh();
    void publish(const SyncStatusChipPresentation& presentation);
    void schedulePoll();

    Inputs m_inputs;
    SyncSignals* m_syncSignals = nullptr;
    std::optional<SyncStatusChipPresentation> m_presentation;
    std::optional<QString> m_docId;
    std::optional<QString> m_documentURL;
    std::vector<QMetaObject::Connection> m_connections;
    QTimer m_poll;
    bool m_running = false;
    bool m_refreshing = false;
    bool m_nudged = false;
    bool m_scheduled = false;
    int m_refreshes = 0;
    RunScope m_runs;
};

}  // namespace vivevod
