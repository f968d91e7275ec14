#pragma once

#include "LockedLibrary.h"
#include "RecoveryKitModel.h"
#include "SyncSettingsPresentation.h"

#include "syncsession/SyncPreference.h"
#include "syncsession/SyncSession.h"
#include "syncsession/SyncedCloudLibrary.h"

#include "platform/RunScope.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class SyncBootstrapper;
class SyncEnrollmentCoordinator;
class UserDefaults;

namespace sync_settings {
// The writer asked to turn sync on while signed out; shared with onboarding and the binding
// prompt, so a request made in any of them is carried out by the others.
inline constexpr const char* pendingEnableIntentKey = "vivevod.sync.pendingEnableIntent";
inline constexpr const char* unknownAccount = "your Vivevod account";
}  // namespace sync_settings

// The model behind the Sync settings pane: gathers the presentation's inputs, carries out the
// pane's actions, carries a turn-on request made while signed out through sign-in, and holds the
// locked-library model, the device row being confirmed for revocation and the outcome of the
// last revocation. Every outside service is a function, so tests can build it with others.
// Main thread.
class SyncSettingsModel : public QObject {
    Q_OBJECT
  public:
    struct Services {
        std::function<SyncPreference()> preference;
        std::function<void(SyncPreference)> setPreference;
        std::function<bool()> isSignedIn;
        std::function<std::optional<QString>()> accountEmail;
        std::function<void()> beginSignIn;
        std::function<std::shared_ptr<SyncSession>()> currentSession;
        UserDefaults* defaults = nullptr;  // holds the pending enable intent
        std::function<QDateTime()> now;
        // The scripts a newer version of which waits; none: nothing is shown.
        std::function<std::vector<SyncWaitingScript>()> waitingScripts;

        // The application's: the signed-in account's preference, the bootstrapper's session,
        // the standard preferences and the browser sign-in.
        static Services live(SyncBootstrapper& bootstrapper);
    };
    // Switches off the given key wraps on the service; the error's text on failure.
    using RevokeUnlockPaths =
        std::function<QCoro::Task<std::expected<void, QString>>(QStringList wrapIds)>;

    // Installs the revocation through the current session and the recovery kit's two server
    // steps; both fail as "not ready" without a session.
    SyncSettingsModel(Services services, SyncEnrollmentCoordinator& enrollment,
                      QObject* parent = nullptr);
    // Ends the model's runs: a revocation still out goes on without it.
    ~SyncSettingsModel() override;

    SyncSettingsInputs inputs() const;
    SyncSettingsPresentation presentation() const {
        return SyncSettingsPresentation::make(inputs());
    }

    bool pendingEnableAfterSignIn() const { return m_pendingEnableAfterSignIn; }
    LockedLibraryModel* lockedLibrary() const { return m_lockedLibrary; }
    const std::optional<SyncDeviceRow>& confirmingRevocation() const {
        return m_confirmingRevocation;
    }
    void setConfirmingRevocation(std::optional<SyncDeviceRow> row);
    const std::optional<QString>& revokeCompletion() const { return m_revokeCompletion; }
    const std::optional<QString>& revokeError() const { return m_revokeError; }
    SyncEnrollmentCoordinator& enrollment() const { return m_enrollment; }
    RecoveryKitModel& recoveryKit() const { return *m_recoveryKit; }
    void setRevokeUnlockPaths(RevokeUnlockPaths revoke) { m_revokeUnlockPaths = std::move(revoke); }

    // What waits, or its names, may have changed (a pull pass, the synced library's list): the
    // inputs change when the waiting scripts did.
    void pullFinished();

    // The scripts of `docIds` (whose newer versions wait), named as the writer knows them: by
    // the file's name where `localURL` finds one on this computer, else by the title `library`
    // (the synced library's documents) gives it, else by none.
    static std::vector<SyncWaitingScript> namedWaitingScripts(
        const std::vector<QString>& docIds,
        const std::function<std::optional<QString>(const QString& docId)>& localURL,
        const std::vector<CloudLibraryDocument>& library);
    // The same, named from `library`'s list as it is; a script not on this computer that the list
    // does not hold (made on another computer after the list was read) has the list read again,
    // and its name follows once the list changes.
    static std::vector<SyncWaitingScript> namedWaitingScripts(
        const std::vector<QString>& docIds,
        const std::function<std::optional<QString>(const QString& docId)>& localURL,
        SyncedCloudLibrary& library);

    void perform(SyncSettingsAction action);
    void turnOn();
    void signInStateDidChange();
    void prepareLockedLibrary();
    bool saveRecoveryKitFromEnrollment();
    void requestRevocation(const SyncDeviceRow& row);
    QCoro::Task<> revoke(SyncDeviceRow row);

  signals:
    // Any of the model's own fields changed.
    void changed();
    // Something the inputs read may have changed: the session, its state, bootstrap record or
    // identity, the preference or the enrolment phase.
    void inputsChanged();

  private:
    void setPendingEnableAfterSignIn(bool pending);
    void setRevokeCompletion(std::optional<QString> text);
    void setRevokeError(std::optional<QString> text);
    void followSession(const std::shared_ptr<SyncSession>& session) const;
    bool isSetupInProgress() const;
    QString accountForKit() const;

    Services m_services;
    SyncEnrollmentCoordinator& m_enrollment;
    RecoveryKitModel* m_recoveryKit;
    bool m_pendingEnableAfterSignIn = false;
    QPointer<LockedLibraryModel> m_lockedLibrary;
    std::optional<SyncDeviceRow> m_confirmingRevocation;
    std::optional<QString> m_revokeCompletion;
    std::optional<QString> m_revokeError;
    RevokeUnlockPaths m_revokeUnlockPaths;
    mutable std::vector<SyncWaitingScript> m_waitingScripts;  // as the inputs last read them
    mutable QPointer<SyncSession> m_followed;
    RunScope m_runs;
};

// The text of a session action's refusal, for people.
QString syncSessionActionErrorText(SyncSessionActionError error);

}  // namespace vivevod
