#pragma once

#include <QLoggingCategory>

namespace vivevod {

// The editor text engine and view: "ziri.roredodaz.vivevod.editor.engine".
Q_DECLARE_LOGGING_CATEGORY(lcEditor)

}  // namespace vivevod
