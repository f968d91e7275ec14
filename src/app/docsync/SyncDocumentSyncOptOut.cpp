#include "docsync/SyncDocumentSyncOptOut.h"

#include "documents/OpenDocumentRegistry.h"

#include "UserDefaults.h"

#include <algorithm>
#include <vector>

namespace vivevod {

namespace {

std::vector<QString> storedOptOutList(UserDefaults& defaults) {
    return defaults.stringArrayForKey(QString::fromLatin1(sync_opt_out::key))
        .value_or(std::vector<QString>{});
}

}  // namespace

void SyncDocumentSyncOptOut::add(const QString& url, UserDefaults& defaults) {
    std::vector<QString> list = storedOptOutList(defaults);
    const QString path = OpenDocumentRegistry::normalizedPath(url);
    if (std::find(list.begin(), list.end(), path) != list.end()) {
        return;
    }
    list.push_back(path);
    defaults.setStringArray(QString::fromLatin1(sync_opt_out::key), list);
}

void SyncDocumentSyncOptOut::remove(const QString& url, UserDefaults& defaults) {
    std::vector<QString> list = storedOptOutList(defaults);
    const QString path = OpenDocumentRegistry::normalizedPath(url);
    std::erase(list, path);
    if (list.empty()) {
        defaults.removeObject(QString::fromLatin1(sync_opt_out::key));
    } else {
        defaults.setStringArray(QString::fromLatin1(sync_opt_out::key), list);
    }
}

bool SyncDocumentSyncOptOut::contains(const QString& url, UserDefaults& defaults) {
    const std::vector<QString> list = storedOptOutList(defaults);
    return std::find(list.begin(), list.end(), OpenDocumentRegistry::normalizedPath(url)) !=
           list.end();
}

}  // namespace vivevod
