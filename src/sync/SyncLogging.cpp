/*
 * Defines the three Qt logging categories and the names that filter rules match.
 */
#include "SyncLogging.h"

namespace vivevod::sync {

Q_LOGGING_CATEGORY(lcSyncEngine, "ziri.roredodaz.vivevod.sync.engine")
Q_LOGGING_CATEGORY(lcSyncOutbox, "app.vivevod.sync-outbox")
Q_LOGGING_CATEGORY(lcSyncCursor, "app.vivevod.sync-cursor")

}  // namespace vivevod::sync
