/*
 * Defines the logging categories that the header only declares, so each needs exactly one
 * definition in the program.
 */
#include "docsync/DocSyncLogging.h"

namespace vivevod {
// The string is the name that Qt's logging filter rules match, so changing one detaches any rule
// written for it.
Q_LOGGING_CATEGORY(lcSyncCoordinator, "ziri.roredodaz.vivevod.sync.coordinator")
Q_LOGGING_CATEGORY(lcSyncCommitLedger, "ziri.roredodaz.vivevod.sync.commit-ledger")
Q_LOGGING_CATEGORY(lcSyncCommitMarker, "ziri.roredodaz.vivevod.sync.commit-marker")
Q_LOGGING_CATEGORY(lcSyncBinder, "ziri.roredodaz.vivevod.sync.binder")
Q_LOGGING_CATEGORY(lcSyncBindCommit, "ziri.roredodaz.vivevod.sync.bind-commit")
Q_LOGGING_CATEGORY(lcSyncConflictCopy, "ziri.roredodaz.vivevod.sync.conflictcopy")
Q_LOGGING_CATEGORY(lcSyncPull, "ziri.roredodaz.vivevod.sync.pull")
Q_LOGGING_CATEGORY(lcSyncBindingPrompt, "ziri.roredodaz.vivevod.sync.binding-prompt")
Q_LOGGING_CATEGORY(lcSyncLockedLibrary, "ziri.roredodaz.vivevod.sync.locked-library")
Q_LOGGING_CATEGORY(lcSyncStatusChip, "ziri.roredodaz.vivevod.sync.status-chip")
}  // namespace vivevod
