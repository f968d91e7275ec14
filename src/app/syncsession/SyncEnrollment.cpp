/*
 * Turns sync on for an account, one run at a time, and maps each phase of the run to the title,
 * message and buttons a view shows. A run waits for the session to settle, goes on only if the
 * account is not enrolled, gathers a device key source and a second one from a passkey or a
 * recovery kit, and has the session enable sync with both. Callers that ask during a run share its
 * outcome. Waiting coroutines are woken after the shared flags change, and after a wait they check
 * whether the coordinator is ending before they go on.
 */
#include "SyncEnrollment.h"

#include "SessionKEKSources.h"
#include "SessionLogging.h"
#include "SyncBootstrapper.h"

#include "AuthBackend.h"
#include "AuthCoordinator.h"
#include "FirebaseBootstrap.h"
#include "SyncTelemetry.h"

#include <QDeadlineTimer>

#include <chrono>

namespace vivevod {

using Action = SyncEnrollmentAction;
using FailureKind = SyncEnrollmentFailure::Kind;
using PhaseKind = SyncEnrollmentPhase::Kind;

// ---- presentation

SyncEnrollmentPresentation::Content SyncEnrollmentPresentation::content(
    const SyncEnrollmentFailure& failure) {
    // Used by the first four kinds, whose messages open with it. The other kinds have fixed texts,
    // and run() passes them an empty detail.
    const QString& detail = failure.detail;
    switch (failure.kind) {
        case FailureKind::couldNotReach:
            return {
                QStringLiteral("Vivevod couldn't reach your library."),
                detail + QStringLiteral("\n\nUsually that's the network. Nothing was set up "
                                        "and nothing was uploaded — every screenplay is still in "
                                        "its file on this computer."),
                {Action::checkAgain, Action::notNow}};
        case FailureKind::passkeyUnavailable:
            return {QStringLiteral("Vivevod couldn't make a passkey on this computer."),
                    detail + QStringLiteral("\n\nNothing was set up and nothing was uploaded. "
                                            "Sync stays off until a passkey can be made: a library "
                                            "key with nothing but this computer behind it would be "
                                            "lost with the disk, and nobody — Vivevod included — "
                                            "could bring your writing back."),
                    {Action::tryAgain, Action::notNow}};
        case FailureKind::ceremonyFailed:
            return {QStringLiteral("The passkey step didn't finish."),
                    detail + QStringLiteral("\n\nNothing was set up and nothing was uploaded."),
                    {Action::tryAgain, Action::notNow}};
        case FailureKind::enrollmentFailed:
            // The flag comes from the session's own failure by way of enroll(). When it is set,
            // the text must not promise that nothing was left behind: the user has to keep the new
            // passkey or kit, as it may be what opens the key still on the server.
            if (failure.unlockWrapMayRemain) {
                return {QStringLiteral("Sync couldn't be turned on."),
                        detail + QStringLiteral(
                                     "\n\nYour screenplays are untouched and none of them was "
                                     "uploaded. But Vivevod couldn't take back everything it "
                                     "had started on its servers: the library key may still be "
                                     "there, sealed to the passkey or recovery code you just "
                                     "made. Keep that passkey or recovery kit — if Vivevod asks "
                                     "for it when you try again, it is the one."),
                        {Action::tryAgain, Action::notNow}};
            }
            return {QStringLiteral("Sync couldn't be turned on."),
                    detail + QStringLiteral("\n\nYour screenplays are untouched and nothing was "
                                            "uploaded. Vivevod didn't leave a half-built library "
                                            "behind either — trying again starts over cleanly."),
                    {Action::tryAgain, Action::notNow}};
        case FailureKind::signedOut:
            return {
                QStringLiteral("Sync needs your Vivevod account."),
                QStringLiteral("Sync uses your account to know which devices are yours. Sign in "
                               "and Vivevod picks this up from here — you won't be asked about "
                               "sync again."),
                {Action::signIn, Action::notNow}};
        case FailureKind::noSession:
            return {
                QStringLiteral("Sync couldn't start on this computer."),
                QStringLiteral("Vivevod didn't manage to start a sync session. Nothing was set up "
                               "and nothing was uploaded; every screenplay is still in its file "
                               "on this computer."),
                {Action::tryAgain, Action::notNow}};
        // run() uses this for a session that is locked or still unlocking. It offers the unlock in
        // place of another try, since a new run would end here again while the library stays
        // locked.
        case FailureKind::libraryAlreadyExists:
            return {QStringLiteral("Your library is already set up."),
                    QStringLiteral("This account already has a Vivevod library, so there's nothing "
                                   "to create — this computer just needs to unlock it. Nothing was "
                                   "changed and nothing was uploaded."),
                    {Action::unlockLibrary, Action::notNow}};
        // The button is checkAgain and not tryAgain: perform() answers it by refreshing the
        // session, which can pick up access restored from another device, while tryAgain would
        // start another enrolment run.
        case FailureKind::accessRevoked:
            return {
                QStringLiteral("This computer's access was removed."),
                QStringLiteral("Your documents are still on Vivevod's servers, sealed with the "
                               "key your account already has. Vivevod will not make a second "
                               "one: a new key wouldn't open a single script you've already "
                               "written, and every one of them would become unreadable — "
                               "permanently, for everyone, with no way back.\n\nOpen Vivevod on "
                               "a device that still has your library unlocked and add this "
                               "computer from its sync settings, then check again. If you kept a "
                               "recovery kit, it can restore access too."),
                {Action::checkAgain, Action::notNow}};
        case FailureKind::passkeyCannotProtectKey:
            return {
                QStringLiteral("That passkey can't protect your library."),
                QStringLiteral("Vivevod asks a passkey to derive the key that unlocks your "
                               "writing, and this one can't do that. Setting up anyway would "
                               "leave your library behind a key that exists only on this disk — "
                               "if the disk went, so would every synced script, and nobody, "
                               "Vivevod included, could bring it back. So nothing was set "
                               "up.\n\nA security key that supports the hmac-secret extension "
                               "can do it."),
                {Action::tryAgain, Action::notNow}};
    }
    return {};
}

// Idle gives no presentation. The closing bool is true for the four phases in which a run is still
// at work, and those have no actions; finished, canceled and failed set it to false. The phase
// carries the protection because the texts for enrolling, finished and canceled depend on whether
// a passkey or a recovery kit backs the key.
std::optional<SyncEnrollmentPresentation> SyncEnrollmentPresentation::of(
    const SyncEnrollmentPhase& phase) {
    switch (phase.kind) {
        case PhaseKind::idle:
            return std::nullopt;
        case PhaseKind::preparing:
            return SyncEnrollmentPresentation{
                phase,
                QStringLiteral("Setting up sync…"),
                QStringLiteral("Checking what your Vivevod account already has. Nothing has been "
                               "uploaded."),
                {},
                true};
        case PhaseKind::registeringPasskey:
            return SyncEnrollmentPresentation{
                phase,
                QStringLiteral("Confirm it's you"),
                QStringLiteral("Vivevod is creating a passkey for your library, so this computer "
                               "will ask for your security key. That passkey is what lets your "
                               "other devices open your writing — Vivevod never holds a key that "
                               "can."),
                {},
                true};
        case PhaseKind::savingRecoveryKit:
            return SyncEnrollmentPresentation{
                phase,
                QStringLiteral("Save your recovery kit"),
                QStringLiteral(
                    "This computer has no security key to hold a passkey, and a passkey kept on "
                    "this computer alone couldn't open your writing anywhere else. So your "
                    "library key will be sealed to this computer and to a recovery kit: a code "
                    "you print or save. The kit is what opens your writing on another computer, "
                    "or on this one after a new disk — Vivevod never holds a key that can. Save "
                    "it and type its code back in; nothing is set up until you do."),
                {},
                true};
        case PhaseKind::enrolling:
            if (phase.protection == SyncLibraryProtection::recoveryKit) {
                return SyncEnrollmentPresentation{
                    phase,
                    QStringLiteral("Creating your library key…"),
                    QStringLiteral("Sealing the key to this computer and to your recovery kit. "
                                   "Nothing has been uploaded yet."),
                    {},
                    true};
            }
            return SyncEnrollmentPresentation{
                phase,
                QStringLiteral("Creating your library key…"),
                QStringLiteral("Sealing the key to this computer and to your new passkey. Nothing "
                               "has been uploaded yet."),
                {},
                true};
        case PhaseKind::finished:
            // With kit protection the kit already exists, so done is the one action. The passkey
            // variant below offers to make a kit as well.
            if (phase.protection == SyncLibraryProtection::recoveryKit) {
                return SyncEnrollmentPresentation{
                    phase,
                    QStringLiteral("Sync is on."),
                    QStringLiteral(
                        "Your library key is on this computer and sealed to your recovery kit. "
                        "New documents sync as you write them, and you can stop syncing any "
                        "single one from its status chip.\n\nKeep the kit somewhere safe, away "
                        "from this computer: it is what opens your writing on another computer, "
                        "or on this one after a new disk — Vivevod can't do that for you."),
                    {Action::done},
                    false};
            }
            return SyncEnrollmentPresentation{
                phase,
                QStringLiteral("Sync is on."),
                QStringLiteral(
                    "Your library key is on this computer and sealed to your passkey. New "
                    "documents sync as you write them, and you can stop syncing any "
                    "single one from its status chip.\n\nWant a way back in if your "
                    "passkey and every device are ever gone? A recovery kit is a printed "
                    "code that rebuilds your library key — Vivevod can't do that for "
                    "you. You can make one now, or later from Settings › Sync."),
                {Action::saveRecoveryKit, Action::done},
                false};
        case PhaseKind::canceled:
            if (phase.protection == SyncLibraryProtection::recoveryKit) {
                return SyncEnrollmentPresentation{
                    phase,
                    QStringLiteral("Sync isn't on yet."),
                    QStringLiteral("You closed the recovery kit before its code was typed back "
                                   "in, so nothing was set up and nothing was uploaded. You can "
                                   "finish this whenever you like."),
                    {Action::tryAgain, Action::notNow},
                    false};
            }
            return SyncEnrollmentPresentation{
                phase,
                QStringLiteral("Sync isn't on yet."),
                QStringLiteral(
                    "You closed the passkey prompt, so nothing was set up and nothing was "
                    "uploaded. You can finish this whenever you like."),
                {Action::tryAgain, Action::notNow},
                false};
        case PhaseKind::failed: {
            // A failed phase without a failure falls back to a default-constructed one, so the
            // empty optional is never read.
            const Content c = content(phase.failure.value_or(SyncEnrollmentFailure{}));
            return SyncEnrollmentPresentation{phase, c.title, c.message, c.actions, false};
        }
    }
    return std::nullopt;
}

// ---- the coordinator

SyncEnrollmentCoordinator& SyncEnrollmentCoordinator::shared() {
    // Made on first use and never deleted, so its destructor does not run while other statics are
    // being torn down at exit. The inputs filled in here leave out presentRecoveryKit; as long as
    // that is empty, runWithRecoveryKit() ends with passkeyUnavailable.
    static SyncEnrollmentCoordinator* coordinator = [] {
        Inputs inputs;
        // Asked anew at each call rather than stored, so a session that the bootstrapper makes or
        // replaces during a wait is seen at the next poll.
        inputs.session = [] { return SyncBootstrapper::shared().session(); };
        inputs.isSignedIn = [] {
            AuthBackend* app = FirebaseBootstrap::defaultApp();
            return app && app->currentUser().has_value();
        };
        inputs.accountEmail = []() -> std::optional<QString> {
            const auto& user = AuthCoordinator::shared().user();
            return user ? user->email : std::nullopt;
        };
        inputs.requestSignIn = [] {
            AuthCoordinator::shared().beginBrowserSignIn(false, std::nullopt);
        };
        inputs.makeCeremony = []() -> std::shared_ptr<SyncPasskeyCeremony> {
            return PasskeyRegistrationCeremony::standard();
        };
        inputs.makeDeviceSource = []() -> std::expected<VaultManager::Source, QString> {
            auto source = DeviceSecretKEKSource::make();
            if (!source) {
                return std::unexpected(source.error());
            }
            return VaultManager::Source(*source);
        };
        inputs.recordDeviceAdded = [] { SyncTelemetry::shared().recordDeviceAdded(); };
        return new SyncEnrollmentCoordinator(std::move(inputs));
    }();
    return *coordinator;
}

namespace {

// The outside steps of a run, each holding what it works on until it has finished: the
// coordinator may be gone by then.
QCoro::Task<std::expected<PasskeyEnrollment, SyncPasskeyCeremonyError>> registerHeld(
    std::shared_ptr<SyncPasskeyCeremony> ceremony, QString userName, QByteArray userId,
    QList<QByteArray> excluded) {
    co_return co_await ceremony->registerPasskey(std::move(userName), std::move(userId),
                                                 std::move(excluded));
}

// Hands back no result: enroll() reads from the session's state how the attempt went.
QCoro::Task<> enableHeld(std::shared_ptr<SyncSession> session,
                         QList<VaultManager::Source> sources) {
    co_await session->enableSync(std::move(sources));
}

}  // namespace

SyncEnrollmentCoordinator::SyncEnrollmentCoordinator(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {}

// The runs are ended before the waiters are resumed. Each woken loop then finds isEnded() true and
// leaves; in the opposite order it would see a live coordinator, wait again and be left suspended
// in the new list.
SyncEnrollmentCoordinator::~SyncEnrollmentCoordinator() {
    m_runs.end();
    resumeChangeWaits();
}

// Wakes the waiters from the event loop and not from inside the caller, so begin() and the
// recovery-kit methods finish their own step first. With this object as the context, Qt drops the
// queued call if the coordinator is destroyed before it runs; the destructor resumes the waiters
// itself.
void SyncEnrollmentCoordinator::announceChange() {
    QMetaObject::invokeMethod(this, &SyncEnrollmentCoordinator::resumeChangeWaits,
                              Qt::QueuedConnection);
}

void SyncEnrollmentCoordinator::resumeChangeWaits() {
    // The list is emptied before anything is resumed. A coroutine that finds its condition still
    // unmet waits again and adds its handle to the member, which must not be the list this loop is
    // walking.
    for (const std::coroutine_handle<> handle : std::exchange(m_changeWaits, {})) {
        handle.resume();
    }
}

void SyncEnrollmentCoordinator::setPhase(SyncEnrollmentPhase phase) {
    // An equal phase is no change: setting idle twice, for example, emits the signal once at most.
    if (phase == m_phase) {
        return;
    }
    m_phase = std::move(phase);
    emit phaseChanged();
}

// Puts the same failure into the phase and the outcome, so the view and the callers of begin() are
// told the same thing. Runs cut short by the destructor build their outcome by hand instead, since
// no phase change should be emitted then.
SyncEnrollmentOutcome SyncEnrollmentCoordinator::fail(SyncEnrollmentFailure failure) {
    setPhase({PhaseKind::failed, failure});
    return {SyncEnrollmentOutcome::Kind::failed, failure};
}

// Starts a run or joins the one under way. With two calls during one run, the second only adds its
// callback, and both callbacks get the same outcome. An empty callback is allowed and is not
// stored.
void SyncEnrollmentCoordinator::begin(std::function<void(SyncEnrollmentOutcome)> done) {
    if (done) {
        m_waiting.push_back(std::move(done));
    }
    if (m_running) {
        return;
    }
    m_running = true;
    emit runningChanged();
    // The lambda captures nothing and takes the coordinator as a parameter. Parameters are copied
    // into the coroutine's frame, whereas captures would live in the lambda object, which is gone
    // at the end of this statement while the coroutine may still be suspended.
    [](SyncEnrollmentCoordinator* self) -> QCoro::Task<> {
        const SyncEnrollmentOutcome outcome = co_await self->run();
        if (self->m_runs.isEnded()) {
            co_return;
        }
        // The outcome is stored before m_running is cleared, because provideRecoveryKit() waits
        // for that flag to drop and then returns m_lastOutcome.
        self->m_lastOutcome = outcome;
        self->m_running = false;
        emit self->runningChanged();
        self->announceChange();
        // The callbacks are taken out of the member first. As m_running is already false, one of
        // them may call begin() again: that starts a new run, and its callback joins the new list
        // instead of the one being walked.
        for (auto& waiting : std::exchange(self->m_waiting, {})) {
            waiting(outcome);
        }
    }(this);
}

// Waits for a session that is past preparing. It looks once before any sleep, then after each poll
// interval, and a last time when the deadline has passed. A null result means there is no session
// or it is still preparing; run() tells these apart by asking for the session again.
QCoro::Task<std::shared_ptr<SyncSession>> SyncEnrollmentCoordinator::settledSession() {
    const auto settled = [this]() -> std::shared_ptr<SyncSession> {
        auto session = m_inputs.session();
        if (session && session->state().kind != SyncSessionState::Kind::preparing) {
            return session;
        }
        return nullptr;
    };
    if (auto session = settled()) {
        co_return session;
    }
    // The setting is in seconds and the timer takes milliseconds: 2 becomes 2000. Any fraction of
    // a millisecond is cut off, and the poll interval below is converted in the same way.
    const QDeadlineTimer deadline(std::chrono::milliseconds(qint64(m_inputs.settleTimeout * 1000)));
    while (!deadline.hasExpired()) {
        co_await m_runs.sleep(std::chrono::milliseconds(qint64(m_inputs.settlePoll * 1000)));
        if (m_runs.isEnded()) {
            co_return std::shared_ptr<SyncSession>();
        }
        if (auto session = settled()) {
            co_return session;
        }
    }
    co_return settled();
}

QCoro::Task<SyncEnrollmentOutcome> SyncEnrollmentCoordinator::run() {
    setPhase(SyncEnrollmentPhase::of(PhaseKind::preparing));
    const std::shared_ptr<SyncSession> session = co_await settledSession();
    // The coordinator is being destroyed, so fail() is avoided and no phase is set. This outcome
    // goes no further than begin(), which also checks for the end and returns without calling
    // anyone.
    if (m_runs.isEnded()) {
        co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::failed,
                                        SyncEnrollmentFailure{FailureKind::noSession, {}}};
    }
    // The order of these checks picks the most useful reason. Being signed out explains a missing
    // session, so it comes first; a session that exists here was still preparing when the wait ran
    // out; what remains is a signed-in user for whom no session was started.
    if (!session) {
        if (!m_inputs.isSignedIn()) {
            co_return fail({FailureKind::signedOut, {}});
        }
        if (m_inputs.session()) {
            co_return fail({FailureKind::couldNotReach,
                            QStringLiteral("Vivevod is still checking your library.")});
        }
        co_return fail({FailureKind::noSession, {}});
    }
    // Just one state, notEnrolled, leads on to making a key. Every other state returns here, which
    // keeps a run from trying to create a second library key for an account that is locked,
    // revoked or could not be checked.
    switch (session->state().kind) {
        case SyncSessionState::Kind::unlocking:
        case SyncSessionState::Kind::locked:
            co_return fail({FailureKind::libraryAlreadyExists, {}});
        case SyncSessionState::Kind::accessRevoked:
            co_return fail({FailureKind::accessRevoked, {}});
        case SyncSessionState::Kind::failed:
            co_return fail({FailureKind::couldNotReach, session->state().failure
                                                            ? session->state().failure->message
                                                            : QString()});
        case SyncSessionState::Kind::signedOut:
            co_return fail({FailureKind::signedOut, {}});
        case SyncSessionState::Kind::preparing:
            co_return fail({FailureKind::couldNotReach,
                            QStringLiteral("Vivevod is still checking your library.")});
        // Counts as success, but with its own outcome kind and without recordDeviceAdded, since
        // this run added nothing.
        case SyncSessionState::Kind::ready:
            setPhase(SyncEnrollmentPhase::of(PhaseKind::finished));
            co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::alreadyReady,
                                            std::nullopt};
        case SyncSessionState::Kind::notEnrolled:
            break;
    }
    // Made before the user is asked for anything, so a keyring that cannot hold the device's key
    // ends the run before a passkey prompt or a kit appears. The error text goes to the log, and
    // the user sees a fixed sentence.
    const auto device = m_inputs.makeDeviceSource();
    if (!device) {
        qCCritical(lcSyncEnrollment, "device KEK source unavailable: %s",
                   qUtf8Printable(device.error()));
        co_return fail({FailureKind::enrollmentFailed,
                        QStringLiteral("Vivevod couldn't store a key for this computer in its "
                                       "keyring.")});
    }
    // An unset factory and a factory that returns null are treated alike: no passkey can be made
    // here.
    const std::shared_ptr<SyncPasskeyCeremony> ceremony =
        m_inputs.makeCeremony ? m_inputs.makeCeremony() : nullptr;
    if (!ceremony) {
        co_return fail({FailureKind::passkeyUnavailable,
                        QStringLiteral("Sync needs a passkey that can derive the key Vivevod's "
                                       "encryption depends on, and this computer can't make "
                                       "one.")});
    }
    const std::optional<QString> email = m_inputs.accountEmail();
    // The device source works on this computer alone, so the second source has to be usable
    // elsewhere. If the ceremony cannot give such a passkey, a recovery kit takes its place and no
    // passkey is registered.
    if (!ceremony->canTravel()) {
        co_return co_await runWithRecoveryKit(session, *device, email);
    }
    setPhase(SyncEnrollmentPhase::of(PhaseKind::registeringPasskey));
    // Collects the credential ids the account's key wraps already name, to be excluded from the
    // registration. Wraps without an id are passed over: three wraps of which one has none give
    // two entries. Without a bootstrap the list stays empty.
    const auto& bootstrap = session->bootstrap();
    QList<QByteArray> excluded;
    if (bootstrap) {
        for (const sync::SyncKeyWrapRecord& wrap : bootstrap->wraps) {
            if (wrap.credentialId) {
                excluded.append(*wrap.credentialId);
            }
        }
    }
    // Named values only in the awaited call: GCC 12 destroys some temporaries of a co_await
    // expression twice.
    const QString userName = email.value_or(QStringLiteral("Vivevod library"));
    const QByteArray userId =
        (bootstrap ? bootstrap->ownerScope : QStringLiteral("vivevod")).toUtf8();
    // The result has two layers. The outer one is empty when the run ended before the ceremony
    // finished; the inner one holds either the enrollment or the ceremony's error. The outer one
    // must be checked first.
    const auto registered =
        co_await m_runs.settle(registerHeld(ceremony, userName, userId, excluded));
    if (!registered) {
        co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::failed,
                                        SyncEnrollmentFailure{FailureKind::noSession, {}}};
    }
    const auto& enrollment = *registered;
    if (!enrollment) {
        switch (enrollment.error().kind) {
            case SyncPasskeyCeremonyError::Kind::unavailable:
                co_return fail({FailureKind::passkeyUnavailable, enrollment.error().message});
            case SyncPasskeyCeremonyError::Kind::failed:
                co_return fail({FailureKind::ceremonyFailed, enrollment.error().message});
            // Closing the prompt is a choice and not a failure, so it gets its own phase and an
            // outcome without a failure, and the log entry is informational.
            case SyncPasskeyCeremonyError::Kind::canceled:
                qCInfo(lcSyncEnrollment, "passkey registration cancelled; nothing was created");
                setPhase(SyncEnrollmentPhase::of(PhaseKind::canceled));
                co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::canceled,
                                                std::nullopt};
        }
    }
    // Without PRF the passkey cannot derive a key to seal the library key with, which would leave
    // this computer's source as the sole way in. The check has to come before enroll(), as that is
    // where the session is asked to create the key.
    if (!enrollment->prfSupported) {
        qCCritical(lcSyncEnrollment,
                   "passkey cannot evaluate PRF; refusing to enroll a device-only vault");
        co_return fail({FailureKind::passkeyCannotProtectKey, {}});
    }
    const VaultManager::Source passkey =
        ceremony->kekSource(enrollment->credentialId, email.value_or(QStringLiteral("Passkey")));
    const QList<VaultManager::Source> sources{*device, passkey};
    co_return co_await enroll(session, sources, SyncLibraryProtection::passkey);
}

