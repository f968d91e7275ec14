#pragma once

#include "BackendTestEnvironment.h"
#include "FirebaseBootstrap.h"
#include "InMemoryTelemetrySink.h"
#include "TelemetryClient.h"

#include <QTest>

#include <memory>

namespace vivevod::test {

// The uid the fake services signed in, read as the application reads it.
inline std::optional<QString> signedInUid() {
    const AuthBackend* app = FirebaseBootstrap::defaultApp();
    if (app == nullptr || !app->currentUser()) {
        return std::nullopt;
    }
    return app->currentUser()->uid;
}

// Signs the default app out (its keychain items go with the reset).
inline void signOutEverywhere(BackendTestEnvironment& env) {
    env.reset();
}

}  // namespace vivevod::test
