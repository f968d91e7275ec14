/*
 * Keeps a list of files inside one user-default value: each change reads the whole array, edits a
 * copy and writes it back, so nothing is cached between calls. Stored entries and arguments both
 * go through the registry's path normalization before they are compared.
 */
#include "docsync/SyncPathList.h"

#include "documents/OpenDocumentRegistry.h"

#include "platform/UserDefaults.h"

#include <algorithm>

namespace vivevod {

std::vector<QString> SyncPathList::paths(UserDefaults& defaults) const {
    return defaults.stringArrayForKey(QString::fromLatin1(key)).value_or(std::vector<QString>{});
}

void SyncPathList::add(const QString& url, UserDefaults& defaults) const {
    // Adding another spelling of a listed file changes nothing, so its place in the order stays.
    if (contains(url, defaults)) {
        return;
    }
    std::vector<QString> list = paths(defaults);
    list.push_back(OpenDocumentRegistry::normalizedPath(url));
    defaults.setStringArray(QString::fromLatin1(key), list);
}

void SyncPathList::remove(const QString& url, UserDefaults& defaults) const {
    std::vector<QString> list = paths(defaults);
    const QString path = OpenDocumentRegistry::normalizedPath(url);
    // Erases all entries that resolve to this path, including duplicates under other spellings;
    // when none matched, nothing is written.
    const auto removed = std::erase_if(list, [&](const QString& entry) {
        return OpenDocumentRegistry::normalizedPath(entry) == path;
    });
    if (removed == 0) {
        return;
    }
    if (list.empty()) {
        defaults.removeObject(QString::fromLatin1(key));
    } else {
        defaults.setStringArray(QString::fromLatin1(key), list);
    }
}

bool SyncPathList::contains(const QString& url, UserDefaults& defaults) const {
    const std::vector<QString> list = paths(defaults);
    const QString path = OpenDocumentRegistry::normalizedPath(url);
    return std::any_of(list.begin(), list.end(), [&](const QString& entry) {
        return OpenDocumentRegistry::normalizedPath(entry) == path;
    });
}

}  // namespace vivevod
