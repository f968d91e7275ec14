/*
 * Gathers what the sync settings need from the session, the account, the stored preference and the
 * enrollment into one set of inputs, and carries out the actions chosen there. Outside services
 * come in as functions that are asked again at each use, and a missing one is skipped or replaced
 * by a default. Two signals go out: inputsChanged when a source moves, and changed when the
 * model's own state does. Turning sync on while signed out stores the intent, which is applied
 * once sign-in is reported. Revoking a device takes two calls, one to ask and one to act.
 */
#include "SyncSettingsModel.h"

#include "RecoveryKitOffer.h"
#include "SyncUiLogging.h"

#include "AuthBackend.h"
#include "AuthCoordinator.h"
#include "FirebaseBootstrap.h"
#include "documents/DocumentIdentityRegistry.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"
#include "syncsession/DocumentSyncCoordination.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEngineSnapshotSink.h"
#include "syncsession/SyncEnrollment.h"

#include <QCoro/QCoroCore>

#include <QFileInfo>

#include <algorithm>

namespace vivevod {

namespace {

QString settingsRevokeFailureText(const std::variant<SyncSessionActionError, QString>& error) {
    if (const auto* refused = std::get_if<SyncSessionActionError>(&error)) {
        return syncSessionActionErrorText(*refused);
    }
    return std::get<QString>(error);
}

// The session is taken by value, so the coroutine's frame keeps it alive until the revocation has
// answered, even if another session becomes the current one meanwhile.
QCoro::Task<std::expected<void, QString>> revokeThroughSession(std::shared_ptr<SyncSession> session,
                                                               QStringList wrapIds) {
    if (!session) {
        co_return std::unexpected(syncSessionActionErrorText(SyncSessionActionError::notReady));
    }
    const auto revoked = co_await session->revokeUnlockPaths(wrapIds);
    if (!revoked) {
        co_return std::unexpected(settingsRevokeFailureText(revoked.error()));
    }
    co_return {};
}

// Revokes through `revoke`, holding it (and what it holds) until it has finished.
QCoro::Task<std::expected<void, QString>> revokeHeld(SyncSettingsModel::RevokeUnlockPaths revoke,
                                                     QStringList wrapIds) {
    co_return co_await revoke(std::move(wrapIds));
}

}  // namespace

QString syncSessionActionErrorText(SyncSessionActionError error) {
    switch (error) {
        case SyncSessionActionError::notReady:
            return QStringLiteral("Sync isn't ready on this computer.");
        case SyncSessionActionError::unknownUnlockPath:
            return QStringLiteral("That unlock path is no longer on your account.");
        case SyncSessionActionError::wouldRemoveLastUnlockPath:
            return QStringLiteral(
                "That would remove the last way to unlock your library, so nothing was changed.");
        case SyncSessionActionError::couldNotConfirmUnlockPaths:
            return QStringLiteral(
                "Vivevod couldn't confirm your account's unlock paths just now, so nothing was "
                "changed.");
    }
    return {};
}

// Binds the functions to the running app. Two of them hold the bootstrapper by reference, so it
// must outlive the returned services and the copies made of them.
SyncSettingsModel::Services SyncSettingsModel::Services::live(SyncBootstrapper& bootstrapper) {
    Services services;
    services.preference = [] {
        return SyncPreferenceStore::load(SyncPreferenceStore::currentScope(),
                                         UserDefaults::standard());
    };
    services.setPreference = [&bootstrapper](SyncPreference preference) {
        bootstrapper.setPreference(preference, SyncTelemetry::Via::settings);
    };
    services.isSignedIn = [] {
        AuthBackend* app = FirebaseBootstrap::defaultApp();
        return app && app->currentUser().has_value();
    };
    services.accountEmail = []() -> std::optional<QString> {
        const auto& user = AuthCoordinator::shared().user();
        return user ? user->email : std::nullopt;
    };
    services.beginSignIn = [] {
        AuthCoordinator::shared().beginBrowserSignIn(false, std::nullopt);
    };
    services.currentSession = [&bootstrapper] { return bootstrapper.session(); };
    services.defaults = &UserDefaults::standard();
    services.now = [] { return QDateTime::currentDateTime(); };
    services.waitingScripts = [] {
        const auto& sink = SyncCoordinator::shared().engine();
        // Without an engine, or without its deferred versions, the list is empty. Otherwise the
        // ids alone are taken; the versions play no part in the naming.
        if (!sink || !sink->deferredVersions()) {
            return std::vector<SyncWaitingScript>{};
        }
        std::vector<QString> docIds;
        for (const auto& [docId, version] : sink->deferredVersions()->all()) {
            docIds.push_back(docId);
        }
        return namedWaitingScripts(
            docIds,
            [](const QString& docId) { return DocumentIdentityRegistry::shared().url(docId); },
            SyncedCloudLibrary::shared());
    };
    return services;
}

SyncSettingsModel::SyncSettingsModel(Services services, SyncEnrollmentCoordinator& enrollment,
                                     QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_enrollment(enrollment),
      m_recoveryKit(new RecoveryKitModel(this)) {
    // Picks up an intent stored by an earlier run of the app, so a sign-in that is reported after
    // a restart still turns sync on.
    if (m_services.defaults) {
        m_pendingEnableAfterSignIn =
            m_services.defaults->boolForKey(QLatin1String(sync_settings::pendingEnableIntentKey));
    }
    // The session is looked up at the call, so a replaced session is not used by mistake. The
    // lambda copies the lookup function and does not refer to this model.
    m_revokeUnlockPaths = [current = m_services.currentSession](QStringList ids) {
        return revokeThroughSession(current ? current() : nullptr, std::move(ids));
    };
    // The kit's steps hold this model weakly: the model owns the kit model.
    const QPointer<SyncSettingsModel> weak(this);
    m_recoveryKit->setEnroll(
        recovery_kit::enrollerThrough([weak]() -> std::shared_ptr<SyncSession> {
            if (weak && weak->m_services.currentSession) {
                return weak->m_services.currentSession();
            }
            return nullptr;
        }));
    // Turns the model's revoke function into the form the kit takes: success becomes an empty
    // optional, failure its text. The outer lambda is no coroutine itself; it hands the function
    // and the ids as parameters to one, whose frame keeps them through the wait even if this model
    // goes.
    m_recoveryKit->setRevokeOldWraps(
        [weak](QStringList ids) -> QCoro::Task<std::optional<QString>> {
            if (!weak || !weak->m_revokeUnlockPaths) {
                return []() -> QCoro::Task<std::optional<QString>> {
                    co_return syncSessionActionErrorText(SyncSessionActionError::notReady);
                }();
            }
            return [](RevokeUnlockPaths revoke,
                      QStringList wrapIds) -> QCoro::Task<std::optional<QString>> {
                const auto revoked = co_await revoke(std::move(wrapIds));
                if (revoked) {
                    co_return std::nullopt;
                }
                co_return revoked.error();
            }(weak->m_revokeUnlockPaths, std::move(ids));
        });
    connect(&m_enrollment, &SyncEnrollmentCoordinator::phaseChanged, this,
            &SyncSettingsModel::inputsChanged);
    connect(&SyncSignals::shared(), &SyncSignals::preferenceDidChange, this,
            &SyncSettingsModel::inputsChanged);
}

SyncSettingsModel::~SyncSettingsModel() {
    // A revocation still waiting then gets no result in revoke(), which returns without touching
    // the model.
    m_runs.end();
}

// Moves the signal connections to the session now in use. It runs from inputs(), so a session's
// changes are heard from the first time inputs() has seen it. The cast is needed because inputs()
// is const while connecting takes a non-const receiver.
void SyncSettingsModel::followSession(const std::shared_ptr<SyncSession>& session) const {
    if (m_followed.data() == session.get()) {
        return;
    }
    auto* self = const_cast<SyncSettingsModel*>(this);
    if (m_followed) {
        // Drops all connections from the old session to this model, so a late signal from it no
        // longer counts as a change.
        m_followed->disconnect(self);
    }
    m_followed = session.get();
    if (session) {
        for (const auto signal : {&SyncSession::stateChanged, &SyncSession::bootstrapChanged,
                                  &SyncSession::deviceIdentityChanged}) {
            connect(session.get(), signal, self, &SyncSettingsModel::inputsChanged);
        }
    }
}

bool SyncSettingsModel::isSetupInProgress() const {
    const auto flow = SyncEnrollmentPresentation::of(m_enrollment.phase());
    return flow && flow->isBusy;
}

// Takes a fresh snapshot from the services. Though const, it has two side effects: it follows the
// current session, and it remembers the waiting scripts for pullFinished(). Without a session the
// state, bootstrap and device id keep their defaults.
SyncSettingsInputs SyncSettingsModel::inputs() const {
    const std::shared_ptr<SyncSession> session =
        m_services.currentSession ? m_services.currentSession() : nullptr;
    followSession(session);
    SyncSettingsInputs inputs;
    inputs.preference = m_services.preference ? m_services.preference() : SyncPreference::unchosen;
    if (session) {
        inputs.state = session->state();
        inputs.bootstrap = session->bootstrap();
        if (session->deviceIdentity()) {
            inputs.currentDeviceId = session->deviceIdentity()->deviceId;
        }
    }
    inputs.isSignedIn = m_services.isSignedIn && m_services.isSignedIn();
    inputs.accountEmail = m_services.accountEmail ? m_services.accountEmail() : std::nullopt;
    inputs.isSetupInProgress = isSetupInProgress();
    inputs.pendingEnableAfterSignIn = m_pendingEnableAfterSignIn;
    // The lookup runs in the ready state alone. In other states the list stays empty, and that
    // empty list is what gets remembered.
    if (inputs.state && inputs.state->kind == SyncSessionState::Kind::ready &&
        m_services.waitingScripts) {
        inputs.waitingScripts = m_services.waitingScripts();
    }
    m_waitingScripts = inputs.waitingScripts;
    inputs.now = m_services.now ? m_services.now() : QDateTime::currentDateTime();
    return inputs;
}

// Gives one entry per id in the order of docIds, and the overload below depends on that to match
// entries back to ids. A script with a local file is named after the file, another after its title
// in the library; the name is empty when it isn't listed or has no title.
std::vector<SyncWaitingScript> SyncSettingsModel::namedWaitingScripts(
    const std::vector<QString>& docIds,
    const std::function<std::optional<QString>(const QString& docId)>& localURL,
    const std::vector<CloudLibraryDocument>& library) {
    std::vector<SyncWaitingScript> scripts;
    for (const QString& docId : docIds) {
        if (const auto url = localURL(docId)) {
            // completeBaseName drops just the last suffix: "Act.One.txt" becomes "Act.One".
            scripts.push_back({QFileInfo(*url).completeBaseName(), false});
            continue;
        }
        const auto listed = std::find_if(
            library.begin(), library.end(),
            [&](const CloudLibraryDocument& document) { return document.docId == docId; });
        scripts.push_back(
            {listed != library.end() ? listed->title.value_or(QString()) : QString(), true});
    }
    return scripts;
}

std::vector<SyncWaitingScript> SyncSettingsModel::namedWaitingScripts(
    const std::vector<QString>& docIds,
    const std::function<std::optional<QString>(const QString& docId)>& localURL,
    SyncedCloudLibrary& library) {
    std::vector<SyncWaitingScript> scripts =
        namedWaitingScripts(docIds, localURL, library.documents());
    std::vector<QString> elsewhere;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        // isNew marks a script without a local file. With ids a, b and c and a file for b alone,
        // elsewhere becomes a and c, whether or not the library lists them.
        if (scripts[i].isNew) {
            elsewhere.push_back(docIds[i]);
        }
    }
    if (!elsewhere.empty()) {
        // On the next turn: the list's change comes back to whoever is naming them now.
        QMetaObject::invokeMethod(
            &library,
            [library = &library, elsewhere = std::move(elsewhere)] {
                (void)library->refreshUnlisted(elsewhere);
            },
            Qt::QueuedConnection);
    }
    return scripts;
}

void SyncSettingsModel::pullFinished() {
    // Copied first, because inputs() below overwrites m_waitingScripts. The signal goes out only
    // if the list then differs, for example when two waiting scripts have become one.
    const std::vector<SyncWaitingScript> before = m_waitingScripts;
    if (inputs().waitingScripts != before) {
        emit inputsChanged();
    }
}

QString SyncSettingsModel::accountForKit() const {
    const auto email = m_services.accountEmail ? m_services.accountEmail() : std::nullopt;
    return email.value_or(QString::fromLatin1(sync_settings::unknownAccount));
}

void SyncSettingsModel::setPendingEnableAfterSignIn(bool pending) {
    // The stored intent is written every time: another place may have changed it meanwhile.
    if (m_services.defaults) {
        const QString key = QString::fromLatin1(sync_settings::pendingEnableIntentKey);
        if (pending) {
            m_services.defaults->setBool(key, true);
        } else {
            m_services.defaults->removeObject(key);
        }
    }
    if (m_pendingEnableAfterSignIn != pending) {
        m_pendingEnableAfterSignIn = pending;
        emit changed();
    }
}

// This and the two setters below emit changed() only for a real difference, so clearing what is
// already empty causes no refresh.
void SyncSettingsModel::setConfirmingRevocation(std::optional<SyncDeviceRow> row) {
    if (m_confirmingRevocation != row) {
        m_confirmingRevocation = std::move(row);
        emit changed();
    }
}

void SyncSettingsModel::setRevokeCompletion(std::optional<QString> text) {
    if (m_revokeCompletion != text) {
        m_revokeCompletion = std::move(text);
        emit changed();
    }
}

void SyncSettingsModel::setRevokeError(std::optional<QString> text) {
    if (m_revokeError != text) {
        m_revokeError = std::move(text);
        emit changed();
    }
}

void SyncSettingsModel::perform(SyncSettingsAction action) {
    switch (action) {
        case SyncSettingsAction::turnOnSync:
            turnOn();
            break;
        case SyncSettingsAction::declineSync:
            // Forgotten first: otherwise a sign-in reported later would turn sync on against this
            // choice.
            setPendingEnableAfterSignIn(false);
            if (m_services.setPreference) {
                m_services.setPreference(SyncPreference::off);
            }
            break;
        case SyncSettingsAction::signIn:
            if (m_services.beginSignIn) {
                m_services.beginSignIn();
            }
            break;
        case SyncSettingsAction::makeRecoveryKit:
            // Availability is asked for at the press, so a change since the button was drawn is
            // taken into account.
            m_recoveryKit->startFirstKit(presentation().recoveryKit.availability, accountForKit());
            break;
        case SyncSettingsAction::reissueRecoveryKit:
            m_recoveryKit->startReissue(presentation().recoveryKitReissue.availability,
                                        accountForKit());
            break;
        case SyncSettingsAction::setUpSync:
            m_enrollment.begin();
            break;
        case SyncSettingsAction::checkAgain:
            if (auto session = m_services.currentSession ? m_services.currentSession() : nullptr) {
                // The empty callback is there for its capture, which holds the session while
                // refresh() is running.
                QCoro::connect(session->refresh(), this, [session] {});
            }
            break;
    }
}

// Signed in, the preference goes on and enrollment begins at once. Signed out, neither happens
// yet: the intent is stored and sign-in opened, and signInStateDidChange() does the rest.
void SyncSettingsModel::turnOn() {
    if (m_services.isSignedIn && m_services.isSignedIn()) {
        setPendingEnableAfterSignIn(false);
        if (m_services.setPreference) {
            m_services.setPreference(SyncPreference::on);
        }
        m_enrollment.begin();
        return;
    }
    // Stored before sign-in starts, so the intent is in place whenever the sign-in is reported.
    setPendingEnableAfterSignIn(true);
    qCInfo(lcSyncSettings,
           "turn-on requested while signed out; carrying the intent through "
           "sign-in");
    if (m_services.beginSignIn) {
        m_services.beginSignIn();
    }
}

void SyncSettingsModel::signInStateDidChange() {
    // Goes on only with a waiting intent and a user who is signed in, so a report of a sign-out or
    // of an unrelated sign-in changes nothing.
    if (!m_pendingEnableAfterSignIn || !m_services.isSignedIn || !m_services.isSignedIn()) {
        return;
    }
    // Cleared before acting, so a second report of the same sign-in stops at the test above and
    // does not begin enrollment again.
    setPendingEnableAfterSignIn(false);
    qCInfo(lcSyncSettings, "sign-in completed; applying the sync intent that sent the user there");
    if (m_services.setPreference) {
        m_services.setPreference(SyncPreference::on);
    }
    m_enrollment.begin();
}

// Makes the locked-library model once. A call without a session leaves m_lockedLibrary empty, so a
// later call can still make it; once it exists, further calls return at once, even if the session
// has changed.
void SyncSettingsModel::prepareLockedLibrary() {
    if (m_lockedLibrary || !m_services.currentSession) {
        return;
    }
    std::shared_ptr<SyncSession> session = m_services.currentSession();
    if (!session) {
        return;
    }
    const QPointer<SyncSettingsModel> weak(this);
    m_lockedLibrary = new LockedLibraryModel(
        std::move(session),
        [weak] {
            if (weak) {
                weak->m_enrollment.begin();
            }
        },
        this);
    emit changed();
}

// Offers a kit out of the enrollment and closes the enrollment flow. The result tells whether the
// kit flow started; the phase goes to idle either way.
bool SyncSettingsModel::saveRecoveryKitFromEnrollment() {
    const std::shared_ptr<SyncSession> session =
        m_services.currentSession ? m_services.currentSession() : nullptr;
    const SyncSessionState state =
        session ? session->state() : SyncSessionState::of(SyncSessionState::Kind::signedOut);
    QStringList kinds;
    if (session && session->bootstrap()) {
        for (const auto& wrap : session->bootstrap()->wraps) {
            kinds << wrap.kind;
        }
    }
    // Worked out before the phase is set to idle below, because isSetupInProgress() reads that
    // phase.
    const auto availability = RecoveryKitAvailability::evaluate(state, isSetupInProgress(), kinds);
    const bool started = m_recoveryKit->offerKit(availability, accountForKit());
    m_enrollment.setPhase(SyncEnrollmentPhase::of(SyncEnrollmentPhase::Kind::idle));
    return started;
}

// First of the two steps: it stores the row to be confirmed and revokes nothing. Messages of an
// earlier attempt are cleared so they don't stand beside the new question.
void SyncSettingsModel::requestRevocation(const SyncDeviceRow& row) {
    if (!row.revocation.isOffered()) {
        qCInfo(lcSyncSettings, "revoke requested for a row that refuses it: %s",
               qUtf8Printable(row.deviceId));
        return;
    }
    setRevokeCompletion(std::nullopt);
    setRevokeError(std::nullopt);
    setConfirmingRevocation(row);
}

QCoro::Task<> SyncSettingsModel::revoke(SyncDeviceRow row) {
    // Checked again because revoke() does not rely on requestRevocation() having run. An empty id
    // list is refused too, so success is not reported when there was nothing to revoke.
    if (!row.revocation.isOffered() || row.unlockWrapIds.isEmpty()) {
        qCInfo(lcSyncSettings, "revoke refused for %s", qUtf8Printable(row.deviceId));
        co_return;
    }
    setConfirmingRevocation(std::nullopt);
    if (!m_revokeUnlockPaths) {
        setRevokeError(QStringLiteral("Couldn't revoke '") + row.name + QStringLiteral("'. ") +
                       syncSessionActionErrorText(SyncSessionActionError::notReady));
        co_return;
    }
    const RevokeUnlockPaths revokePaths = m_revokeUnlockPaths;
    const auto settled = co_await m_runs.settle(revokeHeld(revokePaths, row.unlockWrapIds));
    // No result means the runs were ended by the destructor, so the members may no longer be
    // touched.
    if (!settled) {
        co_return;
    }
    const auto& revoked = *settled;
    if (revoked) {
        qCInfo(lcSyncSettings, "revoked %lld unlock paths of %s",
               static_cast<long long>(row.unlockWrapIds.size()), qUtf8Printable(row.deviceId));
        setRevokeCompletion(QStringLiteral("'") + row.name +
                            QStringLiteral("' can no longer unlock your library. It's still "
                                           "listed on your account, and nothing was deleted."));
    } else {
        qCWarning(lcSyncSettings, "revoking the unlock paths of %s failed: %s",
                  qUtf8Printable(row.deviceId), qUtf8Printable(revoked.error()));
        // The reason arrives already worded for the user, so it is appended as it stands after the
        // device's name.
        setRevokeError(QStringLiteral("Couldn't revoke '") + row.name + QStringLiteral("'. ") +
                       revoked.error());
    }
}

}  // namespace vivevod
