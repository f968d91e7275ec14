#pragma once

#include "DocumentSyncCoordination.h"
#include "SyncEngineSnapshotSink.h"
#include "SyncSessionState.h"

#include "RecoveryCode.h"
#include "SyncClient.h"
#include "SyncDeviceIdentityStore.h"
#include "TelemetryEvent.h"
#include "VaultKEKSource.h"
#include "VaultKeyLocalStore.h"
#include "VaultManager.h"

#include "project/SyncBinding.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QVariantMap>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class SyncSignals;

namespace sync_session {
inline constexpr const char* wrapAlgorithm = "FOLW1-HKDF-AESGCM";
}  // namespace sync_session

// The sync session of the signed-in account: fetches the account's bootstrap record, registers
// this machine as a device, opens or creates the library key through its key-encryption-key
// sources, builds the engine and attaches it to document sync coordination. Where it stands is
// one observable value, state(); every real change of it emits stateChanged() and then
// SyncSignals::sessionStateDidChange.
//
// Stages never throw: their failures become the state `failed` with a stage and a message.
// The vault manager's calls run on a pool thread (a key source may wait for the writer) and the
// session awaits them without blocking the event loop. Main thread only; the session is held by
// shared pointers and keeps itself alive across the awaits of its operations.
class SyncSession : public QObject, public std::enable_shared_from_this<SyncSession> {
    Q_OBJECT
  public:
    using Source = VaultManager::Source;
    using Capture = std::function<void(TelemetryEvent, const QVariantMap&)>;
    // The engine built for a ready session, or why none could be (an awaited result is kept a
    // plain value: GCC 12 cannot await some std::expected types).
    struct EngineResult {
        std::shared_ptr<SyncEngineSnapshotSink> engine;
        QString error;
    };

    struct Dependencies {
        std::function<bool()> isSignedIn;
        sync::SyncClientConfiguration clientConfiguration;
        std::shared_ptr<sync::SyncTransport> transport;
        sync::SyncTokenProvider tokenProvider;
        std::shared_ptr<VaultKeyLocalStore> vaultKeyStore;
        std::shared_ptr<SyncDeviceIdentityStore> deviceIdentityStore;
        // This machine as a device; the error's text when its identity key cannot be had.
        std::function<std::expected<SyncDeviceDescriptor, QString>()> deviceDescriptor;
        std::function<QCoro::Task<QList<Source>>(sync::SyncBootstrap)> unlockSources;
        std::function<QCoro::Task<EngineResult>(SyncSessionContext)> makeEngine;
        std::function<void(std::shared_ptr<SyncEngineSnapshotSink>)> attachEngine;
        std::function<void()> detachEngine;
        SyncEnvironment environment = SyncEnvironment::prod;
        SyncCommitLedger* commitLedger = nullptr;
        Capture capture;                     // telemetry; none records nothing
        SyncSignals* syncSignals = nullptr;  // the shared one when none
    };

    explicit SyncSession(Dependencies dependencies);
    ~SyncSession() override;

    const SyncSessionState& state() const { return m_state; }
    const std::optional<SyncBindingCapability>& bindingCapability() const {
        return m_bindingCapability;
    }
    const std::optional<sync::SyncBootstrap>& bootstrap() const { return m_bootstrap; }
    const std::optional<SyncDeviceIdentity>& deviceIdentity() const { return m_deviceIdentity; }
    const std::shared_ptr<VaultManager>& vault() const { return m_vault; }
    const std::optional<QString>& vaultScope() const { return m_vaultScope; }
    bool isRefreshing() const { return m_isRefreshing; }
    sync::SyncClient& client() { return m_client; }
    SyncEnvironment environment() const { return m_deps.environment; }

