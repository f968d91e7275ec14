#pragma once

namespace vivevod {

class AuthCoordinator;
class UserDefaults;

// The two operations behind the Account pane's developer switches. Both write the user defaults
// at once and then, on the next turn of the event loop, sign the writer out and (when the backend
// environment changes) restart the sign-in coordinator for the environment now selected.
//
// A release build has no developer switches: setEnabled() does nothing there, and lock() only
// clears the keys (DeveloperBuild.h).
//
// Main thread only.
struct DeveloperMode {
    static constexpr const char* unlockedKey = "VivevodDeveloperUnlocked";
    static constexpr const char* showVevozEditTesterKey = "VivevodShowVevozEditTester";

    // Nothing happens when "VivevodDevModeEnabled" already holds `enabled`. Otherwise writes it,
    // signs out and restarts the coordinator.
    static void setEnabled(bool enabled, AuthCoordinator& auth, UserDefaults& defaults);
    static void setEnabled(bool enabled);

    // Clears "VivevodDeveloperUnlocked" and "VivevodDevModeEnabled", signs out, and restarts the
    // coordinator only when the development environment had been selected.
    static void lock(AuthCoordinator& auth, UserDefaults& defaults);
    static void lock();
};

}  // namespace vivevod