// Has the kit shown and suspends until provideRecoveryKit() or declineRecoveryKit() clears
// m_awaitingRecoveryKit. Which of the two answered is read from m_recoveryKit: it holds a source
// after the first and is empty after the second.
QCoro::Task<SyncEnrollmentOutcome> SyncEnrollmentCoordinator::runWithRecoveryKit(
    std::shared_ptr<SyncSession> session, VaultManager::Source device,
    std::optional<QString> email) {
    if (!m_inputs.presentRecoveryKit) {
        co_return fail({FailureKind::passkeyUnavailable,
                        QStringLiteral("This computer has no security key to make a passkey "
                                       "with, and no recovery kit could be shown.")});
    }
    qCInfo(lcSyncEnrollment,
           "no security key: the library key is to be sealed to this machine and a recovery kit");
    setPhase(
        SyncEnrollmentPhase::of(PhaseKind::savingRecoveryKit, SyncLibraryProtection::recoveryKit));
    // All of this is set before the kit is presented, because the presenter may answer within the
    // call itself; the loop below is then skipped. The raised number lets a late answer be told
    // from a current one: an answer marked 1 is refused once request 2 is open.
    m_recoveryKit.reset();
    m_awaitingRecoveryKit = true;
    ++m_recoveryKitRequest;
    m_inputs.presentRecoveryKit(email.value_or(QString()));
    // A loop and not a single wait, as announceChange() wakes every waiter whatever has changed,
    // so the condition must be looked at again.
    while (m_awaitingRecoveryKit && !m_runs.isEnded()) {
        co_await nextChange();
    }
    if (m_runs.isEnded()) {
        co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::failed,
                                        SyncEnrollmentFailure{FailureKind::noSession, {}}};
    }
    // Moves the source out of the member, so the coordinator does not keep key material from this
    // kit once the run goes on.
    const std::optional<VaultManager::Source> kit = std::exchange(m_recoveryKit, std::nullopt);
    if (!kit) {
        qCInfo(lcSyncEnrollment,
               "recovery kit closed before its code was confirmed; nothing "
               "was created");
        setPhase(SyncEnrollmentPhase::of(PhaseKind::canceled, SyncLibraryProtection::recoveryKit));
        co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::canceled, std::nullopt};
    }
    const QList<VaultManager::Source> sources{device, *kit};
    co_return co_await enroll(session, sources, SyncLibraryProtection::recoveryKit);
}

