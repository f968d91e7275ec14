#include "docsync/SyncDocumentSyncOptOut.h"

#include "documents/OpenDocumentRegistry.h"

#include "platform/UserDefaults.h"

#include <algorithm>
#include <vector>

namespace vivevod {

namespace {

std::vector<QString> storedOptOutList(UserDefaults& defaults) {
    return defaults.stringArrayForKey(QString::fromLatin1(sync_opt_out::key))
        .value_or(std::vector<QString>{});
}

}  // namespace

// Entries are compared as paths, so that one written with another spelling of the same file
// (a link, "." or "..") is still found; new entries are stored in the normalized form.
void SyncDocumentSyncOptOut::add(const QString& url, UserDefaults& defaults) {
    std::vector<QString> list = storedOptOutList(defaults);
    const QString path = OpenDocumentRegistry::normalizedPath(url);
    if (std::any_of(list.begin(), list.end(), [&](const QString& entry) {
            return OpenDocumentRegistry::normalizedPath(entry) == path;
        })) {
        return;
    }
    list.push_back(path);
    defaults.setStringArray(QString::fromLatin1(sync_opt_out::key), list);
}

void SyncDocumentSyncOptOut::remove(const QString& url, UserDefaults& defaults) {
    std::vector<QString> list = storedOptOutList(defaults);
    const QString path = OpenDocumentRegistry::normalizedPath(url);
    const auto removed = std::erase_if(list, [&](const QString& entry) {
        return OpenDocumentRegistry::normalizedPath(entry) == path;
    });
    if (removed == 0) {
        return;
    }
    if (list.empty()) {
        defaults.removeObject(QString::fromLatin1(sync_opt_out::key));
    } else {
        defaults.setStringArray(QString::fromLatin1(sync_opt_out::key), list);
    }
}

bool SyncDocumentSyncOptOut::contains(const QString& url, UserDefaults& defaults) {
    const std::vector<QString> list = storedOptOutList(defaults);
    const QString path = OpenDocumentRegistry::normalizedPath(url);
    return std::any_of(list.begin(), list.end(), [&](const QString& entry) {
        return OpenDocumentRegistry::normalizedPath(entry) == path;
    });
}

}  // namespace vivevod
