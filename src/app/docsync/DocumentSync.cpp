#include "docsync/DocumentSync.h"

#include "docsync/DefaultsCommitLedger.h"
#include "docsync/DocSyncLogging.h"
#include "docsync/DocumentSyncCoordinator.h"
#include "docsync/MainThreadBlockade.h"
#include "docsync/SyncBindingCommitter.h"
#include "docsync/SyncConflictCopies.h"
#include "docsync/SyncDocumentBinder.h"
#include "docsync/SyncDocumentSyncOptOut.h"
#include "docsync/SyncNotices.h"
#include "docsync/SyncRemoteAppliers.h"

#include "documents/DocumentIdentityRegistry.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEngineSnapshotSink.h"

#include "CloudFunctions.h"
#include "NotificationCenter.h"
#include "SyncTelemetry.h"
#include "UserDefaults.h"

namespace vivevod {

namespace {

// A lost race, handed to the one writer of conflict copies.
class ResolverConflictCopies final : public SyncConflictCopyHandling {
  public:
    void handle(const sync::PushConflictCopyContext& context) override {
        SyncConflictCopyResolver::standard().handle(context);
    }
};

// A document removed from sync elsewhere: its file loses the binding (or the window that holds
// unsaved edits does, for its next save) and the writer is told. A failure is logged and shown.
void unbindRemovedDocument(const QString& docId) {
    const auto outcome = SyncRemoteUnbindApplier::standard().apply(docId);
    if (outcome) {
        StoppedSyncingAlert::show(*outcome);
        return;
    }
    qCCritical(lcSyncCoordinator, "could not stop syncing %s after it was removed elsewhere: %s",
               qUtf8Printable(docId), qUtf8Printable(outcome.error()));
    DocumentSyncCoordinator::shared().recordUnbindFailure(docId, outcome.error());
}

}  // namespace

DocumentSync::Appliers& DocumentSync::appliers() {
    static Appliers appliers;
    return appliers;
}

SyncCommitBookkeeping DocumentSync::standardBookkeeping() {
    SyncCommitBookkeeping bookkeeping;
    bookkeeping.ledger = SyncCommitLedger::shared();
    bookkeeping.commitMarkers = SyncCommitMarkerWriter::standard();
    bookkeeping.conflictCopies = appliers().conflictCopies;
    bookkeeping.remoteUnbind = appliers().remoteUnbind;
    bookkeeping.recordFirstSync = [] { SyncTelemetry::shared().recordFirstSync(); };
    return bookkeeping;
}

DocumentSyncCoordinator& DocumentSyncCoordinator::shared() {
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
        made->autoBind = [](QString url) -> QCoro::Task<std::expected<SyncBindOutcome, QString>> {
            const auto outcome =
                co_await SyncBindingCommitter::commit(SyncBindingCommitter::standard(), url);
            if (!outcome) {
                co_return std::unexpected(outcome.error().text());
            }
            co_return *outcome;
        };
        made->isOptedOutOfSync = [](const QString& url) {
            return SyncDocumentSyncOptOut::contains(url, UserDefaults::standard());
        };
        made->resolveEnvironment = [] {
            return CloudFunctions::isProductionBackend() ? SyncEnvironment::prod
                                                         : SyncEnvironment::dev;
        };
        made->center = &NotificationCenter::defaultCenter();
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
    installed = true;
    SyncCommitLedger::setShared(&DefaultsCommitLedger::shared());
    appliers().conflictCopies = std::make_shared<ResolverConflictCopies>();
    appliers().remoteUnbind = &unbindRemovedDocument;
    SyncNoticeSwitch::setBlockadeProbe([] { return MainThreadBlockade::shared().isBlocked(); });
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
    if (slot.engine()) {
        slot.engineDidChange(slot.engine());
    }
}

}  // namespace vivevod
