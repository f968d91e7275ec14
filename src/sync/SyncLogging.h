/*
 * Declares three Qt logging categories so that sources including this header can log through them.
 */
#pragma once

#include <QLoggingCategory>

namespace vivevod::sync {

Q_DECLARE_LOGGING_CATEGORY(lcSyncEngine)  // ziri.roredodaz.vivevod.sync.engine
Q_DECLARE_LOGGING_CATEGORY(lcSyncOutbox)  // app.vivevod.sync-outbox
Q_DECLARE_LOGGING_CATEGORY(lcSyncCursor)  // app.vivevod.sync-cursor

}  // namespace vivevod::sync
