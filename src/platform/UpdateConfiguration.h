#pragma once

namespace vivevod {

// What this build carries for software updates, set when it is configured: the address of the
// update feed (the CMake cache entry VIVEVOD_UPDATE_FEED_URL, an https address) and the Ed25519
// public key its packages are signed with (VIVEVOD_UPDATE_PUBLIC_KEY, the 32 bytes in base64).
// Each is empty when the build carries none; a build without both offers no updates.
// Any thread.
const char* updateFeedURL();
const char* updatePublicKey();

}  // namespace vivevod
