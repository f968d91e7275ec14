/*
 * Defines both logging categories, with debug and info messages off by default.
 */
#include "shell/ShellLogging.h"

namespace vivevod {

Q_LOGGING_CATEGORY(lcShell, "ziri.roredodaz.vivevod.editor.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShellPerf, "vivevod.perf", QtWarningMsg)

}  // namespace vivevod
