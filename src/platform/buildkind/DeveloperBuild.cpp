// The build kind, compiled once per kind (see DeveloperBuild.h and src/platform/CMakeLists.txt).
// This file defines nothing else, so that an object of the other kind linked ahead of the
// platform library replaces it whole.
#include "platform/DeveloperBuild.h"

#include <QString>

namespace vivevod {

bool isDeveloperBuild() {
#ifdef VIVEVOD_DEVELOPER_MODE
    return true;
#else
    return false;
#endif
}

bool debugAutoloadRequested() {
    return isDeveloperBuild() &&
           qEnvironmentVariable("VIVEVOD_SPIKE_AUTOLOAD") == QLatin1String("1");
}

}  // namespace vivevod
