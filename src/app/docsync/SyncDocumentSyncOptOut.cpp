/*
 * Keeps the opt-out list by handing each call to one constant path list built on the opt-out key,
 * so adding, removing and looking up work on the same entry.
 */
#include "docsync/SyncDocumentSyncOptOut.h"

#include "docsync/SyncPathList.h"

namespace vivevod {

namespace {

constexpr SyncPathList kOptOutList{sync_opt_out::key};

}  // namespace

void SyncDocumentSyncOptOut::add(const QString& url, UserDefaults& defaults) {
    kOptOutList.add(url, defaults);
}

void SyncDocumentSyncOptOut::remove(const QString& url, UserDefaults& defaults) {
    kOptOutList.remove(url, defaults);
}

bool SyncDocumentSyncOptOut::contains(const QString& url, UserDefaults& defaults) {
    return kOptOutList.contains(url, defaults);
}

}  // namespace vivevod
