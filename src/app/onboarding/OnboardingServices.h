#pragma once

#include "SyncTelemetry.h"

#include <functional>

namespace vivevod {

// What the onboarding asks of the sync session, registered by the sync area when it exists (as
// the settings window's panes are registered with it).
//
// Until both are registered the onboarding turns nothing on and enrols nothing: a writer who
// picks "Turn on sync" and is signed in keeps the pending enable request
// ("vivevod.sync.pendingEnableIntent"), which the Sync settings pane and the document binding
// prompt carry on with, and the sync step's choice cards stay open.
//
// Main thread only.
struct OnboardingServices {
    // The process-wide registrations, used by the onboarding window the application opens.
    static OnboardingServices& shared();

    // Stores the sync preference "on" for the signed-in account with the given source and
    // builds the sync session to match.
    std::function<void(SyncTelemetry::Via)> setSyncPreferenceOn;
    // Takes the writer's "Not now" as the answer to whether this computer syncs: stores the sync
    // preference "off" with the given source, unless a preference was chosen before (a choice
    // already made stays). The document windows then stop offering sync, and Settings ▸ Sync
    // shows it off.
    std::function<void(SyncTelemetry::Via)> declineSync;
    // Starts turning sync on for the account (passkey, device and library enrolment); returns at
    // once, its progress and failures are the sync area's to show.
    std::function<void()> beginEnrollment;

    bool canTurnSyncOn() const { return setSyncPreferenceOn && beginEnrollment; }
};

}  // namespace vivevod
