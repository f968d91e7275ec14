#pragma once

#include "window/DocumentSession.h"

namespace vivevod {

// The services every document window's session shares in the application: the process-wide
// defaults, registries, active document, style source, window manager, pending-open list, focus
// and signal objects. The application builds it once at launch and hands it to each window it
// makes; every call gives the same services.
DocumentSession::Environment applicationSessionEnvironment();

}  // namespace vivevod
