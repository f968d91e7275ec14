#pragma once

#include "docsync/SnapshotEnqueueing.h"

#include <QString>

#include <functional>
#include <memory>

namespace vivevod {

// Document sync as the application starts it: the process-wide commit ledger, the binder
// factory of ready sessions, and the coordinator following the session's engine (wrapped with
// the after-commit bookkeeping). Main thread.
struct DocumentSync {
    // What the after-commit path hands on beyond the ledger and the markers: the conflict copies
    // of a lost race and the unbinding of a document removed from sync elsewhere. None: nothing
    // is done for those outcomes (they stay with the engine). The pull passes install them
    // (SyncPullPasses::installShared); read each time an engine attaches.
    struct Appliers {
        std::shared_ptr<SyncConflictCopyHandling> conflictCopies;
        std::function<void(const QString& docId)> remoteUnbind;
        std::function<void(const std::vector<sync::SyncPullEvent>& events)> applyLostRace;
    };
    static Appliers& appliers();

    // Once, before the sync bootstrapper starts; later calls do nothing.
    static void install();

    // The after-commit bookkeeping of an engine of this application.
    static SyncCommitBookkeeping standardBookkeeping();
};

}  // namespace vivevod
