#pragma once

#include "documents/UnifiedDocumentRow.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <vector>

namespace vivevod {

// What the start window needs of sync: the merged list of recent and cloud documents, the cloud
// refresh, the download of cloud-only documents and the removal of a cloud copy. Sync provides
// it once it exists. Unconnected (no source), the start window lists the recent files alone
// (RecentLibraryRows), shows no cloud controls, and has no cloud-only rows to download or
// remove. Main thread.
class StartupLibrarySource : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Sync is on for the signed-in account and a session is live.
    virtual bool showsCloudControls() const = 0;
    // A refresh of the cloud library is running.
    virtual bool isRefreshing() const = 0;
    // The merged list for these recent files (those that still exist, most recent first).
    virtual std::vector<UnifiedDocumentRow> rows(const QList<QUrl>& recents) = 0;
    // One pull of remote changes, then a refresh of the cloud library; `done` afterwards.
    virtual void refreshFromCloud(std::function<void()> done) = 0;
    // One pass that writes every cloud document missing here; `done` with its outcome.
    virtual void downloadMissing(std::function<void(SyncDownloadOutcome)> done) = 0;
    // The file of a synced document on this machine, once it is here.
    virtual std::optional<QString> localFile(const QString& docId) = 0;
    // Asks the service to delete a document's cloud copy, then refreshes; `done` afterwards,
    // whatever the answer. Does nothing without a live session.
    virtual void purgeFromCloud(const QString& docId, std::function<void()> done) = 0;

  signals:
    // The library, the sync preference or the refreshing state changed.
    void changed();
};

}  // namespace vivevod
