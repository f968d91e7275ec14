#include "shell/SessionDocumentSyncLink.h"

#include "CloudFunctions.h"
#include "syncsession/EnvironmentStamp.h"

namespace vivevod {

SessionDocumentSyncLink& SessionDocumentSyncLink::shared() {
    static SessionDocumentSyncLink link;
    return link;
}

void SessionDocumentSyncLink::handleSave(const QString&, const FileMetadata&, const QByteArray&,
                                         bool, const CompleteScriptData&) {}

FolFile SessionDocumentSyncLink::stampLegacyDevBinding(const QString& url, const FolFile& file) {
    return vivevod::stampLegacyDevBinding(file, url, CloudFunctions::isProductionBackend());
}

void SessionDocumentSyncLink::addToOptOut(const QString&) {}

std::optional<SyncEnvironment> SessionDocumentSyncLink::environmentInUse() const {
    return CloudFunctions::isProductionBackend() ? SyncEnvironment::prod : SyncEnvironment::dev;
}

}  // namespace vivevod
