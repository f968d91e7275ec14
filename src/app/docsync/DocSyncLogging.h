#pragma once

#include <QLoggingCategory>

namespace vivevod {
// Document sync's log categories, all under "ziri.roredodaz.vivevod.sync".
Q_DECLARE_LOGGING_CATEGORY(lcSyncCoordinator)    // .coordinator
Q_DECLARE_LOGGING_CATEGORY(lcSyncCommitLedger)   // .commit-ledger
Q_DECLARE_LOGGING_CATEGORY(lcSyncCommitMarker)   // .commit-marker
Q_DECLARE_LOGGING_CATEGORY(lcSyncBinder)         // .binder
Q_DECLARE_LOGGING_CATEGORY(lcSyncBindCommit)     // .bind-commit
Q_DECLARE_LOGGING_CATEGORY(lcSyncConflictCopy)   // .conflictcopy
Q_DECLARE_LOGGING_CATEGORY(lcSyncPull)           // .pull
Q_DECLARE_LOGGING_CATEGORY(lcSyncBindingPrompt)  // .binding-prompt
Q_DECLARE_LOGGING_CATEGORY(lcSyncLockedLibrary)  // .locked-library
Q_DECLARE_LOGGING_CATEGORY(lcSyncStatusChip)     // .status-chip
}  // namespace vivevod
