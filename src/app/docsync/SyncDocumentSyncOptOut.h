#pragma once

#include <QString>

namespace vivevod {

class UserDefaults;

namespace sync_opt_out {
inline constexpr const char* key = "vivevod.sync.documentOptOut";
}

// The files the writer keeps out of sync on this machine: their paths (links resolved,
// standardized) under "vivevod.sync.documentOptOut", in the order they were added. A missing or
// mistyped value is an empty list. Main thread (the user defaults are).
struct SyncDocumentSyncOptOut {
    static void add(const QString& url, UserDefaults& defaults);
    static void remove(const QString& url, UserDefaults& defaults);
    static bool contains(const QString& url, UserDefaults& defaults);
};

}  // namespace vivevod
