#pragma once

#include <QString>

namespace vivevod {

class UserDefaults;

// The anonymous install identity. Main thread.
struct InstallID {
    static constexpr const char* defaultsKey = "vivevod.telemetry.installId";
    // The stored id when it is non-empty text; otherwise a new UUID (36 characters), stored.
    static QString getOrCreate(UserDefaults& defaults);
};

}  // namespace vivevod
