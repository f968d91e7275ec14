#pragma once

#include <QString>

namespace vivevod {

class NotificationCenter;
class UserDefaults;

// The writers of the editor's view settings. Every write broadcasts its "...DidChange" name
// afterwards (also when the value did not change), so every editor view re-reads the setting.
//
// Main thread only.
struct EditorDefaults {
    EditorDefaults() = delete;

    static constexpr char focusScopeKey[] = "vivevod.focusScope";

    // Stores `value` under `key` and posts `notification`. When the value changed, records
    // "feature:focus_mode_toggled" for "vivevod.focusModeEnabled" and
    // "feature:typewriter_mode_toggled" for "vivevod.typewriterScrolling", with "enabled".
    static void setFlag(bool value, const QString& key, const QString& notification,
                        UserDefaults& defaults, NotificationCenter& center);
    // Stores the focus scope ("paragraph" or "element") and posts
    // "vivevod.focusScopeDidChange".
    static void setFocusScope(const QString& scope, UserDefaults& defaults,
                              NotificationCenter& center);
};

}  // namespace vivevod
