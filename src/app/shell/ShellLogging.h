#pragma once

#include <QLoggingCategory>

namespace vivevod {

// The application shell: "ziri.roredodaz.vivevod.editor.shell".
Q_DECLARE_LOGGING_CATEGORY(lcShell)
// Performance intervals and probes: "vivevod.perf" (debug lines are the measurements).
Q_DECLARE_LOGGING_CATEGORY(lcShellPerf)

}  // namespace vivevod
