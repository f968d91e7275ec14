#pragma once

#include "documents/StartupLibrarySource.h"
#include "syncui/DocumentRemoval.h"

#include "platform/RunScope.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace vivevod {

class DocumentIdentityRegistry;
class SyncedCloudLibrary;
class SyncPullPasses;

// The start window's library while sync exists: its rows merge the recent files with the synced
// documents of the identity registry and the account's cloud library (SyncedLibraryPresentation),
// its refresh runs one pull of remote changes and then a refresh of the cloud library, and a
// synced document's local file is the registry's. Downloading the missing cloud documents and
// removing a cloud copy are document sync's: they go through `DocumentSync`, and while a part of
// it is not connected a download answers `failed` and a removal does nothing. Main thread.
class SyncedLibrarySource final : public StartupLibrarySource {
    Q_OBJECT
  public:
    // What document sync offers the start window; an unset part is not connected.
    struct DocumentSync {
        // One pull of the remote changes of the signed-in account's synced documents.
        std::function<QCoro::Task<>()> pullOnce;
        // One pass that writes every cloud document missing here.
        std::function<void(std::function<void(SyncDownloadOutcome)>)> downloadMissing;
        // Deletes a document's cloud copy.
        std::function<void(const QString& docId, std::function<void()>)> purgeFromCloud;
    };

    struct Inputs {
        std::function<bool()> syncOn;       // the signed-in account's sync preference is on
        std::function<bool()> sessionLive;  // a sync session exists
        SyncedCloudLibrary* library = nullptr;
        DocumentIdentityRegistry* registry = nullptr;
        DocumentSync documentSync;
    };

    // The application's: the shared bootstrapper, cloud library and identity registry, and
    // document sync's shared pull passes with the live session's purge.
    static Inputs liveInputs();

    // Document sync over `passes` (one pass; the download of every missing cloud document) and
    // the removal flow's purge: the cloud copy is deleted through `client` (none: no session,
    // nothing is done), then a file of the document on this machine is taken off sync through
    // `stopSyncing`, and the cloud library is refreshed before the answer.
    static DocumentSync documentSyncOver(SyncPullPasses* passes,
                                         std::function<std::optional<sync::SyncClient>()> client,
                                         DocumentIdentityRegistry* registry,
                                         SyncedCloudLibrary* library,
                                         DocumentRemovalModel::Effect stopSyncing);

    explicit SyncedLibrarySource(Inputs inputs, QObject* parent = nullptr);
    // Ends the source's runs: a pull or a listing still out goes on without it.
    ~SyncedLibrarySource() override;

    bool showsCloudControls() const override;
    bool isRefreshing() const override;
    std::vector<UnifiedDocumentRow> rows(const QList<QUrl>& recents) override;
    void refreshFromCloud(std::function<void()> done) override;
    void downloadMissing(std::function<void(SyncDownloadOutcome)> done) override;
    std::optional<QString> localFile(const QString& docId) override;
    void purgeFromCloud(const QString& docId, std::function<void()> done) override;

  private:
    bool syncOn() const;
    QCoro::Task<> runRefresh(std::function<void()> done);

    Inputs m_inputs;
    bool m_pulling = false;
    RunScope m_runs;
};

}  // namespace vivevod
