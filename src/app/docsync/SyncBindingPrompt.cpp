/*
 * Asks once whether to turn sync on and carries a yes through sign-in, enrollment and binding. The
 * intent store keeps the yes in the user defaults, by file and by account, so that it survives a
 * restart; documentDidChange() and the sign-in signal pick it up again. Every way to yes ends in
 * turnOnAndBind(), which starts runTurnOn(): it waits for enrollment, then for a session that can
 * bind, then commits. The view follows m_phase alone, through presentation(). The stored intents
 * are cleared on success, on a refusal, or when they belong to another account.
 */
#include "SyncBindingPrompt.h"

#include "DocSyncLogging.h"

#include "AuthBackend.h"
#include "AuthCoordinator.h"
#include "FirebaseBootstrap.h"
#include "SyncTelemetry.h"
#include "documents/OpenDocumentRegistry.h"
#include "platform/AuthSignals.h"
#include "platform/UserDefaults.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace vivevod {

// ---- gate and intents

SyncBindingPromptGate& SyncBindingPromptGate::shared() {
    // Lives in memory for the whole process and is stored nowhere, so a dismissal is forgotten at
    // the next launch.
    static SyncBindingPromptGate gate;
    return gate;
}

// Every record, lookup and removal goes through this, so the list of paths and the map of accounts
// agree on the key of a file.
QString SyncBindingIntentStore::canonicalPath(const QString& path) {
    return OpenDocumentRegistry::normalizedPath(path);
}

// Keeps two entries: the list says that there is a yes for the path, the map says whose it is.
// Recording a path twice, first for account "a" and then for none, leaves it once in the list and
// without an account in the map.
void SyncBindingIntentStore::recordBindIntent(const QString& url,
                                              const std::optional<QString>& account) const {
    const QString path = canonicalPath(url);
    std::vector<QString> list = defaults->stringArrayForKey(QString::fromLatin1(bindIntentsKey))
                                    .value_or(std::vector<QString>{});
    if (std::find(list.begin(), list.end(), path) == list.end()) {
        list.push_back(path);
        defaults->setStringArray(QString::fromLatin1(bindIntentsKey), list);
    }
    // A missing value, or one that is not an object, counts as an empty map and is replaced by the
    // write below.
    JSONValue::Object accounts;
    if (const auto stored = defaults->objectForKey(QString::fromLatin1(intentAccountsKey))) {
        if (const auto* object = stored->asObject()) {
            accounts = *object;
        }
    }
    if (account) {
        accounts[path] = JSONValue(*account);
    } else {
        // An older name has to go: left in place, it would be compared with the next account to
        // sign in and could turn this newer yes away.
        accounts.erase(path);
    }
    defaults->setValue(QString::fromLatin1(intentAccountsKey), JSONValue(accounts));
}

// Removes the path from both entries, and drops an entry's key altogether once nothing is left in
// it. The enable intent is separate: callers that mean to end it too call clearEnableIntent().
void SyncBindingIntentStore::forgetBindIntent(const QString& url) const {
    const QString path = canonicalPath(url);
    std::vector<QString> list = defaults->stringArrayForKey(QString::fromLatin1(bindIntentsKey))
                                    .value_or(std::vector<QString>{});
    std::erase(list, path);
    if (list.empty()) {
        defaults->removeObject(QString::fromLatin1(bindIntentsKey));
    } else {
        defaults->setStringArray(QString::fromLatin1(bindIntentsKey), list);
    }
    if (const auto stored = defaults->objectForKey(QString::fromLatin1(intentAccountsKey))) {
        // The map is written again only when it names the path; a yes given while signed out has
        // no entry there.
        if (const auto* object = stored->asObject(); object && object->contains(path)) {
            JSONValue::Object accounts = *object;
            accounts.erase(path);
            if (accounts.empty()) {
                defaults->removeObject(QString::fromLatin1(intentAccountsKey));
            } else {
                defaults->setValue(QString::fromLatin1(intentAccountsKey), JSONValue(accounts));
            }
        }
    }
}

