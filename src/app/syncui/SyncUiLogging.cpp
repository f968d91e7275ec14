/*
 * Defines one logging category for each sync flow, so that Qt's logging rules can filter a single
 * flow by its full dotted name or several by their common prefix.
 */
#include "SyncUiLogging.h"

namespace vivevod {
Q_LOGGING_CATEGORY(lcLockedLibrary, "ziri.roredodaz.vivevod.sync.locked-library")
Q_LOGGING_CATEGORY(lcRecoveryKit, "ziri.roredodaz.vivevod.sync.recovery-kit")
Q_LOGGING_CATEGORY(lcRecoveryFallback, "ziri.roredodaz.vivevod.sync.recovery-fallback")
Q_LOGGING_CATEGORY(lcFailedUploads, "ziri.roredodaz.vivevod.sync.failed-uploads")
Q_LOGGING_CATEGORY(lcRemoval, "ziri.roredodaz.vivevod.sync.removal")
Q_LOGGING_CATEGORY(lcRemoteMissing, "ziri.roredodaz.vivevod.sync.remote-missing")
Q_LOGGING_CATEGORY(lcSyncSettings, "ziri.roredodaz.vivevod.sync.settings")
}  // namespace vivevod
