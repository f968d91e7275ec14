#pragma once

#include "AuthBackend.h"
#include "BackendConfiguration.h"
#include "FirebaseEnvironment.h"

#include <QCoro/QCoroTask>

namespace vivevod {

// Configures the hosted authentication client (the process's default AuthBackend) for the
// environment that "VivevodDevModeEnabled" selects, once per process, and can tear it down and
// configure it again when that choice changes.
//
// The options come from the built-in BackendConfiguration: the companion's registration when the
// running application's identifier (QGuiApplication::desktopFileName(), else
// "ziri.roredodaz.vivevod.editor") equals the configured companion identifier, else the editor's;
// the environment's sender identifier, project identifier and storage bucket; and that
// identifier as the bundle identifier.
//
// Main thread only; the configured flag relies on it.
struct FirebaseBootstrap {
    static constexpr const char* fallbackBundleIdentifier = "ziri.roredodaz.vivevod.editor";

    // The first call configures the default app; later calls return at once until reconfigure()
    // clears the configured flag.
    static void configure();
    // Deletes the default app (awaiting its deletion), clears the flag and configures again, so
    // that the environment selected now takes effect.
    static QCoro::Task<> reconfigure();

    // The configured default app, or null.
    static AuthBackend* defaultApp();
    static bool isConfigured();

    // The running application's identifier.
    static QString bundleIdentifier();
    // The options of `environment` for an application running as `bundleId`.
    static FirebaseOptions options(const BackendConfiguration& configuration,
                                   FirebaseEnvironment environment, const QString& bundleId);
};

}  // namespace vivevod
