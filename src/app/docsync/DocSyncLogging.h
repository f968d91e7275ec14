#pragma once

#include <QLoggingCategory>

namespace vivevod {
Q_DECLARE_LOGGING_CATEGORY(lcSyncConflictCopy)  // ziri.roredodaz.vivevod.sync.conflictcopy
Q_DECLARE_LOGGING_CATEGORY(lcSyncPull)          // ziri.roredodaz.vivevod.sync.pull
Q_DECLARE_LOGGING_CATEGORY(lcSyncStatusChip)    // ziri.roredodaz.vivevod.sync.status-chip
}  // namespace vivevod
