/*
 * Turns sign-ins, sign-outs and preference changes into one evaluation, reconcile(), which either
 * makes and starts the session or hands it to stop(). Session state changes go to
 * followSessionState() instead, which arms or clears the retry timer; the timer, or the network
 * coming back, leads through retry() to reconcile() again. m_session is what all of these share,
 * and stop() moves it to m_tearingDown until its sign-out has finished.
 */
#include "SyncBootstrapper.h"

#include "SessionLogging.h"
#include "SyncComposition.h"

#include "AuthBackend.h"
#include "AuthCoordinator.h"
#include "FirebaseBootstrap.h"
#include "platform/AuthSignals.h"
#include "platform/UserDefaults.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vivevod {

SyncBootstrapper& SyncBootstrapper::shared() {
    // Made once, on the first call, and held by a plain pointer, so no destructor runs during
    // static destruction, when Qt may already be gone.
    static SyncBootstrapper* bootstrapper = [] {
        Inputs inputs;
        inputs.makeSession = [] { return SyncComposition::makeLiveSession(); };
        // The scope is looked up at each call, so after a change of account the next evaluation
        // reads that account's preference.
        inputs.preference = [] {
            return SyncPreferenceStore::load(SyncPreferenceStore::currentScope(),
                                             UserDefaults::standard());
        };
        inputs.isSignedIn = [] {
            AuthBackend* app = FirebaseBootstrap::defaultApp();
            return app && app->currentUser().has_value();
        };
        inputs.storePreference = [](SyncPreference preference) {
            SyncPreferenceStore::store(preference, SyncPreferenceStore::currentScope(),
                                       UserDefaults::standard(), false);
        };
        inputs.recordChange = [](bool enabled, std::optional<SyncTelemetry::Via> via) {
            SyncTelemetry::shared().recordSyncToggled(enabled, via);
        };
        return new SyncBootstrapper(std::move(inputs));
    }();
    return *bootstrapper;
}

SyncBootstrapper::SyncBootstrapper(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
    // Each firing is armed separately by followSessionState(), which picks a new delay every time.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SyncBootstrapper::retry);
}

SyncBootstrapper::~SyncBootstrapper() {
    m_runs.end();
}

void SyncBootstrapper::start() {
    // A second call would connect every signal again and evaluate twice for each change.
    if (m_started) {
        return;
    }
    m_started = true;
    SyncSignals& syncSignals = m_inputs.syncSignals ? *m_inputs.syncSignals : SyncSignals::shared();
    // The evaluation runs on a later turn of the event loop, never inside the signal.
    const auto later = [this] { QTimer::singleShot(0, this, [this] { reconcile(); }); };
    connect(&syncSignals, &SyncSignals::preferenceDidChange, this, later);
    AuthSignals& auth = AuthSignals::shared();
    connect(&auth, &AuthSignals::signedInDidChange, this, later);
    connect(&auth, &AuthSignals::signedOut, this, later);
    // Not deferred like the others: the slot only reads the session's state and sets or clears the
    // timer; it neither starts nor drops a session.
    connect(&syncSignals, &SyncSignals::sessionStateDidChange, this,
            &SyncBootstrapper::followSessionState);
    // The network back: a session that could not reach the service tries again at once, unless
    // the service asked to be left alone for a while.
    connect(&syncSignals, &SyncSignals::reachabilityDidChange, this, [this] {
        const bool askedToWait = m_session && m_session->state().failure &&
                                 m_session->state().failure->retryAfterSeconds.value_or(0) > 0;
        // An inactive timer means no retry is owed, so coming online then does nothing. The timer
        // is stopped first because followSessionState() ignores a new failure while it is active.
        // The back-off is kept, so another failure still doubles it.
        if (m_retry.isActive() && SyncNetworkReachability::shared().isOnline() && !askedToWait) {
            m_retry.stop();
            retry();
        }
    });
    reconcile();
}

bool SyncBootstrapper::failedToReachService() const {
    if (!m_session || m_session->state().kind != SyncSessionState::Kind::failed) {
        return false;
    }
    const std::optional<SyncSessionFailure>& failure = m_session->state().failure;
    // Only these two stages count; a failure at any other stage, or a failed state without
    // details, waits for an outside trigger.
    return failure && !failure->refused &&
           (failure->stage == SyncSessionFailure::Stage::bootstrap ||
            failure->stage == SyncSessionFailure::Stage::deviceEnrollment);
}

