// The sync chip's standard collaborators: the panels' models composed from the process's sync
// objects as they are at the moment of a click, the session restart, the live-session test and
// turning sync back on for a file kept off sync.

#include "SyncStatusChipView.h"

#include "DocumentRemoval.h"
#include "FailedUploads.h"
#include "LockedLibrary.h"
#include "RemoteMissing.h"
#include "SyncUiDocumentSync.h"
#include "SyncUiLogging.h"

#include "docsync/SyncBindingCommitter.h"
#include "docsync/SyncDocumentSyncOptOut.h"
#include "documents/DocumentIdentityRegistry.h"
#include "settings/SettingsView.h"
#include "syncsession/DocumentSyncCoordination.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEngineSnapshotSink.h"
#include "syncsession/SyncEnrollment.h"

#include "SyncTelemetry.h"
#include "platform/DesktopAppearance.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>

namespace vivevod {

namespace {

// The document a panel speaks of: the window's file, else the file the identity registry
// recorded for it; none without either. A file that is gone keeps its name but no path.
std::optional<RemovableDocument> locateChipDocument(const QString& docId,
                                                    const std::optional<QString>& path) {
    // The registry is asked only when the caller has no path, so the window's own file wins over a
    // recorded one that may be older.
    const std::optional<QString> file = path ? path : DocumentIdentityRegistry::shared().url(docId);
    if (!file) {
        return std::nullopt;
    }
    const QFileInfo info(*file);
    RemovableDocument document;
    document.docId = docId;
    // The base name drops just the last suffix: "Pilot.v2.txt" becomes "Pilot.v2".
    document.name = info.completeBaseName();
    if (info.exists()) {
        document.localFilePath = *file;
    }
    return document;
}

// The store is held by shared pointer both in the load closure and as the resolver, so the model
// can go on using it even if the coordinator lets go of it. Without a store the result is null,
// which the chip shows as sync not being available.
std::unique_ptr<FailedUploadModel> makeChipFailedUploadModel(std::function<void()> beginSignIn) {
    const std::shared_ptr<DurableAbandonedUploads> durable =
        SyncCoordinator::shared().durableAbandoned();
    if (!durable) {
        return nullptr;
    }
    // A missing engine doesn't stop the model: abandoned uploads can still be listed, with a null
    // sink and retrying marked unavailable. The engine is taken once, so the sink and the retry
    // flag agree.
    const std::shared_ptr<SnapshotEnqueueing> engine = syncui_engine::current();
    FailedUploadModel::Inputs inputs;
    inputs.loadAbandoned = [durable]() { return durable->abandonedUploads(); };
    // The registry is asked on each call, so the answer is the path recorded at that time and not
    // the one from when the model was made. Existence isn't tested here; a file that is gone shows
    // up as a failed open in readFile.
    inputs.documentFor = [](const QString& docId) -> std::optional<FailedUploadDocument> {
        const std::optional<QString> file = DocumentIdentityRegistry::shared().url(docId);
        if (!file) {
            return std::nullopt;
        }
        return FailedUploadDocument{QFileInfo(*file).completeBaseName(), *file};
    };
    inputs.readFile = [](const QString& path) -> std::expected<QByteArray, QString> {
        QFile file(path);
        // The failure travels as an error text instead of an empty array, so a file that can't be
        // opened is told apart from an empty one.
        if (!file.open(QIODevice::ReadOnly)) {
            return std::unexpected(file.errorString());
        }
        return file.readAll();
    };
    inputs.sink = engine;
    inputs.resolver = durable;
    inputs.retryAvailable = engine != nullptr;
    inputs.now = [] { return QDateTime::currentDateTimeUtc(); };
    auto model = std::make_unique<FailedUploadModel>(std::move(inputs));
    // "Sign in again" starts the browser sign-in.
    model->setSignInFlow(std::move(beginSignIn));
    model->loadIfNeeded();
    return model;
}

// Serves two panels that differ in the resolver alone. With withResolver false, or with no engine
// at the moment, both the re-upload and the unsync action get a null resolver.
std::unique_ptr<RemoteMissingModel> makeChipRemoteMissingModel(const QString& docId,
                                                               const std::optional<QString>& path,
                                                               bool withResolver) {
    const std::optional<RemovableDocument> document = locateChipDocument(docId, path);
    if (!document) {
        return nullptr;
    }
    std::shared_ptr<AbandonedUploadResolving> resolver;
    if (withResolver) {
        resolver = SyncCoordinator::shared().engine();
    }
    const LocalSyncUnbinder unbinder(LocalSyncUnbinder::standard());
    return std::make_unique<RemoteMissingModel>(
        *document,
        RemoteMissingModel::reUploadAsFreshCopy(unbinder, SyncBindingCommitterBinding::live(),
                                                resolver),
        RemoteMissingModel::unsyncLocally(unbinder, resolver));
}

// The parameters are taken by value because they must live in the coroutine's frame: the caller
// carries on at the first suspension, and a reference to its path could dangle before the binding
// is done. An empty done is allowed; otherwise it hears the outcome on success and on failure.
QCoro::Task<> rebindChipDocument(QString path, std::function<void(bool)> done) {
    const SyncBindingCommitter committer = SyncBindingCommitter::standard();
    const auto outcome = co_await SyncBindingCommitter::commit(committer, path);
    // A failed binding returns before the opt-out entry is touched, so the file stays off sync and
    // the user can try again.
    if (!outcome) {
        qCCritical(lcRemoval, "turning sync back on failed: %s",
                   qUtf8Printable(outcome.error().text()));
        if (done) {
            done(false);
        }
        co_return;
    }
    // The file leaves the opt-out list only once it is bound.
    SyncDocumentSyncOptOut::remove(path, UserDefaults::standard());
    if (done) {
        done(true);
    }
}

}  // namespace

// A chip made before there is a session still works once one exists, because the lambdas look it
// up when they run. beginSignIn is needed twice: it is copied into the failed-uploads lambda first
// and moved into its own field last. In the other order the lambda would copy a moved-from
// function.
SyncStatusChipCollaborators SyncStatusChipCollaborators::standard(
    std::function<void(const QString& path)> recordDocumentOptOut,
    std::function<void(bool)> setUnsavedSyncOptOut, std::function<bool()> isSignedIn,
    std::function<void()> beginSignIn) {
    SyncStatusChipCollaborators c;
    c.makeFailedUploadModel = [beginSignIn] { return makeChipFailedUploadModel(beginSignIn); };
    c.makeLockedLibraryModel = []() -> std::unique_ptr<LockedLibraryModel> {
        const std::shared_ptr<SyncSession> session = SyncBootstrapper::shared().session();
        if (!session) {
            return nullptr;
        }
        return std::make_unique<LockedLibraryModel>(
            session, [] { SyncEnrollmentCoordinator::shared().begin(); });
    };
    // Needs a session as well as a document, since the purge works through that session's client.
    // Either one missing gives null.
    c.makeRemovalModel = [](const QString& docId, const std::optional<QString>& path,
                            bool isSyncOn) -> std::unique_ptr<DocumentRemovalModel> {
        const std::shared_ptr<SyncSession> session = SyncBootstrapper::shared().session();
        if (!session) {
            return nullptr;
        }
        const std::optional<RemovableDocument> document = locateChipDocument(docId, path);
        if (!document) {
            return nullptr;
        }
        return std::make_unique<DocumentRemovalModel>(
            *document, isSyncOn, DocumentRemovalModel::standardStopSyncing(),
            DocumentRemovalModel::standardStartSyncing(SyncBindingCommitterBinding::live()),
            DocumentRemovalModel::standardPurge(session->client()));
    };
    c.makeRemoteMissingModel = [](const QString& docId, const std::optional<QString>& path) {
        return makeChipRemoteMissingModel(docId, path, true);
    };
    // A script of the other environment never resolves this environment's uploads.
    c.makeWrongEnvironmentModel = [](const QString& docId, const std::optional<QString>& path) {
        return makeChipRemoteMissingModel(docId, path, false);
    };
    c.retrySession = [] { SyncBootstrapper::shared().reconcile(); };
    c.recordDocumentOptOut = std::move(recordDocumentOptOut);
    c.setUnsavedSyncOptOut = std::move(setUnsavedSyncOptOut);
    c.isSignedIn = std::move(isSignedIn);
    c.beginSignIn = std::move(beginSignIn);
    // A session alone isn't enough: while it has no binding capability the answer is false, and a
    // file kept off sync then gets the card without a button instead of the one that rebinds.
    c.hasLiveSyncSession = [] {
        const std::shared_ptr<SyncSession> session = SyncBootstrapper::shared().session();
        return session && session->bindingCapability().has_value();
    };
    // The returned task is dropped. A QCoro task starts at once and runs to its end without being
    // held, so the outcome reaches the chip through done.
    c.rebindDocument = [](const QString& path, std::function<void(bool)> done) {
        rebindChipDocument(path, std::move(done));
    };
    c.openSyncSettings = [] { SettingsView::openAtSync(); };
    c.recordDocumentToggled = [](bool on) {
        SyncTelemetry::shared().recordDocumentToggled(on, SyncTelemetry::Via::chip);
    };
    c.reduceMotion = [] { return DesktopAppearance::shared().prefersReducedMotion(); };
    // This is the process's shared coordinator, borrowed by pointer; the chip must not delete it.
    c.enrollment = &SyncEnrollmentCoordinator::shared();
    return c;
}

}  // namespace vivevod
