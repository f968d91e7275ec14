#pragma once

#include <QLoggingCategory>

namespace vivevod {

// Measured steps (PerfInterval): "com.vivevod.editor.pointsOfInterest".
Q_DECLARE_LOGGING_CATEGORY(lcPerf)
// The telemetry client, its sinks and the launch telemetry: "ziri.roredodaz.vivevod.telemetry".
Q_DECLARE_LOGGING_CATEGORY(lcTelemetry)
// The writing-session outbox: "app.vivevod.writing-outbox".
Q_DECLARE_LOGGING_CATEGORY(lcWritingOutbox)

}  // namespace vivevod
