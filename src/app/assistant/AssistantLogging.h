#pragma once

#include <QLoggingCategory>

namespace vivevod {

// The assistant's categories. Lines carry names, counts, ids and lengths; never the writer's
// prompt, model output or script text.
Q_DECLARE_LOGGING_CATEGORY(lcPlanner)      // "ziri.roredodaz.vivevod.editor.planner"
Q_DECLARE_LOGGING_CATEGORY(lcVevoz)        // "ziri.roredodaz.vivevod.editor.vevoz"
Q_DECLARE_LOGGING_CATEGORY(lcVevozSystem)  // "ziri.roredodaz.vivevod.editor.vevoz.system"
Q_DECLARE_LOGGING_CATEGORY(lcCommandBus)   // "ziri.roredodaz.vivevod.editor.documentCommandBus"

}  // namespace vivevod
