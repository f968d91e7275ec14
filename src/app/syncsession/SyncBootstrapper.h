#pragma once

#include "SyncPreference.h"
#include "SyncSession.h"

#include "SyncTelemetry.h"
#include "platform/RunScope.h"
#include "platform/SyncSignals.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

// The one owner of the live sync session. It decides from three inputs only (the sync
// preference, whether an account is signed in, and the state of the session it holds) whether a
// session exists: it makes one when sync is on and an account is signed in, starts it whenever
// it is idle or stuck, and drops it (signing it out in the background) when sync is no longer on
// or the account signs out. A session that could not reach the service as it started (its
// bootstrap or this computer's registration failed for a passing reason) is started again on its
// own: when the network comes back, and otherwise after a back-off from firstRetryMs doubling to
// lastRetryMs (no sooner than the service asked, "Retry-After", held to lastRetryMs), so that
// what waits to be sent goes once the service answers, without a relaunch. A refusal by the
// service is not tried again on its own: a sign-in, a change of the preference or the status
// chip's retry starts the session again. Main thread.
class SyncBootstrapper : public QObject {
    Q_OBJECT
  public:
    using Factory = std::function<std::shared_ptr<SyncSession>()>;

    struct Inputs {
        Factory makeSession;
        std::function<SyncPreference()> preference;
        std::function<bool()> isSignedIn;
        // Stores a choice (with the account scope of the moment) and reads the stored one.
        std::function<void(SyncPreference)> storePreference;
        std::function<void(bool enabled, std::optional<SyncTelemetry::Via>)> recordChange;
        SyncSignals* syncSignals = nullptr;  // the shared one when none
    };

    // The shared instance: the composition's live session, the preference of the signed-in
    // account in the standard user defaults, the hosted authentication client's user.
    static SyncBootstrapper& shared();

    explicit SyncBootstrapper(Inputs inputs, QObject* parent = nullptr);
    // Ends the bootstrapper's runs: a session still signing out finishes without it.
    ~SyncBootstrapper() override;

    const std::shared_ptr<SyncSession>& session() const { return m_session; }
    bool isStarted() const { return m_started; }
    bool isSessionReady() const {
        return m_session && m_session->state().kind == SyncSessionState::Kind::ready;
    }
    // The session being signed out after it was dropped, while it still runs.
    const std::shared_ptr<SyncSession>& tearingDown() const { return m_tearingDown; }

    // Follows the sign-in (AuthSignals) and the preference (SyncSignals), once, and evaluates.
    void start();
    void setPreference(SyncPreference preference, std::optional<SyncTelemetry::Via> via);
    void reconcile();

    // The back-off of a session started again on its own.
    static constexpr int firstRetryMs = 5 * 1000;
    static constexpr int lastRetryMs = 5 * 60 * 1000;
    // The back-off after which the session is started again on its own; none when it is not
    // waiting for that.
    std::optional<int> retryDelayMs() const {
        return m_retry.isActive() ? std::optional(m_retry.interval()) : std::nullopt;
    }

  signals:
    void sessionChanged();

  private:
    void stop(const QString& reason);
    // Whether the session failed where starting it again may succeed by itself: its start could
    // not reach the service, and the service refused nothing.
    bool failedToReachService() const;
    void followSessionState();
    void retry();

    Inputs m_inputs;
    std::shared_ptr<SyncSession> m_session;
    std::shared_ptr<SyncSession> m_tearingDown;
    bool m_started = false;
    QTimer m_retry;
    int m_retryDelayMs = 0;  // 0: no retry since the session last got past its start
    RunScope m_runs;
};

}  // namespace vivevod