// Looks at the list alone, so a yes that no account has claimed yet counts as well.
bool SyncBindingIntentStore::hasBindIntent(const QString& url) const {
    const auto list = defaults->stringArrayForKey(QString::fromLatin1(bindIntentsKey));
    return list && std::find(list->begin(), list->end(), canonicalPath(url)) != list->end();
}

// None for a missing map, a missing entry or a value that is not a string. The callers take none
// as a yes that the account now signed in may claim.
std::optional<QString> SyncBindingIntentStore::intentAccount(const QString& url) const {
    const auto stored = defaults->objectForKey(QString::fromLatin1(intentAccountsKey));
    const auto* object = stored ? stored->asObject() : nullptr;
    if (!object) {
        return std::nullopt;
    }
    const auto found = object->find(canonicalPath(url));
    if (found == object->end() || !found->second.asString()) {
        return std::nullopt;
    }
    return *found->second.asString();
}

// Recording again is enough: the path is already in the list and is not added twice, and only the
// account changes.
void SyncBindingIntentStore::claimBindIntent(const QString& url, const QString& account) const {
    recordBindIntent(url, account);
}

void SyncBindingIntentStore::setEnableIntent() const {
    defaults->setBool(QString::fromLatin1(enableIntentKey), true);
}

void SyncBindingIntentStore::clearEnableIntent() const {
    defaults->removeObject(QString::fromLatin1(enableIntentKey));
}

// ---- model

SyncBindingPromptModel::Services SyncBindingPromptModel::standardServices() {
    Services services;
    // Asks for the user at each call rather than once, since the account can change while the
    // model lives. The lambda is copied into the services below, so signed in and having an
    // account are the same thing there.
    const auto account = []() -> std::optional<QString> {
        AuthBackend* app = FirebaseBootstrap::defaultApp();
        if (!app) {
            return std::nullopt;
        }
        const auto user = app->currentUser();
        if (!user) {
            return std::nullopt;
        }
        return user->uid;
    };
    services.currentAccount = account;
    services.preference = [account] {
        return SyncPreferenceStore::load(account(), UserDefaults::standard());
    };
    services.setPreference = [](SyncPreference preference) {
        SyncBootstrapper::shared().setPreference(preference, SyncTelemetry::Via::prompt);
    };
    services.isSignedIn = [account] { return account().has_value(); };
    services.requestSignIn = [] {
        AuthCoordinator::shared().beginBrowserSignIn(false, std::nullopt);
    };
    // Looks for the same capability that the committer takes its key from, so a yes here means
    // that commit() can get past its first check unless the session goes away in between.
    services.canBindNow = [] {
        const auto session = SyncBootstrapper::shared().session();
        return session && session->bindingCapability().has_value();
    };
    services.beginEnrollment = [](std::function<void(SyncEnrollmentOutcome)> done) {
        SyncEnrollmentCoordinator::shared().begin(std::move(done));
    };
    services.commit = [](QString url) -> QCoro::Task<std::expected<void, QString>> {
        const auto bound =
            co_await SyncBindingCommitter::commit(SyncBindingCommitter::standard(), url);
        if (!bound) {
            // The technical text goes to the log; the caller gets the sentence meant for the
            // prompt.
            qCCritical(lcSyncBindingPrompt, "bind failed: %s",
                       qUtf8Printable(bound.error().text()));
            co_return std::unexpected(failureMessage(bound.error()));
        }
        co_return std::expected<void, QString>();
    };
    services.recordPromptShown = [] { SyncTelemetry::shared().recordPromptShown(); };
    services.intents = SyncBindingIntentStore{&UserDefaults::standard()};
    services.gate = &SyncBindingPromptGate::shared();
    return services;
}

