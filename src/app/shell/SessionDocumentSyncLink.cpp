/*
 * Passes a document window's sync requests on to the coordinator, the opt-out list and the backend
 * check, and keeps no state of its own. Stamping and the reported environment both ask for the
 * current backend on each call.
 */
#include "shell/SessionDocumentSyncLink.h"

#include "CloudFunctions.h"
#include "docsync/DocumentSyncCoordinator.h"
#include "docsync/SyncDocumentSyncOptOut.h"
#include "platform/UserDefaults.h"
#include "syncsession/EnvironmentStamp.h"

namespace vivevod {

SessionDocumentSyncLink& SessionDocumentSyncLink::shared() {
    static SessionDocumentSyncLink link;
    return link;
}

// A manual save is reported as an explicit checkpoint, any other as an autosave.
void SessionDocumentSyncLink::handleSave(const QString& url, const FileMetadata& metadata,
                                         const QByteArray& data, bool isManualSave,
                                         const CompleteScriptData& current) {
    // The window does not call this for a document loaded as the benchmark document.
    DocumentSyncCoordinator::shared().documentDidSave(
        url, metadata, data, false,
        isManualSave ? SyncCheckpointTrigger::explicitSave : SyncCheckpointTrigger::autosave,
        current);
}

FolFile SessionDocumentSyncLink::stampLegacyDevBinding(const QString& url, FolFile file) {
    // The qualifier selects the free function; the bare name would find this method instead.
    return vivevod::stampLegacyDevBinding(std::move(file), url,
                                          CloudFunctions::isProductionBackend());
}

void SessionDocumentSyncLink::addToOptOut(const QString& url) {
    SyncDocumentSyncOptOut::add(url, UserDefaults::standard());
}

// The result always holds a value here, though the interface allows none.
std::optional<SyncEnvironment> SessionDocumentSyncLink::environmentInUse() const {
    return CloudFunctions::isProductionBackend() ? SyncEnvironment::prod : SyncEnvironment::dev;
}

}  // namespace vivevod
