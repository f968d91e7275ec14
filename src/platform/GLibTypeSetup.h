#pragma once

namespace vivevod {

// GLib sets up each GObject type, and runs each class's initialiser, the first time any thread
// asks for it, under process-wide locks. Two threads that set up the same D-Bus types at the same
// moment can wait on each other for ever: at launch the interface thread starts the network
// monitor (GIO's proxy of the desktop's network manager, `SyncNetworkReachability`) while a
// keychain thread starts libsecret's proxy of the Secret Service (`SecretServiceKeychainBackend`),
// and both reach the D-Bus connection's type. prepare() sets those types and their classes up
// once, on the main thread, before any other thread can ask for them; afterwards every thread
// only reads them.
//
// Main thread, before any thread that may use GLib's D-Bus (the keychain's, the document
// prefetch's) starts; later calls do nothing.
struct GLibTypeSetup {
    static void prepare();
};

}  // namespace vivevod
