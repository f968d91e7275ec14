#pragma once

#include "platform/SettingsSignals.h"

#include <QString>

namespace vivevod {

class UserDefaults;

// The writers of the editor's view settings. Every write emits the setting's signal of
// SettingsSignals::shared() afterwards (also when the value did not change), so every editor view
// re-reads the setting.
//
// Main thread only.
struct EditorDefaults {
    EditorDefaults() = delete;

    static constexpr char focusScopeKey[] = "vivevod.focusScope";

    // Stores `value` under `key` and emits `changed`. When the value changed, records
    // "feature:focus_mode_toggled" for "vivevod.focusModeEnabled" and
    // "feature:typewriter_mode_toggled" for "vivevod.typewriterScrolling", with "enabled".
    static void setFlag(bool value, const QString& key, SettingsSignals::Signal changed,
                        UserDefaults& defaults);
    // Stores the focus scope ("paragraph" or "element") and emits focusScopeChanged().
    static void setFocusScope(const QString& scope, UserDefaults& defaults);
};

}  // namespace vivevod
