#pragma once

#include <QLoggingCategory>

namespace vivevod {

// Measured steps (PerfInterval): "com.vivevod.editor.pointsOfInterest".
Q_DECLARE_LOGGING_CATEGORY(lcPerf)

}  // namespace vivevod
