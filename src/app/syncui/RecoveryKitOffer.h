#pragma once

#include "RecoveryKitModel.h"

#include "platform/SyncSignals.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class UserDefaults;
class RecoveryKitSection;
class SyncSession;

namespace recovery_kit {
inline constexpr const char* promptShownKey = "vivevod.sync.recoveryPromptShown";
inline constexpr const char* unknownAccount = "your Vivevod account";

// The first-kit availability of the live session and the turn-on-sync flow at this moment.
RecoveryKitAvailability liveAvailability();
// The signed-in account's e-mail, if it has one.
std::optional<QString> liveAccountEmail();
// Enrols a kit's code as a recovery-code wrap through the session that `session` answers at
// the time. No session, a session that refuses, a wrap that could not be made and an upload that
// never reached the service each rule the server write out; any other failure leaves it open.
RecoveryKitModel::Enroll enrollerThrough(std::function<std::shared_ptr<SyncSession>()> session);
// The same through the live session.
RecoveryKitModel::Enroll liveEnroller();
}  // namespace recovery_kit

// Whether the kit was offered after the first sync: a flag in the preferences that is set once
// and never cleared.
struct RecoveryKitPromptState {
    UserDefaults* defaults = nullptr;
    bool wasShown() const;
    void markShown() const;
};

// Offers a first recovery kit once, after the first version of a document reached the service:
// each SyncSignals::commitLedgerDidChange checks, on a later turn, whether the offer is due.
// Main thread.
class RecoveryKitFirstSyncPrompt : public QObject {
    Q_OBJECT
  public:
    struct Inputs {
        RecoveryKitPromptState promptState;
        std::function<RecoveryKitAvailability()> availability;
        std::function<std::optional<QString>()> accountEmail;
        SyncSignals* syncSignals = nullptr;  // the shared one when none
    };

    // The live one: the standard preferences, the live session, the signed-in account.
    static RecoveryKitFirstSyncPrompt& shared();

    explicit RecoveryKitFirstSyncPrompt(Inputs inputs, QObject* parent = nullptr);

    RecoveryKitModel& recoveryKit() { return *m_recoveryKit; }
    bool isStarted() const { return m_started; }

    // Follows the commit ledger's signal, once; later calls do nothing.
    void start();
    // True when the offer was made now.
    bool offerIfDue();

  private:
    Inputs m_inputs;
    RecoveryKitModel* m_recoveryKit = nullptr;
    bool m_started = false;
};

// The offer window's content: the kit card of its model, closing the window once the model's
// flow is gone.
class RecoveryKitOfferHost : public QWidget {
    Q_OBJECT
  public:
    RecoveryKitOfferHost(RecoveryKitModel* model, std::function<void()> close,
                         QWidget* parent = nullptr);
    RecoveryKitSection* section() const { return m_section; }

  private:
    QPointer<RecoveryKitModel> m_model;
    RecoveryKitSection* m_section = nullptr;
    bool m_hadPresentation = false;
};

// The one "Recovery Kit" window that both ways of offering a kit share.
class RecoveryKitOfferWindow {
  public:
    // The window in the slot, if any (closing it with its title-bar button only hides it).
    static QWidget* current();
    // Offers a first kit from the turn-on-sync flow with a fresh model; true when offered.
    static bool show();
    // Opens the window for `model`, replacing the one in the slot.
    static void open(RecoveryKitModel* model);
    // Closes and forgets the window in the slot.
    static void close();
};

}  // namespace vivevod
