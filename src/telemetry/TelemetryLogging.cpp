#include "TelemetryLogging.h"

namespace vivevod {

Q_LOGGING_CATEGORY(lcPerf, "com.vivevod.editor.pointsOfInterest", QtWarningMsg)

}  // namespace vivevod
