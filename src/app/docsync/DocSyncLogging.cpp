#include "DocSyncLogging.h"

namespace vivevod {
Q_LOGGING_CATEGORY(lcSyncConflictCopy, "ziri.roredodaz.vivevod.sync.conflictcopy")
Q_LOGGING_CATEGORY(lcSyncPull, "ziri.roredodaz.vivevod.sync.pull")
Q_LOGGING_CATEGORY(lcSyncStatusChip, "ziri.roredodaz.vivevod.sync.status-chip")
}  // namespace vivevod
