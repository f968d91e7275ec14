/*
 * Defines the logging categories; QtWarningMsg keeps their debug and info messages off by default.
 */
#include "TelemetryLogging.h"

namespace vivevod {

Q_LOGGING_CATEGORY(lcPerf, "com.vivevod.editor.pointsOfInterest", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTelemetry, "ziri.roredodaz.vivevod.telemetry", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWritingOutbox, "app.vivevod.writing-outbox", QtWarningMsg)

}  // namespace vivevod
