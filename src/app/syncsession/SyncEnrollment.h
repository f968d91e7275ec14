#pragma once

#include "SyncPasskeyCeremony.h"
#include "SyncSession.h"

#include "platform/RunScope.h"

#include <QObject>
#include <QString>

#include <coroutine>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vivevod {

struct SyncEnrollmentFailure {
    enum class Kind {
        couldNotReach,
        passkeyUnavailable,
        ceremonyFailed,
        enrollmentFailed,
        signedOut,
        noSession,
        libraryAlreadyExists,
        accessRevoked,
        passkeyCannotProtectKey
    };
    Kind kind = Kind::noSession;
    QString detail;  // the first four only
    // enrollmentFailed, noSession: what was made of the library may still be on the service, so
    // the passkey or recovery code made for it may still open it (see SyncSessionFailure).
    bool unlockWrapMayRemain = false;
    friend bool operator==(const SyncEnrollmentFailure&, const SyncEnrollmentFailure&) = default;
};

// What protects a new library away from this machine: a passkey that can travel (a security
// key), or, where there is none, a recovery kit the writer keeps.
enum class SyncLibraryProtection { passkey, recoveryKit };

struct SyncEnrollmentPhase {
    enum class Kind {
        idle,
        preparing,
        registeringPasskey,
        savingRecoveryKit,  // the recovery kit is up; the run waits for its code
        enrolling,
        finished,
        failed,
        canceled
    };
    Kind kind = Kind::idle;
    std::optional<SyncEnrollmentFailure> failure;  // failed
    // savingRecoveryKit, enrolling, finished, canceled: what protects the library.
    SyncLibraryProtection protection = SyncLibraryProtection::passkey;
    static SyncEnrollmentPhase of(
        Kind kind, SyncLibraryProtection protection = SyncLibraryProtection::passkey) {
        return {kind, std::nullopt, protection};
    }
    friend bool operator==(const SyncEnrollmentPhase&, const SyncEnrollmentPhase&) = default;
};

struct SyncEnrollmentOutcome {
    enum class Kind { failed, enrolled, alreadyReady, canceled };
    Kind kind = Kind::failed;
    std::optional<SyncEnrollmentFailure> failure;
    friend bool operator==(const SyncEnrollmentOutcome&, const SyncEnrollmentOutcome&) = default;
};

enum class SyncEnrollmentAction {
    tryAgain,
    notNow,
    done,
    saveRecoveryKit,
    unlockLibrary,
    checkAgain,
    signIn
};

// The words and buttons of one phase of the turn-on-sync flow, the same on every screen.
struct SyncEnrollmentPresentation {
    SyncEnrollmentPhase phase;
    QString title;
    QString message;
    QList<SyncEnrollmentAction> actions;  // the first is the primary button
    bool isBusy = false;

    // None for idle.
    static std::optional<SyncEnrollmentPresentation> of(const SyncEnrollmentPhase& phase);
    struct Content {
        QString title;
        QString message;
        QList<SyncEnrollmentAction> actions;
    };
    static Content content(const SyncEnrollmentFailure& failure);
    friend bool operator==(const SyncEnrollmentPresentation&,
                           const SyncEnrollmentPresentation&) = default;
};

// Runs the turn-on-sync flow, one run at a time: waits for the live session to settle, makes
// sure this machine has its device source, has the writer register a passkey that can protect
// the library key, and hands both sources to the session's enableSync(). A library that only
// this machine's keychain can open would be lost with the disk, so something that travels must
// protect it too: a passkey on a security key (one that cannot give PRF output is refused), or,
// when the only authenticator is this machine's own, a recovery kit: the run shows the kit
// (presentRecoveryKit) and goes on once the writer has saved it and typed its code back
// (provideRecoveryKit). Main thread.
class SyncEnrollmentCoordinator : public QObject {
    Q_OBJECT
  public:
    struct Inputs {
        std::function<std::shared_ptr<SyncSession>()> session;
        std::function<bool()> isSignedIn;
        std::function<std::optional<QString>()> accountEmail;
        std::function<void()> requestSignIn;
        std::function<std::shared_ptr<SyncPasskeyCeremony>()> makeCeremony;
        std::function<std::expected<VaultManager::Source, QString>()> makeDeviceSource;
        std::function<void()> recordDeviceAdded;
        // Shows the recovery kit for a new library to the writer (with the account's e-mail),
        // whose screen answers with provideRecoveryKit() or declineRecoveryKit(). None: no kit
        // can be shown, and a machine without a security key cannot turn sync on.
        std::function<void(QString accountEmail)> presentRecoveryKit;
        double settlePoll = 0.25;
        double settleTimeout = 30.0;
    };

