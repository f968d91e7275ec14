/*
 * Sets up a process-wide backend world for tests: two fake services on localhost, a shared
 * configuration that points at them, and a keychain and settings folder separate from the user's.
 * The constructor installs these shared objects, signIn drives a real token exchange against the
 * fake that matches the selected environment, and reset puts the shared state back. Everything
 * runs on one thread, so each wait has to keep the event loop turning for the fakes to answer.
 */
#include "BackendTestEnvironment.h"

#include "BackendConfiguration.h"
#include "FirebaseBootstrap.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

namespace vivevod::test {
namespace {

// The API, identity and token bases all share the one fake's origin, and the functions base is the
// same origin with "/functions" appended, so a single server sees the whole traffic of an
// environment. The bucket follows from the project: "fake-prod" gives "fake-prod.appspot.test".
EnvironmentConfiguration environmentFor(const FakeBackendService& service, const char* web,
                                        const char* project) {
    EnvironmentConfiguration environment;
    environment.projectId = QString::fromLatin1(project);
    environment.senderId = QStringLiteral("000000000000");
    environment.storageBucket = environment.projectId + QStringLiteral(".appspot.test");
    environment.webOrigin = QUrl(QString::fromLatin1(web));
    environment.apiOrigin = service.origin();
    environment.identityBase = service.origin();
    environment.secureTokenBase = service.origin();
    environment.functionsBase = QUrl(service.origin().toString() + QStringLiteral("/functions"));
    environment.editor = {QStringLiteral("1:000000000000:linux:editor"),
                          QString::fromLatin1(FakeBackendService::apiKey)};
    environment.companion = {QStringLiteral("1:000000000000:linux:companion"),
                             QString::fromLatin1(FakeBackendService::apiKey)};
    return environment;
}

// The configuration folder of every environment of the process (UserDefaults::standard() keeps
// the file it first opened).
const QTemporaryDir& configFolder() {
    static const QTemporaryDir folder;
    return folder;
}

}  // namespace

// The old variable is read in the initializers, before the body overwrites it. Its presence is
// kept apart from its value because qgetenv returns an empty array both for an unset and for an
// empty variable.
BackendTestEnvironment::BackendTestEnvironment()
    : m_previousConfigHome(qgetenv("XDG_CONFIG_HOME")),
      m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", configFolder().path().toUtf8());
    BackendConfiguration configuration;
    configuration.client = QStringLiteral("linux");
    configuration.companionBundleId = QStringLiteral("ziri.roredodaz.vivevod.companion");
    configuration.production = environmentFor(production, "https://web.prod.test", "fake-prod");
    configuration.development = environmentFor(development, "https://web.dev.test", "fake-dev");
    BackendConfiguration::setShared(configuration);
    KeychainBackend::setShared(keychain);
    // A default app configured by an earlier class still talks to that class's services.
    if (FirebaseBootstrap::isConfigured()) {
        QCoro::waitFor(FirebaseBootstrap::reconfigure());
    }
}

// The body runs before the members are destroyed, so reset() can still reach the fakes and the
// keychain.
BackendTestEnvironment::~BackendTestEnvironment() {
    reset();
    if (m_hadConfigHome) {
        qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

// Mints a custom token directly at the fake, without a request, then lets the app exchange it over
// HTTP.
bool BackendTestEnvironment::signIn(const FakeBackendService::Account& account) {
    FirebaseBootstrap::configure();
    AuthBackend* app = FirebaseBootstrap::defaultApp();
    if (app == nullptr) {
        return false;
    }
    // A custom token is known only to the service that minted it; the other fake would answer
    // INVALID_CUSTOM_TOKEN.
    FakeBackendService& service =
        firebase_environment::current() == FirebaseEnvironment::development ? development
                                                                            : production;
    // Stays empty while the exchange is pending, which the loop below tells apart from a finished
    // but failed one.
    std::optional<bool> succeeded;
    app->signInWithCustomToken(
        service.mintCustomToken(account),
        [&](std::expected<AuthUser, BackendError> result) { succeeded = result.has_value(); });
    QElapsedTimer clock;
    clock.start();
    // The fake answers from this same thread, so events must be processed here. After 10 seconds
    // without a result the sign-in counts as failed.
    while (!succeeded && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return succeeded.value_or(false);
}

void BackendTestEnvironment::reset() {
    UserDefaults::standard().setBool(QStringLiteral("VivevodDevModeEnabled"), false);
    UserDefaults::standard().setBool(QStringLiteral("VivevodLocalApiEnabled"), false);
    keychain->failNothing();
    for (const char* account : {"idToken", "refreshToken", "user"}) {
        (void)keychain->remove(KeychainItemKey{QStringLiteral("ziri.roredodaz.vivevod.firebase"),
                                               QString::fromLatin1(account), std::nullopt, false});
    }
    if (FirebaseBootstrap::defaultApp() != nullptr) {
        QCoro::waitFor(FirebaseBootstrap::reconfigure());
    }
    // Comes after the reconfiguration, so requests recorded up to that point are dropped as well.
    production.clearFaults();
    production.clearRequests();
    development.clearFaults();
    development.clearRequests();
}

}  // namespace vivevod::test
