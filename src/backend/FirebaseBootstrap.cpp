/*
 * Keeps one authentication client for the process in a guarded slot, with a flag that says whether
 * configuration has been done. Configuring picks the environment and the registration, then fills
 * the slot; reconfiguring empties both and runs the same path again. The slot can be empty while
 * the flag is set, so the two answer different questions.
 */
#include "FirebaseBootstrap.h"

#include "BackendLogging.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

#include <QCoro/QCoroSignal>

namespace vivevod {
namespace {

bool configuredFlag = false;

QPointer<AuthBackend>& appSlot() {
    static QPointer<AuthBackend> app;
    return app;
}

}  // namespace

QString FirebaseBootstrap::bundleIdentifier() {
    QString identifier;
    // The desktop file name belongs to the GUI application class; under a plain core application,
    // or none, the fallback is used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        identifier = QGuiApplication::desktopFileName();
    }
    if (identifier.endsWith(QLatin1String(".desktop"))) {
        // Drops the 8 characters of ".desktop", so "a.b.desktop" becomes "a.b".
        identifier.chop(8);
    }
    return identifier.isEmpty() ? QString::fromLatin1(fallbackBundleIdentifier) : identifier;
}

FirebaseOptions FirebaseBootstrap::options(const BackendConfiguration& configuration,
                                           FirebaseEnvironment environment,
                                           const QString& bundleId) {
    const EnvironmentConfiguration& chosen = configuration.environment(environment);
    const AppRegistration& registration =
        bundleId == configuration.companionBundleId ? chosen.companion : chosen.editor;
    return FirebaseOptions{registration.appId, chosen.senderId,      registration.apiKey,
                           chosen.projectId,   chosen.storageBucket, bundleId};
}

void FirebaseBootstrap::configure() {
    if (configuredFlag) {
        return;
    }
    configuredFlag = true;
    const BackendConfiguration& configuration = BackendConfiguration::shared();
    const FirebaseEnvironment environment = firebase_environment::current();
    const QString bundleId = bundleIdentifier();
    const EnvironmentConfiguration& chosen = configuration.environment(environment);
    // The application object becomes the parent and so owns the client; the slot only watches it
    // and turns null when it is destroyed.
    appSlot() = new AuthBackend(options(configuration, environment, bundleId),
                                AuthEndpoints{chosen.identityBase, chosen.secureTokenBase},
                                KeychainBackend::shared(), QCoreApplication::instance());
    qCInfo(lcAuthBackend, "configured for project %s", qPrintable(chosen.projectId));
}

QCoro::Task<> FirebaseBootstrap::reconfigure() {
    QPointer<AuthBackend> app = appSlot();
    if (app) {
        app->deleteApp([](bool) {});
        co_await qCoro(app.data(), &AuthBackend::deletionFinished);
        // Other code may run during the wait, so the slot is cleared only if it still holds the
        // client being removed.
        if (appSlot() == app) {
            appSlot() = nullptr;
        }
        // The guarded pointer is tested again because the client may have been destroyed during
        // the wait.
        if (app) {
            app->deleteLater();
        }
    }
    configuredFlag = false;
    configure();
}

AuthBackend* FirebaseBootstrap::defaultApp() {
    AuthBackend* app = appSlot();
    // A client already marked deleted can still sit in the slot until reconfigure() resumes, so it
    // is reported as null.
    return app != nullptr && !app->isDeleted() ? app : nullptr;
}

bool FirebaseBootstrap::isConfigured() {
    return configuredFlag;
}

}  // namespace vivevod
