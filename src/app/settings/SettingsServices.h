#pragma once

#include "PrivacyDisclosure.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vivevod {

class SyncBootstrapper;
class SyncEnrollmentCoordinator;
class SyncSession;

// Whether voice features are enabled for the signed-in account: the casting and voice settings
// area provides it (its capability store). No value means not known yet. Emits
// voiceEnabledChanged() on the main thread after the answer changed.
class VoiceCapabilitySource : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    virtual std::optional<bool> isVoiceEnabled() const = 0;

  signals:
    void voiceEnabledChanged();
};

// What the settings window hosts from other areas. The application fills the panes it has; the
// areas that own the Sync and Voice panes register theirs here when they exist. A pane factory
// makes a new pane each time its category is shown; the window owns what it returns.
//
// Until the voice area registers its capability source, voice never counts as enabled, so the
// Voice category is not offered. Until the sync area registers its pane, the Sync category says
// that sync is not available in this build.
//
// Main thread only.
struct SettingsServices {
    using PaneFactory = std::function<QWidget*()>;

    // The process-wide registrations, used by the settings window the application opens.
    static SettingsServices& shared();

    PaneFactory accountPane;
    PaneFactory writingPane;
    PaneFactory syncPane;
    PaneFactory voicePane;
    VoiceCapabilitySource* voiceCapability = nullptr;
    // What the Sync category works with: the live sync session (none while sync is off or no
    // account is signed in), the bootstrapper that owns it and takes the writer's sync choice,
    // and the turn-on-sync flow. Unset until the sync area is wired.
    std::function<std::shared_ptr<SyncSession>()> syncSession;
    SyncBootstrapper* syncBootstrapper = nullptr;
    SyncEnrollmentCoordinator* syncEnrollment = nullptr;
    // Starts a user-initiated update check (the Updates pane's "Check Now").
    std::function<void()> checkForUpdates;
    // Whether this build offers updates at all; unset counts as yes.
    std::function<bool()> updatesAvailable;
    // Tells the telemetry client of the writer's analytics choice.
    std::function<void(bool)> setAnalyticsOptIn;
    // What this build sends, and where, for the Privacy pane (no analytics service until told).
    PrivacyDisclosure privacy;
};

}  // namespace vivevod
