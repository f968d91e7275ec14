/*
 * Defines the editor engine's logging category, with debug and info messages off by default.
 */
#include "editor/engine/EditorLogging.h"

namespace vivevod {

Q_LOGGING_CATEGORY(lcEditor, "ziri.roredodaz.vivevod.editor.engine", QtWarningMsg)

}  // namespace vivevod