// Answers the open kit request, then waits for the whole run and returns its outcome, so the kit's
// view can tell whether sync was really turned on. A call with no request open, or with another
// request's number, gets a failed outcome and leaves the phase alone; a call without a number is
// matched to whichever request is open.
QCoro::Task<SyncEnrollmentOutcome> SyncEnrollmentCoordinator::provideRecoveryKit(
    VaultManager::Source source, std::optional<std::uint64_t> request) {
    if (!m_awaitingRecoveryKit || (request && *request != m_recoveryKitRequest)) {
        co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::failed,
                                        SyncEnrollmentFailure{FailureKind::noSession, {}}};
    }
    // The source is stored before the waiting run is woken, since the run takes an empty
    // m_recoveryKit for a refusal. Clearing the flag also makes a second answer to the same
    // request fail the check above.
    m_recoveryKit = std::move(source);
    m_awaitingRecoveryKit = false;
    emit recoveryKitAnswered();
    announceChange();
    // begin() clears m_running when the run is over and announces it. Until then, a wake-up for
    // some other change just leads to another wait.
    while (m_running && !m_runs.isEnded()) {
        co_await nextChange();
    }
    if (m_runs.isEnded()) {
        co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::failed,
                                        SyncEnrollmentFailure{FailureKind::noSession, {}}};
    }
    co_return m_lastOutcome;
}

