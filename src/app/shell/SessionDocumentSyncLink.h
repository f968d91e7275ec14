#pragma once

#include "window/WindowLinks.h"

namespace vivevod {

// The document window's link to sync: every save goes to the document sync coordinator, a new
// file kept off sync before its first save joins the opt-out list, legacy bindings are stamped
// on load under the development backend, and the environment in use is the backend's. Main
// thread.
class SessionDocumentSyncLink final : public DocumentSyncLink {
  public:
    static SessionDocumentSyncLink& shared();

    void handleSave(const QString& url, const FileMetadata& metadata, const QByteArray& data,
                    bool isManualSave, const CompleteScriptData& current) override;
    FolFile stampLegacyDevBinding(const QString& url, FolFile file) override;
    void addToOptOut(const QString& url) override;
    std::optional<SyncEnvironment> environmentInUse() const override;
};

}  // namespace vivevod
