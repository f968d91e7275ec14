#pragma once

namespace vivevod {

// This build's number (the build in "Version 0.1.0 (412)", and what an update must exceed): the
// CMake cache entry VIVEVOD_BUILD_NUMBER when it is set, else the number of commits in the source's
// git history when it was built, "0" outside a git checkout. Any thread.
const char* buildNumber();

}  // namespace vivevod