    // Starts a refresh on a later turn of the event loop (the previous start's run is not
    // awaited).
    void start();
    QCoro::Task<> refresh();
    // Creates the library key and its wraps for an account that has none.
    QCoro::Task<> enableSync(QList<Source> sources);
    // From locked: the unlock ladder with the sources of that kind (all when none).
    QCoro::Task<> unlock(std::optional<VaultKEKKind> kind);
    QCoro::Task<RecoveryCodeUnlockOutcome> unlockWithRecoveryCode(RecoveryCode code);
    // A refusal when the session is not ready; else the wrap made on this computer and sent.
    QCoro::Task<std::expected<void, std::variant<SyncSessionActionError, SyncRequestFailure>>>
    addRecoveryCodeWrap(std::shared_ptr<RecoveryCodeKEKSource> source);
    QCoro::Task<std::expected<void, std::variant<SyncSessionActionError, QString>>>
    revokeUnlockPaths(QList<QString> wrapIds);
    QCoro::Task<> signOut();

    // The standard attach and detach: the engine to the coordinator (with the view of its
    // abandoned uploads) and to the pull driver, and away again.
    static void standardAttach(std::shared_ptr<SyncEngineSnapshotSink> engine);
    static void standardDetach();

    // How a stage's failure reads: a sync error's text form, else the text as given.
    static QString message(const sync::SyncError& error) { return error.description(); }

  signals:
    void stateChanged();
    void bindingCapabilityChanged();
    void bootstrapChanged();
    void deviceIdentityChanged();
    void vaultChanged();
    void isRefreshingChanged();

  private:
    enum class LadderResult { exhausted, failed, unlocked, aborted, notUnlocked };
    struct Ladder {
        LadderResult result = LadderResult::notUnlocked;
        QList<VaultKEKKind> attempted;
        QString message;
    };

    void setState(SyncSessionState state);
    void setBindingCapability(std::optional<SyncBindingCapability> capability);
    void setBootstrap(std::optional<sync::SyncBootstrap> bootstrap);
    void setDeviceIdentity(std::optional<SyncDeviceIdentity> identity);
    void setRefreshing(bool refreshing);
    std::shared_ptr<VaultManager> vaultManager(const QString& ownerScope);
    void resetAccountState();
    void capture(TelemetryEvent event);

    QCoro::Task<std::expected<SyncDeviceIdentity, SyncSessionFailure>> ensureDeviceIdentity(
        QString ownerScope);
    // Decides after registration: the ladder, accessRevoked or notEnrolled.
    QCoro::Task<> decide(sync::SyncBootstrap record, SyncDeviceIdentity identity);
    QCoro::Task<Ladder> runUnlockLadder(std::shared_ptr<VaultManager> vault,
                                        sync::SyncBootstrap record, SyncDeviceIdentity identity,
                                        LockedLibrarySummary summary,
                                        std::optional<VaultKEKKind> kind,
                                        std::optional<QList<Source>> explicitSources);
    // True when the key opens the library's sealed metadata, or when the library has none that
    // could tell.
    static bool keyOpensLibrary(const VaultKey& key, const sync::SyncBootstrap& record);
    // `libraryJustMade`: the library's wraps were uploaded by this enrolment, so a failure
    // here leaves them on the service.
    QCoro::Task<> buildAndAttachEngine(VaultKey key, sync::SyncBootstrap record,
                                       SyncDeviceIdentity identity, LockedLibrarySummary summary,
                                       bool libraryJustMade = false);
    QCoro::Task<bool> applyRevocations(sync::SyncBootstrap record, QString deviceId);
    // Takes back what a failed enrolment left: the wraps it uploaded and the stored key. Answers
    // the wraps that could not be taken back.
    QCoro::Task<QList<QString>> undoEnrollment(std::shared_ptr<VaultManager> vault,
                                               QList<QString> wrapIds);

    Dependencies m_deps;
    sync::SyncClient m_client;
    SyncSessionState m_state;
    std::optional<SyncBindingCapability> m_bindingCapability;
    std::optional<sync::SyncBootstrap> m_bootstrap;
    std::optional<SyncDeviceIdentity> m_deviceIdentity;
    std::shared_ptr<VaultManager> m_vault;
    std::optional<QString> m_vaultScope;
    bool m_isRefreshing = false;
    std::uint64_t m_activeTask = 0;
};

// The live wraps of a record as the vault manager takes them (an unknown kind reads as
// shamirServer).
QList<StoredWrap> storedWraps(const sync::SyncBootstrap& record);
QList<RevokedWrap> revokedWraps(const sync::SyncBootstrap& record);

}  // namespace vivevod