// Ends the open request without a kit, which run time code sees as a cancel. It does nothing when
// the request has already been answered, so closing the view after a kit was accepted does not
// undo it, nor can an older view that passes its number close a newer request.
void SyncEnrollmentCoordinator::declineRecoveryKit(std::optional<std::uint64_t> request) {
    if (!m_awaitingRecoveryKit || (request && *request != m_recoveryKitRequest)) {
        return;
    }
    m_recoveryKit.reset();
    m_awaitingRecoveryKit = false;
    emit recoveryKitAnswered();
    announceChange();
}

// Has the session create the key with both sources, then judges the attempt by the state the
// session is left in, as enableHeld() returns nothing. The protection is passed along so that the
// enrolling and finished phases show the matching text.
QCoro::Task<SyncEnrollmentOutcome> SyncEnrollmentCoordinator::enroll(
    std::shared_ptr<SyncSession> session, QList<VaultManager::Source> sources,
    SyncLibraryProtection protection) {
    setPhase(SyncEnrollmentPhase::of(PhaseKind::enrolling, protection));
    const auto enabled = co_await m_runs.settle(enableHeld(session, sources));
    if (!enabled) {
        // The enrolment goes on without this run: what it makes cannot be told.
        SyncEnrollmentFailure unknown{FailureKind::noSession, {}};
        unknown.unlockWrapMayRemain = true;
        co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::failed, unknown};
    }
    const SyncSessionState& state = session->state();
    if (state.kind == SyncSessionState::Kind::ready) {
        setPhase(SyncEnrollmentPhase::of(PhaseKind::finished, protection));
        // Recorded on this path alone, where a run has really enrolled the computer; an account
        // found ready in run() does not count.
        if (m_inputs.recordDeviceAdded) {
            m_inputs.recordDeviceAdded();
        }
        co_return SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::enrolled, std::nullopt};
    }
    // The session's message and its unlockWrapMayRemain flag are both handed on, as content()
    // needs the flag to choose between its two texts.
    if (state.kind == SyncSessionState::Kind::failed && state.failure) {
        co_return fail({FailureKind::enrollmentFailed, state.failure->message,
                        state.failure->unlockWrapMayRemain});
    }
    // Any other state, or a failed one without details, ends here with a general message. The
    // state itself is written to the log.
    qCCritical(lcSyncEnrollment, "enableSync did not reach ready; state is %s",
               qUtf8Printable(state.text()));
    co_return fail({FailureKind::enrollmentFailed,
                    QStringLiteral("Vivevod couldn't finish creating your library key.")});
}

