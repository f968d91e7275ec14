#pragma once

#include <QString>

#include <vector>

namespace vivevod {

class UserDefaults;

// A list of files kept under one user-default key: their paths (links resolved, standardized),
// in the order they were added, compared as paths, so that an entry written with another
// spelling of the same file (a link, "." or "..") is still found. A missing or mistyped value is
// an empty list; removing the last entry removes the key. Main thread (the user defaults are).
struct SyncPathList {
    const char* key = nullptr;

    void add(const QString& url, UserDefaults& defaults) const;
    void remove(const QString& url, UserDefaults& defaults) const;
    bool contains(const QString& url, UserDefaults& defaults) const;
    std::vector<QString> paths(UserDefaults& defaults) const;
};

}  // namespace vivevod
