#pragma once

namespace vivevod {

// Whether this is a development build (the build option VIVEVOD_DEVELOPER_MODE). Only a
// development build honours the developer preferences ("VivevodDeveloperUnlocked",
// "VivevodDevModeEnabled", "VivevodLocalApiEnabled"), shows the Account pane's developer section,
// accepts plain-http loopback service addresses and autoloads a document for debugging; a release
// build ignores them all, whatever the preferences file says.
//
// The answer is fixed when the program is linked: the platform library carries the build's own
// kind, and a test executable may link the other kind's object (VivevodDeveloperBuildKind or
// VivevodReleaseBuildKind) ahead of it to test that kind.
bool isDeveloperBuild();

// True when a development build runs with VIVEVOD_SPIKE_AUTOLOAD=1 in its environment: the first
// empty document window then loads the debugging document. Always false in a release build.
bool debugAutoloadRequested();

}  // namespace vivevod
