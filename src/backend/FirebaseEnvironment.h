#pragma once

#include <QString>

namespace vivevod {

class UserDefaults;

// The two backends the application can talk to. The user default "VivevodDevModeEnabled"
// (absent means false) selects development when true, in a development build only: a release
// build always talks to production (DeveloperBuild.h).
enum class FirebaseEnvironment { production, development };

namespace firebase_environment {

inline constexpr const char* devModeEnabledKey = "VivevodDevModeEnabled";

// The environment the user default selects, read afresh on every call. Main thread.
FirebaseEnvironment current(const UserDefaults& defaults);
FirebaseEnvironment current();  // the standard user defaults
// Stores true for development and false for production under "VivevodDevModeEnabled".
void setCurrent(FirebaseEnvironment environment, UserDefaults& defaults);

}  // namespace firebase_environment

}  // namespace vivevod
