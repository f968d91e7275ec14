// A child of the GLib start-up test: starts, at the same moment, the two things a launch starts
// on two threads that both set up GLib's D-Bus types: a keychain look-up on a thread of its own
// (libsecret, as the sign-in's kept session is read) and, on the main thread, the network
// reachability backend (GIO's network monitor, as the sync reachability starts), after preparing
// the types as the application's main() does. Prints "done" when both returned; a start-up that
// hangs never prints it.

#include "platform/GLibTypeSetup.h"
#include "platform/SecretServiceKeychainBackend.h"

#include <QCoreApplication>
#include <QNetworkInformation>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    vivevod::GLibTypeSetup::prepare();
    QCoreApplication app(argc, argv);
    std::atomic<int> ready{0};
    std::thread keychain([&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        vivevod::SecretServiceKeychainBackend backend;
        (void)backend.find({QStringLiteral("ziri.roredodaz.vivevod.test"),
                            QStringLiteral("startup"), std::nullopt, false});
    });
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    keychain.join();
    std::printf("done\n");
    return 0;
}
