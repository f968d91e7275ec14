#pragma once

#include "SyncPasskeyCeremony.h"
#include "SyncSession.h"

#include <QObject>
#include <QString>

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
    friend bool operator==(const SyncEnrollmentFailure&, const SyncEnrollmentFailure&) = default;
};

struct SyncEnrollmentPhase {
    enum class Kind { idle, preparing, registeringPasskey, enrolling, finished, failed, canceled };
    Kind kind = Kind::idle;
    std::optional<SyncEnrollmentFailure> failure;  // failed
    static SyncEnrollmentPhase of(Kind kind) { return {kind, std::nullopt}; }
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
// the library key, and hands both sources to the session's enableSync(). A passkey that cannot
// give PRF output is refused: a library that only this machine's keychain can open would be
// lost with the disk. Main thread.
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
        double settlePoll = 0.25;
        double settleTimeout = 30.0;
    };

    static SyncEnrollmentCoordinator& shared();
    explicit SyncEnrollmentCoordinator(Inputs inputs, QObject* parent = nullptr);

    const SyncEnrollmentPhase& phase() const { return m_phase; }
    void setPhase(SyncEnrollmentPhase phase);
    bool isRunning() const { return m_running; }

    // Starts a run unless one is running; `done` (optional) gets the run's outcome. Every caller
    // that asks during a run is told the outcome of that run.
    void begin(std::function<void(SyncEnrollmentOutcome)> done = {});
    QCoro::Task<SyncEnrollmentOutcome> run();
    void perform(SyncEnrollmentAction action);

  signals:
    void phaseChanged();
    void runningChanged();

  private:
    QCoro::Task<std::shared_ptr<SyncSession>> settledSession();
    SyncEnrollmentOutcome fail(SyncEnrollmentFailure failure);

    Inputs m_inputs;
    SyncEnrollmentPhase m_phase;
    bool m_running = false;
    std::vector<std::function<void(SyncEnrollmentOutcome)>> m_waiting;
};

}  // namespace vivevod
