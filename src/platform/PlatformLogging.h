#pragma once

#include <QLoggingCategory>

namespace vivevod {

// Our layers over operating-system services: "ziri.roredodaz.vivevod.platform".
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

}  // namespace vivevod
