#pragma once

#include "RecoveryKitFlow.h"

#include "SyncRecords.h"
#include "syncsession/SyncPreference.h"
#include "syncsession/SyncSessionState.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace vivevod {

// A script a newer version of which, from another computer, waits to be taken in here.
struct SyncWaitingScript {
    // The file's name here; for a script not on this computer yet, the title the synced library
    // gives it. Empty when neither is known.
    QString name;
    bool isNew = false;  // not on this computer yet
    friend bool operator==(const SyncWaitingScript&, const SyncWaitingScript&) = default;
};

// Everything a button of the Sync settings pane can ask for.
enum class SyncSettingsAction {
    turnOnSync,
    declineSync,
    signIn,
    makeRecoveryKit,
    reissueRecoveryKit,
    setUpSync,
    checkAgain
};

// The button title of an action ("Turn on sync", ...).
QString syncSettingsActionTitle(SyncSettingsAction action);

// The texts of the dialog that asks before a device's access is revoked.
struct SyncRevokeConfirmation {
    QString prompt;
    QString message;
    QString confirmButtonTitle;
    QString dismissButtonTitle;
    std::optional<QString> warningLine;
    bool isThisComputer = false;

    static SyncRevokeConfirmation make(const QString& deviceName, bool isThisComputer);
    friend bool operator==(const SyncRevokeConfirmation&, const SyncRevokeConfirmation&) = default;
};

// Whether a device's access may be revoked: offered with its confirmation, or refused with why.
struct SyncDeviceRevocation {
    enum class Refused { lastUnlockPath, noUnlockPathToRevoke };
    struct Refusal {
        Refused reason = Refused::noUnlockPathToRevoke;
        QString explanation;
        friend bool operator==(const Refusal&, const Refusal&) = default;
    };
    std::variant<SyncRevokeConfirmation, Refusal> value;

    bool isOffered() const { return std::holds_alternative<SyncRevokeConfirmation>(value); }
    const SyncRevokeConfirmation* confirmation() const {
        return std::get_if<SyncRevokeConfirmation>(&value);
    }
    const Refusal* refusal() const { return std::get_if<Refusal>(&value); }
    friend bool operator==(const SyncDeviceRevocation&, const SyncDeviceRevocation&) = default;
};

// One device enrolled on the account, as the Devices section lists it.
struct SyncDeviceRow {
    QString deviceId;
    QString name;
    QString platformLabel;
    std::optional<QString> lastSeenLine;
    bool isThisComputer = false;
    QStringList unlockWrapIds;  // the account's wraps held by this device, in bootstrap order
    SyncDeviceRevocation revocation;

    // A device may be revoked only when it holds a wrap of its own and the account keeps at
    // least one wrap that is not the device's, so the library never loses its last way in.
    static SyncDeviceRow make(const sync::SyncDeviceRecord& device,
                              const std::vector<sync::SyncKeyWrapRecord>& wraps,
                              const std::optional<QString>& currentDeviceId, const QDateTime& now);
    static std::optional<QString> lastSeenLineFor(const QString& lastSeenAt, const QDateTime& now);
    static QString platformLabelFor(const QString& platform);
    friend bool operator==(const SyncDeviceRow&, const SyncDeviceRow&) = default;
};

// What the settings model gathers for the pane.
struct SyncSettingsInputs {
    SyncPreference preference = SyncPreference::unchosen;
    std::optional<SyncSessionState> state;  // none without a session
    bool isSignedIn = false;
    std::optional<QString> accountEmail;
    std::optional<sync::SyncBootstrap> bootstrap;
    std::optional<QString> currentDeviceId;
    bool isSetupInProgress = false;
    bool pendingEnableAfterSignIn = false;
    // The scripts a newer version of which, from another computer, waits to be taken in here.
    std::vector<SyncWaitingScript> waitingScripts;
    QDateTime now;
    friend bool operator==(const SyncSettingsInputs&, const SyncSettingsInputs&) = default;
};

// The sync switch at the top of the pane.
struct SyncDefaultControl {
    enum class Form { question, setting };
    Form form = Form::question;
    std::optional<SyncPreference> selection;
    std::optional<bool> isOn;
    QString title;
    QString statusLine;
    QString message;
    QList<SyncSettingsAction> choices;
    bool claimsSyncIsOn = false;
    friend bool operator==(const SyncDefaultControl&, const SyncDefaultControl&) = default;
};

struct SyncAccountSection {
    enum class Kind { signedIn, signInRequired, signInCarryingIntent };
    Kind kind = Kind::signInRequired;
    QString title;
    std::optional<QString> email;
    QString message;
    QList<SyncSettingsAction> actions;
    friend bool operator==(const SyncAccountSection&, const SyncAccountSection&) = default;
};

struct SyncRecoveryKitEntry {
    RecoveryKitAvailability availability;
    QString title;
    QString message;
    std::optional<SyncSettingsAction> action;
    friend bool operator==(const SyncRecoveryKitEntry&, const SyncRecoveryKitEntry&) = default;
};

struct SyncRecoveryKitReissueEntry {
    RecoveryKitReissueAvailability availability;
    QString title;
    QString message;
    std::optional<SyncSettingsAction> action;
    QStringList previousRecoveryWrapIds;
    friend bool operator==(const SyncRecoveryKitReissueEntry&,
                           const SyncRecoveryKitReissueEntry&) = default;
};

// Every text and action of the Sync settings pane, computed from the inputs alone. Pure: the
// only outside facts it follows are the calendar and locale of the device rows' dates.
struct SyncSettingsPresentation {
    SyncDefaultControl defaultControl;
    SyncAccountSection account;
    SyncRecoveryKitEntry recoveryKit;
    SyncRecoveryKitReissueEntry recoveryKitReissue;
    QList<SyncDeviceRow> devices;
    std::optional<QString> devicesNote;
    bool isInert = false;  // no session state in the inputs

    static SyncSettingsPresentation make(const SyncSettingsInputs& inputs);
    static std::optional<QString> devicesNoteFor(const SyncSettingsInputs& inputs);
    friend bool operator==(const SyncSettingsPresentation&,
                           const SyncSettingsPresentation&) = default;
};

}  // namespace vivevod
