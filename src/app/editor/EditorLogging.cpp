/*
 * Defines the two editor logging categories, quiet below info level by default.
 */
#include "editor/EditorLogging.h"

namespace vivevod {

Q_LOGGING_CATEGORY(lcEditor, "com.vivevod.editor", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEditorPerf, "vivevod.perf", QtInfoMsg)

}  // namespace vivevod