// Gives one full sentence, since presentation() appends another to it. An unwritable journal gets
// the general sentence, as does a bind that failed without an error.
QString SyncBindingPromptModel::failureMessage(const SyncBindingCommitter::Failure& failure) {
    if (failure.kind == SyncBindingCommitter::Failure::Kind::vaultUnavailable) {
        return QString::fromUtf8(unlockFailure);
    }
    if (!failure.error) {
        return QStringLiteral("Something went wrong setting up sync.");
    }
    switch (failure.error->kind) {
        case SyncBindError::Kind::fileUnreadable:
        case SyncBindError::Kind::fileUnwritable:
            return QStringLiteral("The file couldn't be updated on this computer.");
        case SyncBindError::Kind::serverRefused:
            return QStringLiteral("Vivevod's servers didn't respond.");
        case SyncBindError::Kind::sealFailed:
            return QStringLiteral("Vivevod couldn't encrypt this script's details.");
        case SyncBindError::Kind::journalUnwritable:
            break;
    }
    return QStringLiteral("Something went wrong setting up sync.");
}

SyncBindingPromptModel::SyncBindingPromptModel(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

SyncBindingPromptModel::~SyncBindingPromptModel() {
    // Ended while the members still exist: the turn-on coroutine checks for this after its waits
    // and returns before it touches the phase or the intents again.
    m_runs.end();
    stopObserving();
}

// An equal phase sends no signal, so a repeated documentDidChange() does not make the view
// rebuild. The new phase is stored before the signal, so a slot that calls presentation() sees it.
void SyncBindingPromptModel::setPhase(const Phase& phase) {
    if (phase == m_phase) {
        return;
    }
    m_phase = phase;
    emit phaseChanged();
}

std::optional<SyncBindingPromptPresentation> SyncBindingPromptModel::presentation() const {
    using K = Phase::Kind;
    switch (m_phase.kind) {
        case K::hidden:
            return std::nullopt;
        case K::asking:
            return SyncBindingPromptPresentation{
                QStringLiteral("Sync your scripts across your computers?"),
                QStringLiteral("Vivevod can keep this and every script you write on your other "
                               "computers, end-to-end encrypted \u2014 nobody at Vivevod can read "
                               "them. Nothing has been uploaded."),
                QStringLiteral("Turn On Sync"),
                QStringLiteral("No Thanks"),
                true,
                true};
        case K::waitingForSignIn:
            return SyncBindingPromptPresentation{
                QStringLiteral("Sign in to finish turning on sync."),
                QStringLiteral("Sync needs a Vivevod account. Nothing leaves this computer until "
                               "you're signed in."),
                QStringLiteral("Sign In"),
                QStringLiteral("No Thanks"),
                true,
                false};
        case K::working:
            // No button labels in this phase: the run cannot be accepted or retried a second time
            // from the prompt while it is under way.
            return SyncBindingPromptPresentation{
                QStringLiteral("Turning on sync\u2026"),
                QStringLiteral("Setting this script up. Nothing has been uploaded yet."),
                std::nullopt,
                std::nullopt,
                false,
                false};
        case K::succeeded:
            return SyncBindingPromptPresentation{
                QStringLiteral("Sync is on."),
                QStringLiteral("This script will sync from now on, and so will the ones you write "
                               "next. The status bar shows where each one stands."),
                std::nullopt,
                std::nullopt,
                true,
                false};
        case K::canceled:
            return SyncBindingPromptPresentation{
                QStringLiteral("Sync isn't on yet."),
                QStringLiteral("You closed the passkey prompt or the recovery kit, so nothing was "
                               "set up and nothing was uploaded. You can finish this whenever you "
                               "like."),
                QStringLiteral("Try Again"),
                QStringLiteral("No Thanks"),
                true,
                false};
        case K::failed:
            // The message is joined to a fixed ending that starts with a space, so it must be a
            // whole sentence with its full stop: "The file couldn't be updated on this computer."
            // becomes "The file couldn't be updated on this computer. Your script is untouched and
            // nothing was uploaded."
            return SyncBindingPromptPresentation{
                QStringLiteral("Sync couldn't be turned on."),
                m_phase.message +
                    QStringLiteral(" Your script is untouched and nothing was uploaded."),
                QStringLiteral("Try Again"),
                std::nullopt,
                true,
                false};
    }
    return std::nullopt;
}

// A recorded yes is looked at before anything else, so an unfinished turn-on goes on even when the
// prompt was dismissed in this launch. Only when no yes applies does the choice between asking and
// hidden follow.
void SyncBindingPromptModel::documentDidChange(const std::optional<QString>& url, bool isBound) {
    m_url = url;
    m_isBound = isBound;
    const SyncPreference preference =
        m_services.preference ? m_services.preference() : SyncPreference::unchosen;
    if (url && m_services.intents.hasBindIntent(*url)) {
        if (preference != SyncPreference::off) {
            const bool signedIn = m_services.isSignedIn && m_services.isSignedIn();
            const auto named = m_services.intents.intentAccount(*url);
            const auto current =
                m_services.currentAccount ? m_services.currentAccount() : std::nullopt;
            // The yes stays recorded; signInStateDidChange() takes it up once an account is there.
            if (!signedIn) {
                setPhase(Phase::of(Phase::Kind::waitingForSignIn));
                return;
            }
            // A yes without a name was given while signed out and falls to the account that is
            // here now. It is claimed before the run starts, so that a later account cannot take
            // it over if the run fails.
            if (!named || named == current) {
                if (!named && current) {
                    m_services.intents.claimBindIntent(*url, *current);
                }
                turnOnAndBind(*url);
                return;
            }
            // The yes was given for another account: this one is asked again.
            m_services.intents.forgetBindIntent(*url);
        } else {
            // Sync was turned off after the yes was given, and the later choice wins. Both intents
            // go, so that turning sync on again does not bring the old one back.
            m_services.intents.forgetBindIntent(*url);
            m_services.intents.clearEnableIntent();
        }
    }
    const bool gateClosed = m_services.gate && m_services.gate->dismissedThisLaunch;
    // Asking needs all four: no choice made yet, no dismissal in this launch, a file with a path,
    // and no binding. An undecided user with a saved, unbound script is asked; the same user with
    // a script that has no path is not.
    const bool hidden = preference != SyncPreference::unchosen || gateClosed || !url || isBound;
    setPhase(Phase::of(hidden ? Phase::Kind::hidden : Phase::Kind::asking));
    if (m_phase.kind == Phase::Kind::asking && m_services.recordPromptShown) {
        m_services.recordPromptShown();
    }
    // Logs the file's name without its folder.
    qCInfo(lcSyncBindingPrompt,
           "documentDidChange url=%s preference=%s isBound=%s dismissedThisLaunch=%s -> phase=%s",
           url ? qUtf8Printable(QFileInfo(*url).fileName()) : "nil",
           qUtf8Printable(rawValue(preference)), isBound ? "true" : "false",
           gateClosed ? "true" : "false",
           m_phase.kind == Phase::Kind::asking ? "asking" : "hidden");
}

// Takes down only the question. A binding that arrives during the working phase leaves the phase
// alone, since runTurnOn() sets its own ending.
void SyncBindingPromptModel::isBoundDidChange(bool isBound) {
    m_isBound = isBound;
    if (isBound && m_phase.kind == Phase::Kind::asking) {
        setPhase(Phase::of(Phase::Kind::hidden));
    }
}

// The yes is stored before sign-in or enrollment begins, so that quitting halfway does not lose
// it. Signed out, the preference is not touched yet: turnOnAndBind() sets it once there is an
// account to set it for.
void SyncBindingPromptModel::accept() {
    if (!m_url) {
        return;
    }
    const bool signedIn = m_services.isSignedIn && m_services.isSignedIn();
    const auto current = m_services.currentAccount ? m_services.currentAccount() : std::nullopt;
    // Signed in, the yes names this account; signed out, the account whose sign-in follows.
    m_services.intents.recordBindIntent(*m_url, signedIn ? current : std::nullopt);
    m_services.intents.setEnableIntent();
    if (signedIn) {
        turnOnAndBind(*m_url);
        return;
    }
    qCInfo(lcSyncBindingPrompt, "sync intent recorded; sending the user to sign in");
    setPhase(Phase::of(Phase::Kind::waitingForSignIn));
    if (m_services.requestSignIn) {
        m_services.requestSignIn();
    }
}

// Records nothing: a canceled or failed run leaves the intents in place, so the yes given in
// accept() still stands.
void SyncBindingPromptModel::retry() {
    if (!m_url) {
        return;
    }
    if (m_services.isSignedIn && m_services.isSignedIn()) {
        turnOnAndBind(*m_url);
        return;
    }
    setPhase(Phase::of(Phase::Kind::waitingForSignIn));
    if (m_services.requestSignIn) {
        m_services.requestSignIn();
    }
}

// A lasting no: the preference is stored as off and the recorded yes is dropped, so later launches
// do not ask either. Compare dismiss(), which leaves both as they are.
void SyncBindingPromptModel::decline() {
    if (m_services.setPreference) {
        m_services.setPreference(SyncPreference::off);
    }
    if (m_url) {
        m_services.intents.forgetBindIntent(*m_url);
    }
    m_services.intents.clearEnableIntent();
    setPhase(Phase::of(Phase::Kind::hidden));
}

// Closes the question for this launch only. With the preference still unchosen, the next launch
// can ask again.
void SyncBindingPromptModel::dismiss() {
    if (m_services.gate) {
        m_services.gate->dismissedThisLaunch = true;
    }
    setPhase(Phase::of(Phase::Kind::hidden));
}

void SyncBindingPromptModel::observe() {
    // Connecting a second time would run signInStateDidChange() twice for one sign-in.
    if (m_observer) {
        return;
    }
    // On a later turn, never inside the signal.
    m_observer = connect(&AuthSignals::shared(), &AuthSignals::signedInDidChange, this,
                         &SyncBindingPromptModel::signInStateDidChange, Qt::QueuedConnection);
}

// Clearing the handle lets observe() connect again. Without a connection this does nothing, so the
// destructor can call it in any state.
void SyncBindingPromptModel::stopObserving() {
    disconnect(m_observer);
    m_observer = {};
}

void SyncBindingPromptModel::signInStateDidChange() {
    // The signal also comes on sign-out, and for files without a recorded yes; neither may start a
    // bind.
    if (!(m_services.isSignedIn && m_services.isSignedIn()) || !m_url ||
        !m_services.intents.hasBindIntent(*m_url)) {
        return;
    }
    const auto named = m_services.intents.intentAccount(*m_url);
    const auto current = m_services.currentAccount ? m_services.currentAccount() : std::nullopt;
    if (named && named != current) {
        // Another account signed in: its writer is asked again.
        m_services.intents.forgetBindIntent(*m_url);
        // With the intent gone this cannot reach turnOnAndBind(): it ends in asking or hidden, by
        // the new account's own preference.
        documentDidChange(m_url, m_isBound);
        return;
    }
    if (!named && current) {
        m_services.intents.claimBindIntent(*m_url, *current);
    }
    turnOnAndBind(*m_url);
}

// Shared by accept(), retry(), a reopened document and the sign-in signal. The run is not awaited;
// what becomes of it shows only in the phase, which is set to working first because the coroutine
// starts at once and may change it before the call returns.
void SyncBindingPromptModel::turnOnAndBind(const QString& url) {
    if (m_services.setPreference) {
        m_services.setPreference(SyncPreference::on);
    }
    setPhase(Phase::of(Phase::Kind::working));
    (void)runTurnOn(url, ++m_turnOnGeneration);
}

namespace {

// Binds through `commit`, holding it (and what it holds) until the binding has finished.
QCoro::Task<std::expected<void, QString>> commitHeld(
    std::function<QCoro::Task<std::expected<void, QString>>(QString url)> commit, QString url) {
    // A lambda that is a coroutine reads its captures from the closure, not from its own frame.
    // The copy in this frame therefore has to stay until the inner task is done, even if the model
    // and its services are gone by then.
    co_return co_await commit(std::move(url));
}

}  // namespace

// Goes through enrollment, readiness and binding in that order. Each failure sets its phase and
// returns with the intents still stored, so that retry() or the next documentDidChange() can go on
// from them.
QCoro::Task<void> SyncBindingPromptModel::runTurnOn(QString url, int generation) {
    // Shared with the callback, which may answer after this coroutine has returned and then still
    // writes to live memory.
    auto outcome = std::make_shared<std::optional<SyncEnrollmentOutcome>>();
    if (m_services.beginEnrollment) {
        m_services.beginEnrollment([outcome](SyncEnrollmentOutcome answer) { *outcome = answer; });
    } else {
        *outcome = SyncEnrollmentOutcome{SyncEnrollmentOutcome::Kind::alreadyReady, std::nullopt};
    }
    // An answer given inside beginEnrollment() skips the wait altogether. There is no time limit,
    // since the user may be busy with a passkey or the recovery kit; only an answer or the end of
    // the model stops it.
    while (!outcome->has_value()) {
        co_await m_runs.sleep(std::chrono::milliseconds(50));
        if (m_runs.isEnded()) {
            co_return;
        }
    }
    const SyncEnrollmentOutcome answer = **outcome;
    if (answer.kind == SyncEnrollmentOutcome::Kind::failed) {
        const QString message = answer.failure
                                    ? SyncEnrollmentPresentation::content(*answer.failure).message
                                    : QStringLiteral("Something went wrong setting up sync.");
        setPhase(Phase::failed(message));
        co_return;
    }
    if (answer.kind == SyncEnrollmentOutcome::Kind::canceled) {
        setPhase(Phase::of(Phase::Kind::canceled));
        co_return;
    }
    // Enrollment can be over before the session offers its binding capability, so a commit right
    // away could fail as locked.
    const bool ready = co_await waitUntilReady();
    // Checked before the result: waitUntilReady() also gives false when the runs have ended, and
    // that must not be shown as a failed unlock.
    if (m_runs.isEnded()) {
        co_return;
    }
    if (!ready) {
        setPhase(Phase::failed(QString::fromUtf8(unlockFailure)));
        co_return;
    }
    // Stands as the result when no commit service is set, so that a run that bound nothing cannot
    // end in success.
    std::expected<void, QString> bound =
        std::unexpected(QStringLiteral("Something went wrong setting up sync."));
    if (m_services.commit) {
        auto committed = co_await m_runs.settle(commitHeld(m_services.commit, url));
        // Nothing comes back when the runs ended during the bind; the model may not be touched
        // after that.
        if (!committed) {
            co_return;
        }
        bound = std::move(*committed);
    }
    if (!bound) {
        qCCritical(lcSyncBindingPrompt, "bind failed: %s", qUtf8Printable(bound.error()));
        setPhase(Phase::failed(bound.error()));
        co_return;
    }
    // Only now is the yes fulfilled. Cleared any earlier, it would be lost if the application quit
    // or the bind failed.
    m_services.intents.forgetBindIntent(url);
    m_services.intents.clearEnableIntent();
    (void)generation;
    m_isBound = true;
    setPhase(Phase::of(Phase::Kind::succeeded));
}

// True as soon as a bind is possible, false when the time is up or the runs have ended; the caller
// tells these two apart with isEnded().
QCoro::Task<bool> SyncBindingPromptModel::waitUntilReady() {
    const auto canBind = [this] { return m_services.canBindNow && m_services.canBindNow(); };
    if (canBind()) {
        co_return true;
    }
    QDeadlineTimer deadline(m_services.readinessTimeoutMs);
    // The deadline is tested before each sleep, so the wait can run over by up to one poll. With a
    // timeout of 100 ms and a poll of 40 ms the checks fall at about 0, 40, 80 and 120 ms.
    while (!deadline.hasExpired()) {
        co_await m_runs.sleep(std::chrono::milliseconds(m_services.readinessPollMs));
        if (m_runs.isEnded()) {
            co_return false;
        }
        if (canBind()) {
            co_return true;
        }
    }
    // Gives the answer when the deadline had already passed at the loop's first test, as with a
    // timeout of 0.
    co_return canBind();
}

}  // namespace vivevod
