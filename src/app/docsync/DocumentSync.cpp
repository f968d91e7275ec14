/*
 * Wires document sync together for the running application. install() registers the commit ledger,
 * the binder factory and an engine handler; the handler gives the coordinator an enqueuer for each
 * new engine, or nothing when the engine goes. The coordinator is built on first use, with
 * closures that ask the application's shared services each time they are called, so a change of
 * account or preference needs no rebuilding.
 */
#include "docsync/DocumentSync.h"

#include "docsync/DefaultsCommitLedger.h"
#include "docsync/DocumentSyncCoordinator.h"
#include "docsync/SyncBindingCommitter.h"
#include "docsync/SyncDocumentBinder.h"
#include "docsync/SyncDocumentSyncOptOut.h"

#include "documents/DocumentIdentityRegistry.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEngineSnapshotSink.h"

#include "CloudFunctions.h"
#include "SyncTelemetry.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"

namespace vivevod {

DocumentSync::Appliers& DocumentSync::appliers() {
    static Appliers appliers;
    return appliers;
}

// Reads the appliers as they are at the moment of the call. Handlers put there later reach only
// the bookkeeping made for the next engine, so they have to be set before an engine arrives.
SyncCommitBookkeeping DocumentSync::standardBookkeeping() {
    SyncCommitBookkeeping bookkeeping;
    bookkeeping.ledger = SyncCommitLedger::shared();
    bookkeeping.commitMarkers = SyncCommitMarkerWriter::standard();
    bookkeeping.conflictCopies = appliers().conflictCopies;
    bookkeeping.remoteUnbind = appliers().remoteUnbind;
    bookkeeping.applyLostRace = appliers().applyLostRace;
    bookkeeping.recordFirstSync = [] { SyncTelemetry::shared().recordFirstSync(); };
    return bookkeeping;
}

DocumentSyncCoordinator& DocumentSyncCoordinator::shared() {
    // Allocated once and not deleted, so the references and signal connections that point at the
    // coordinator stay valid until the process ends.
    static DocumentSyncCoordinator* coordinator = [] {
        auto* made = new DocumentSyncCoordinator();
        made->isSyncConfigured = [] { return SyncBootstrapper::shared().isSessionReady(); };
        made->isSignedIn = [] { return SyncPreferenceStore::currentScope().has_value(); };
        made->corroborate = [](const QString& docId, const QString& url) {
            return DocumentIdentityRegistry::shared().resolve(docId, url);
        };
        made->preference = [] {
            return SyncPreferenceStore::load(SyncPreferenceStore::currentScope(),
                                             UserDefaults::standard());
        };
        // The parameters are taken by value because they must live in the coroutine's frame across
        // the co_await; references could dangle by the time it resumes. The lambda captures
        // nothing for the same reason, as captures would live in the closure and not in the frame.
        made->autoBind = [](QString url, std::shared_ptr<const HeldFolder> through)
            -> QCoro::Task<std::expected<SyncBindOutcome, AutoBindFailure>> {
            const auto outcome = co_await SyncBindingCommitter::commit(
                SyncBindingCommitter::standard(), url, std::move(through));
            if (!outcome) {
                co_return std::unexpected(
                    AutoBindFailure::of(outcome.error().text(), outcome.error().error));
            }
            co_return *outcome;
        };
        made->isOptedOutOfSync = [](const QString& url) {
            return SyncDocumentSyncOptOut::contains(url, UserDefaults::standard());
        };
        made->accountScope = [] { return SyncPreferenceStore::currentScope(); };
        made->keptFiles = [] {
            std::vector<QString> files;
            // Gives one path for each identity record, so two records with the same last path list
            // it twice.
            for (const auto& [key, record] : DocumentIdentityRegistry::shared().records()) {
                files.push_back(record.lastPath);
            }
            return files;
        };
        made->resolveEnvironment = [] {
            return CloudFunctions::isProductionBackend() ? SyncEnvironment::prod
                                                         : SyncEnvironment::dev;
        };
        made->isOnline = [] { return SyncNetworkReachability::shared().isOnline(); };
        made->syncSignals = &SyncSignals::shared();
        made->defaults = &UserDefaults::standard();
        QObject::connect(&SyncSignals::shared(), &SyncSignals::reachabilityDidChange, made,
                         &DocumentSyncCoordinator::reachabilityDidChange);
        made->installApplicationObservers();
        return made;
    }();
    return *coordinator;
}

void DocumentSync::install() {
    static bool installed = false;
    if (installed) {
        return;
    }
    // Set before the wiring below, so that a call made while it runs returns at once, as does
    // every later call.
    installed = true;
    // Comes before any engine is handed over, because standardBookkeeping() picks up the shared
    // ledger when the enqueuer is made.
    SyncCommitLedger::setShared(&DefaultsCommitLedger::shared());
    SyncCoordinator& slot = SyncCoordinator::shared();
    slot.makeBinder = [](SyncEnvironment environment,
                         const sync::SyncClient& client) -> std::shared_ptr<SyncBinder> {
        return SyncDocumentBinder::standard(environment, client);
    };
    DocumentSyncCoordinator& coordinator = DocumentSyncCoordinator::shared();
    slot.engineDidChange = [&coordinator](const std::shared_ptr<SyncEngineSnapshotSink>& sink) {
        if (sink) {
            coordinator.setEngine(
                std::make_shared<EngineSnapshotEnqueuer>(sink, standardBookkeeping()));
        } else {
            coordinator.setEngine(nullptr);
        }
    };
    // An engine that was there before the handler was set has not been announced to it, so it is
    // passed on by hand. Without this the coordinator would have no engine until the next change.
    if (slot.engine()) {
        slot.engineDidChange(slot.engine());
    }
}

}  // namespace vivevod
