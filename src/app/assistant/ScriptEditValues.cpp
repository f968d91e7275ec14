/*
 * Maps edit actions to their text names and back, and supplies the shared result for a request
 * made with no editor.
 */
#include "assistant/ScriptEditValues.h"

namespace vivevod {

QString rawValue(ScriptEditAction action) {
    switch (action) {
        case ScriptEditAction::replace:
            return QStringLiteral("replace");
        case ScriptEditAction::insertBefore:
            return QStringLiteral("insertBefore");
        case ScriptEditAction::insertAfter:
            return QStringLiteral("insertAfter");
        case ScriptEditAction::delete_:
            return QStringLiteral("delete");
    }
    return QStringLiteral("replace");
}

std::optional<ScriptEditAction> scriptEditActionFromRaw(const QString& raw) {
    // Searches by calling rawValue, so the names are spelled in one place. The comparison is
    // case-sensitive. A new action must be added to this list as well, or its name won't be
    // recognised.
    for (ScriptEditAction action : {ScriptEditAction::replace, ScriptEditAction::insertBefore,
                                    ScriptEditAction::insertAfter, ScriptEditAction::delete_}) {
        if (rawValue(action) == raw) {
            return action;
        }
    }
    return std::nullopt;
}

const ScriptEditResult& ScriptEditResult::noActiveEditor() {
    static const ScriptEditResult result{false, QStringLiteral("No active editor"), 0, 0, 0, {}};
    return result;
}

}  // namespace vivevod
