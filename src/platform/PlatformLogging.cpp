/*
 * Defines the platform logging category, with warnings as its default threshold.
 */
#include "platform/PlatformLogging.h"

namespace vivevod {

Q_LOGGING_CATEGORY(lcPlatform, "ziri.roredodaz.vivevod.platform", QtWarningMsg)

}  // namespace vivevod