void SyncEnrollmentCoordinator::perform(SyncEnrollmentAction action) {
    switch (action) {
        case Action::tryAgain:
            // If a run is already under way this starts nothing, because begin() then returns
            // early.
            begin();
            break;
        case Action::notNow:
        case Action::done:
        // Here saving a kit just dismisses the finished phase, like done; this method does not
        // start the making of one.
        case Action::saveRecoveryKit:
            setPhase(SyncEnrollmentPhase::of(PhaseKind::idle));
            break;
        case Action::unlockLibrary:
            // The phase is cleared only if there is a session to act on. Without one the present
            // message and its buttons stay, so the user can choose again. The same holds for
            // checkAgain.
            if (auto session = m_inputs.session()) {
                setPhase(SyncEnrollmentPhase::of(PhaseKind::idle));
                session->unlock(std::nullopt);
            }
            break;
        case Action::checkAgain:
            if (auto session = m_inputs.session()) {
                setPhase(SyncEnrollmentPhase::of(PhaseKind::idle));
                // Refreshes the session and does not begin a run, so turning sync on afterwards
                // takes a new call to begin().
                session->refresh();
            }
            break;
        case Action::signIn:
            // The phase is left as it is, so the signed-out message stays up while the browser
            // sign-in goes on.
            if (m_inputs.requestSignIn) {
                m_inputs.requestSignIn();
            }
            break;
    }
}

}  // namespace vivevod