    static SyncEnrollmentCoordinator& shared();
    explicit SyncEnrollmentCoordinator(Inputs inputs, QObject* parent = nullptr);
    // Ends the coordinator's runs: a run still waiting ends as `failed` (noSession), and what it
    // waited on goes on without it.
    ~SyncEnrollmentCoordinator() override;

    const SyncEnrollmentPhase& phase() const { return m_phase; }
    void setPhase(SyncEnrollmentPhase phase);
    bool isRunning() const { return m_running; }
    void setRecoveryKitPresenter(std::function<void(QString)> present) {
        m_inputs.presentRecoveryKit = std::move(present);
    }

    // True while a run waits for the recovery kit.
    bool isAwaitingRecoveryKit() const { return m_awaitingRecoveryKit; }
    // Which showing of the kit a run waits on: each run that shows the kit takes a new number,
    // read by the kit's screen when it is made. A screen answers with its own number, so that a
    // kit left open from an earlier run (one that failed, say) never answers a later run.
    std::uint64_t recoveryKitRequest() const { return m_recoveryKitRequest; }
    // The recovery kit's code, saved and typed back by the writer: the waiting run creates the
    // library with it and this answers the run's outcome. With no run waiting for `request`
    // (none: whichever waits), the outcome is `failed` (noSession) and nothing happens.
    QCoro::Task<SyncEnrollmentOutcome> provideRecoveryKit(
        VaultManager::Source source, std::optional<std::uint64_t> request = std::nullopt);
    // The writer closed the kit before its code was typed back: the run waiting for `request`
    // (none: whichever waits) ends canceled, with nothing set up.
    void declineRecoveryKit(std::optional<std::uint64_t> request = std::nullopt);

    // Starts a run unless one is running; `done` (optional) gets the run's outcome. Every caller
    // that asks during a run is told the outcome of that run.
    void begin(std::function<void(SyncEnrollmentOutcome)> done = {});
    QCoro::Task<SyncEnrollmentOutcome> run();
    void perform(SyncEnrollmentAction action);

  signals:
    void phaseChanged();
    void runningChanged();
    void recoveryKitAnswered();

  private:
    // Resumes a run on a later turn once the recovery kit is answered or a run has ended (it then
    // looks again at what it waits for), or at once when the coordinator is going.
    struct ChangeAwaiter {
        SyncEnrollmentCoordinator* coordinator;
        bool await_ready() const noexcept { return coordinator->m_runs.isEnded(); }
        void await_suspend(std::coroutine_handle<> handle) {
            coordinator->m_changeWaits.push_back(handle);
        }
        void await_resume() const noexcept {}
    };
    ChangeAwaiter nextChange() { return ChangeAwaiter{this}; }
    void announceChange();
    void resumeChangeWaits();

    QCoro::Task<std::shared_ptr<SyncSession>> settledSession();
    QCoro::Task<SyncEnrollmentOutcome> runWithRecoveryKit(std::shared_ptr<SyncSession> session,
                                                          VaultManager::Source device,
                                                          std::optional<QString> email);
    // Creates the library with `sources` and reads the session's state after it.
    QCoro::Task<SyncEnrollmentOutcome> enroll(std::shared_ptr<SyncSession> session,
                                              QList<VaultManager::Source> sources,
                                              SyncLibraryProtection protection);
    SyncEnrollmentOutcome fail(SyncEnrollmentFailure failure);

    Inputs m_inputs;
    SyncEnrollmentPhase m_phase;
    bool m_running = false;
    bool m_awaitingRecoveryKit = false;
    std::uint64_t m_recoveryKitRequest = 0;
    std::optional<VaultManager::Source> m_recoveryKit;
    SyncEnrollmentOutcome m_lastOutcome;
    std::vector<std::function<void(SyncEnrollmentOutcome)>> m_waiting;
    std::vector<std::coroutine_handle<>> m_changeWaits;
    RunScope m_runs;
};

}  // namespace vivevod
