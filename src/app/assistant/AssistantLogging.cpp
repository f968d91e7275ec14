/*
 * Defines the assistant's logging categories with a default threshold of warning, so debug and
 * info lines stay silent until logging rules enable them.
 */
#include "assistant/AssistantLogging.h"

namespace vivevod {

Q_LOGGING_CATEGORY(lcPlanner, "ziri.roredodaz.vivevod.editor.planner", QtWarningMsg)
Q_LOGGING_CATEGORY(lcVevoz, "ziri.roredodaz.vivevod.editor.vevoz", QtWarningMsg)
Q_LOGGING_CATEGORY(lcVevozSystem, "ziri.roredodaz.vivevod.editor.vevoz.system", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCommandBus, "ziri.roredodaz.vivevod.editor.documentCommandBus", QtWarningMsg)

}  // namespace vivevod