void SyncBootstrapper::followSessionState() {
    if (!m_session) {
        m_retry.stop();
        m_retryDelayMs = 0;
        return;
    }
    if (!failedToReachService()) {
        // A start under way keeps the back-off; any other state ends it.
        if (m_session->state().kind != SyncSessionState::Kind::preparing) {
            m_retry.stop();
            m_retryDelayMs = 0;
        }
        return;
    }
    // Further signals for the same failure would otherwise double the delay and push the pending
    // retry back.
    if (m_retry.isActive()) {
        return;
    }
    // Successive failures wait 5, 10, 20, 40, 80 and 160 s, then 300 s, since 320 would pass the
    // cap.
    m_retryDelayMs = m_retryDelayMs == 0 ? firstRetryMs : std::min(m_retryDelayMs * 2, lastRetryMs);
    // The service's wish changes this one delay only, not the stored back-off: asked for 60 s on
    // the first failure, the wait is 60 s, yet the next failure doubles 5 s to 10 s. A wish of 900
    // s is cut to 300 s.
    int delayMs = m_retryDelayMs;
    // A service that says when to come back is not asked before then, within the back-off's cap.
    if (const auto asked = m_session->state().failure->retryAfterSeconds;
        asked && std::isfinite(*asked)) {
        // Held to the back-off's range before it becomes a count of milliseconds.
        delayMs = std::max(delayMs, int(std::clamp(*asked * 1000.0, 0.0, double(lastRetryMs))));
    }
    qCInfo(lcSyncBootstrap, "sync session could not reach the service; trying again in %d s",
           delayMs / 1000);
    m_retry.start(delayMs);
}

void SyncBootstrapper::retry() {
    // The state is checked again because reconcile() alone would also restart a session that was
    // refused.
    if (failedToReachService()) {
        reconcile();
    }
}

// Can be called repeatedly: a session that is unlocking, preparing or ready is left alone, and
// stop() without a session does nothing.
void SyncBootstrapper::reconcile() {
    if (m_inputs.preference() != SyncPreference::on) {
        stop(QStringLiteral("preference not opted in"));
        return;
    }
    if (!m_inputs.isSignedIn()) {
        stop(QStringLiteral("signed out"));
        return;
    }
    if (!m_session) {
        m_session = m_inputs.makeSession();
    }
    // Emitted on every pass, even when the session is the same one, and before it is started.
    emit sessionChanged();
    switch (m_session->state().kind) {
        case SyncSessionState::Kind::unlocking:
        case SyncSessionState::Kind::preparing:
        case SyncSessionState::Kind::ready:
            break;
        // Refused and revoked sessions are started here too; it is retry() that keeps the timer
        // from doing so.
        case SyncSessionState::Kind::signedOut:
        case SyncSessionState::Kind::notEnrolled:
        case SyncSessionState::Kind::locked:
        case SyncSessionState::Kind::accessRevoked:
        case SyncSessionState::Kind::failed:
            m_session->start();
            break;
    }
}

void SyncBootstrapper::stop(const QString& reason) {
    if (!m_session) {
        return;
    }
    // The member is emptied before sessionChanged(), so listeners already see no session, while
    // this local reference keeps the old one alive for its sign-out.
    std::shared_ptr<SyncSession> old = std::move(m_session);
    m_session.reset();
    m_retry.stop();
    m_retryDelayMs = 0;
    emit sessionChanged();
    qCInfo(lcSyncBootstrap, "sync session stopping: %s", qUtf8Printable(reason));
    m_tearingDown = old;
    QTimer::singleShot(0, this, [this, old] {
        // The coroutine takes its values as parameters, which are copied into its frame; captures
        // would die with this temporary lambda at the first suspension.
        [](SyncBootstrapper* self, std::shared_ptr<SyncSession> session) -> QCoro::Task<> {
            // The sign-out holds the session until it has finished.
            const auto signedOut = co_await self->m_runs.settle(
                [](std::shared_ptr<SyncSession> held) -> QCoro::Task<> {
                    co_await held->signOut();
                }(session));
            // The destructor ends the runs, so self may no longer exist here and must not be
            // touched.
            if (!signedOut) {
                co_return;
            }
            // Another session may have been dropped meanwhile; its entry must stay.
            if (self->m_tearingDown == session) {
                self->m_tearingDown.reset();
            }
        }(this, old);
    });
}

void SyncBootstrapper::setPreference(SyncPreference preference,
                                     std::optional<SyncTelemetry::Via> via) {
    // Read before storing, or the comparison below would find no change. Going from off to on is
    // recorded; choosing on twice, or returning to unchosen, is not.
    const SyncPreference before = m_inputs.preference();
    m_inputs.storePreference(preference);
    qCInfo(lcSyncBootstrap, "sync preference set to %s", qUtf8Printable(rawValue(preference)));
    if (preference != before && preference != SyncPreference::unchosen && m_inputs.recordChange) {
        m_inputs.recordChange(preference == SyncPreference::on, via);
    }
    reconcile();
}

}  // namespace vivevod
