#pragma once

#include <QLoggingCategory>

namespace vivevod {

// The editor text engine ("com.vivevod.editor") and its measured steps ("vivevod.perf").
Q_DECLARE_LOGGING_CATEGORY(lcEditor)
Q_DECLARE_LOGGING_CATEGORY(lcEditorPerf)

}  // namespace vivevod
