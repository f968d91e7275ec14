/*
 * Merges recent files, the identity registry and the cloud library into the rows of the start
 * window, and starts the cloud work asked for there. A refresh pulls remote changes first and
 * lists the cloud library second, each awaited through m_runs so that destroying the source ends
 * the sequence. Download and removal run outside m_runs, as free coroutines that hold what they
 * need, so they can finish after the source is gone. Changes in the library and in the pull's
 * progress are both announced through changed().
 */
#include "shell/SyncedLibrarySource.h"

#include "docsync/SyncPullPasses.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/SyncedLibraryPresentation.h"
#include "shell/ShellLogging.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncPreference.h"
#include "syncsession/SyncedCloudLibrary.h"

#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QPointer>

namespace vivevod {

namespace {

// The guarded pointer is a by-value parameter so that it lives in the coroutine's own frame rather
// than in the lambda that started it. If the passes are already gone, the task completes without
// pulling.
QCoro::Task<> pullOnceThrough(QPointer<SyncPullPasses> passes) {
    if (passes) {
        co_await passes->runPass();
    }
}

QCoro::Task<> downloadMissingThrough(QPointer<SyncPullPasses> passes,
                                     std::function<void(SyncDownloadOutcome)> done) {
    // Starting from failed means that passes which no longer exist still produce an answer for
    // `done`.
    SyncDownloadOutcome outcome = SyncDownloadOutcome::failed;
    if (passes) {
        const SyncDownloadResult result = co_await passes->downloadMissing();
        outcome = result.outcome;
        qCInfo(lcShell, "download of missing documents: %lld written",
               static_cast<long long>(result.count));
    }
    if (done) {
        done(outcome);
    }
}

// Runs the removal model with the delete choice already made, so nothing is asked here. The caller
// drops the returned task, which is why every argument is taken by value. `done` follows a missing
// client and a failed removal as well as a successful one: it says the attempt is over, not that
// the copy is gone.
QCoro::Task<> purgeThroughRemoval(QString docId, std::optional<sync::SyncClient> client,
                                  DocumentIdentityRegistry* registry,
                                  QPointer<SyncedCloudLibrary> library,
                                  DocumentRemovalModel::Effect stopSyncing,
                                  std::function<void()> done) {
    if (!client) {
        qCInfo(lcShell, "removal of a cloud copy: no sync session");
    } else {
        // The registry is a plain pointer, unlike the guarded library, and is used only here,
        // before the first co_await.
        const std::optional<QString> file = registry ? registry->url(docId) : std::nullopt;
        // A file Pilot.v2.fol gives the name Pilot.v2, since only the last suffix is dropped; with
        // no local file the document id serves as the name.
        const QString name = file ? QFileInfo(*file).completeBaseName() : docId;
        DocumentRemovalModel removal({docId, name, file}, true, std::move(stopSyncing), {},
                                     DocumentRemovalModel::standardPurge(*client));
        const DocumentRemovalPresentation deletion =
            removal.presentation(DocumentRemovalChoice::deleteFromCloud);
        co_await removal.perform(deletion);
        if (removal.outcome() &&
            removal.outcome()->kind == DocumentRemovalModel::Outcome::Kind::failed) {
            qCWarning(lcShell, "removal of the cloud copy of %s failed", qUtf8Printable(docId));
        }
    }
    // Tested after the removal has been awaited, because the library may have been destroyed in
    // the meantime. The refresh also follows a failed removal.
    if (library) {
        QCoro::Task<> refresh = library->refresh();
        co_await std::move(refresh);
    }
    if (done) {
        done();
    }
}

// Pulls through `pullOnce`, holding it (and what it holds) until the pass has finished.
QCoro::Task<> pullHeld(std::function<QCoro::Task<>()> pullOnce) {
    co_await pullOnce();
}

}  // namespace

// Each closure can be called many times and may outlive the objects it was made over. The passes
// and the library are therefore held by QPointer, but the registry is not, so it must outlive the
// closures. `client` is called anew for each removal, so a session that started or ended since is
// taken into account.
SyncedLibrarySource::DocumentSync SyncedLibrarySource::documentSyncOver(
    SyncPullPasses* passes, std::function<std::optional<sync::SyncClient>()> client,
    DocumentIdentityRegistry* registry, SyncedCloudLibrary* library,
    DocumentRemovalModel::Effect stopSyncing) {
    DocumentSync sync;
    const QPointer<SyncPullPasses> heldPasses(passes);
    sync.pullOnce = [heldPasses] { return pullOnceThrough(heldPasses); };
    sync.downloadMissing = [heldPasses](std::function<void(SyncDownloadOutcome)> done) {
        downloadMissingThrough(heldPasses, std::move(done));
    };
    DocumentIdentityRegistry* heldRegistry = registry;
    const QPointer<SyncedCloudLibrary> heldLibrary(library);
    sync.purgeFromCloud = [client = std::move(client), heldRegistry, heldLibrary,
                           stopSyncing = std::move(stopSyncing)](const QString& docId,
                                                                 std::function<void()> done) {
        std::optional<sync::SyncClient> live = client ? client() : std::nullopt;
        // stopSyncing is copied rather than moved, because the closure keeps it for later
        // removals; `done` belongs to this call alone and is moved.
        purgeThroughRemoval(docId, std::move(live), heldRegistry, heldLibrary, stopSyncing,
                            std::move(done));
    };
    return sync;
}

SyncedLibrarySource::Inputs SyncedLibrarySource::liveInputs() {
    Inputs inputs;
    // The preference and its scope are read at each call, so a change of account or setting takes
    // effect without building new inputs.
    inputs.syncOn = [] {
        return SyncPreferenceStore::load(SyncPreferenceStore::currentScope(),
                                         UserDefaults::standard()) == SyncPreference::on;
    };
    inputs.sessionLive = [] { return SyncBootstrapper::shared().session() != nullptr; };
    inputs.library = &SyncedCloudLibrary::shared();
    inputs.registry = &DocumentIdentityRegistry::shared();
    // Registry and library must be assigned before this call, which passes them on from `inputs`.
    inputs.documentSync = documentSyncOver(
        &SyncPullPasses::shared(),
        []() -> std::optional<sync::SyncClient> {
            // The local shared pointer keeps the session alive while its client is read. No
            // session becomes nullopt, which the purge logs before going straight to the library
            // refresh.
            const std::shared_ptr<SyncSession> session = SyncBootstrapper::shared().session();
            if (!session) {
                return std::nullopt;
            }
            return session->client();
        },
        inputs.registry, inputs.library, DocumentRemovalModel::standardStopSyncing());
    return inputs;
}

SyncedLibrarySource::SyncedLibrarySource(Inputs inputs, QObject* parent)
    : StartupLibrarySource(parent), m_inputs(std::move(inputs)) {
    // The body reads m_inputs, not the parameter, which has already been moved from.
    if (m_inputs.library) {
        connect(m_inputs.library, &SyncedCloudLibrary::documentsChanged, this,
                &StartupLibrarySource::changed);
        connect(m_inputs.library, &SyncedCloudLibrary::isRefreshingChanged, this,
                &StartupLibrarySource::changed);
    }
}

SyncedLibrarySource::~SyncedLibrarySource() {
    m_runs.end();
}

bool SyncedLibrarySource::syncOn() const {
    return m_inputs.syncOn && m_inputs.syncOn();
}

// Both conditions are needed: the preference can be on while no session exists. In that state
// rows() still lists synced and cloud documents, but pulls and removals are held back.
bool SyncedLibrarySource::showsCloudControls() const {
    return syncOn() && m_inputs.sessionLive && m_inputs.sessionLive();
}

bool SyncedLibrarySource::isRefreshing() const {
    return m_pulling || (m_inputs.library && m_inputs.library->isRefreshing());
}

std::vector<UnifiedDocumentRow> SyncedLibrarySource::rows(const QList<QUrl>& recents) {
    // Read once so that the two lookups and the merge agree. With sync off, three recents go to
    // the merge with two empty lists and `false`.
    const bool on = syncOn();
    std::vector<DocumentIdentityRegistry::SyncedDocument> synced;
    std::vector<SyncedLibraryPresentation::CloudEntry> cloud;
    if (on && m_inputs.registry) {
        synced = m_inputs.registry->syncedDocuments();
    }
    if (on && m_inputs.library) {
        for (const CloudLibraryDocument& document : m_inputs.library->documents()) {
            cloud.push_back({document.docId, document.title, document.updatedAt});
        }
    }
    return SyncedLibraryPresentation::rows(recents, synced, cloud, on);
}

void SyncedLibrarySource::refreshFromCloud(std::function<void()> done) {
    runRefresh(std::move(done));
}

// The two steps have separate conditions: the pull needs a connected pullOnce and a live session,
// the listing only a library. With sync off, a refresh therefore still asks the library. `done` is
// not called if the source is destroyed while either step is awaited.
QCoro::Task<> SyncedLibrarySource::runRefresh(std::function<void()> done) {
    if (m_inputs.documentSync.pullOnce && showsCloudControls()) {
        // The flag changes before the signal, here and after the pull, so a slot that asks
        // isRefreshing() sees the new state.
        m_pulling = true;
        emit changed();
        const auto pulled = co_await m_runs.settle(pullHeld(m_inputs.documentSync.pullOnce));
        // An empty result leaves at once without touching a member, since the destructor ends
        // m_runs while a pull may still be out.
        if (!pulled) {
            co_return;
        }
        m_pulling = false;
        emit changed();
    }
    if (m_inputs.library) {
        const auto refreshed = co_await m_runs.settle(m_inputs.library->refresh());
        if (!refreshed) {
            co_return;
        }
    }
    if (done) {
        done();
    }
}

void SyncedLibrarySource::downloadMissing(std::function<void(SyncDownloadOutcome)> done) {
    if (m_inputs.documentSync.downloadMissing) {
        // `done` has been moved away here, so the return must keep control from reaching the
        // fallback answer below.
        m_inputs.documentSync.downloadMissing(std::move(done));
        return;
    }
    qCInfo(lcShell, "download of missing documents: document sync is not connected");
    if (done) {
        done(SyncDownloadOutcome::failed);
    }
}

std::optional<QString> SyncedLibrarySource::localFile(const QString& docId) {
    return m_inputs.registry ? m_inputs.registry->url(docId) : std::nullopt;
}

void SyncedLibrarySource::purgeFromCloud(const QString& docId, std::function<void()> done) {
    // The session can still end after this test; the purge then gets no client and skips the
    // deletion.
    if (m_inputs.documentSync.purgeFromCloud && showsCloudControls()) {
        m_inputs.documentSync.purgeFromCloud(docId, std::move(done));
        return;
    }
    qCInfo(lcShell, "removal of a cloud copy: document sync is not connected");
    if (done) {
        done();
    }
}

}  // namespace vivevod
