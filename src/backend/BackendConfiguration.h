#pragma once

#include "FirebaseEnvironment.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

namespace vivevod {

// One application registration with the hosted services: it names the application, it does not
// authorise anything (every authorised call carries the signed-in user's ID token).
struct AppRegistration {
    QString appId;
    QString apiKey;
    friend bool operator==(const AppRegistration&, const AppRegistration&) = default;
};

// The deployment data of one backend environment.
struct EnvironmentConfiguration {
    QString projectId;
    QString senderId;
    QString storageBucket;
    // The maker's web site: the sign-in pages, the origin allowed to post the sign-in callback,
    // and the only origin whose addresses the application opens on the service's word.
    QUrl webOrigin;
    // The HTTPS API.
    QUrl apiOrigin;
    // The hosted authentication service's token endpoints and the callable functions.
    QUrl identityBase;
    QUrl secureTokenBase;
    QUrl functionsBase;
    AppRegistration editor;
    AppRegistration companion;
    friend bool operator==(const EnvironmentConfiguration&,
                           const EnvironmentConfiguration&) = default;
};

// The product-analytics service: its project key (it names the project, it authorises nothing)
// and its base address.
struct AnalyticsConfiguration {
    QString projectKey;
    QUrl host;
    friend bool operator==(const AnalyticsConfiguration&, const AnalyticsConfiguration&) = default;
};

// The backend configuration the application is built with: the file named by the CMake cache
// entry VIVEVOD_BACKEND_CONFIG (resources/backend/environments.json by default), compiled in as a
// resource. No identifier of the services lives in the code.
//
// Every address must be https, or (in a development build only, DeveloperBuild.h) http on a
// loopback host (a local development server or a test's fake service); a file that breaks this,
// or lacks a value, is refused.
struct BackendConfiguration {
    // The client's name towards the API ("X-Vivevod-Client") and the sign-in page ("client").
    QString client;
    // The bundle identifier under which the companion registration is used.
    QString companionBundleId;
    EnvironmentConfiguration production;
    EnvironmentConfiguration development;
    // The optional "analytics" object ({"projectKey", "host"}); without it telemetry stays off.
    std::optional<AnalyticsConfiguration> analytics;

    const EnvironmentConfiguration& environment(FirebaseEnvironment which) const {
        return which == FirebaseEnvironment::development ? development : production;
    }

    static std::expected<BackendConfiguration, QString> fromJson(const QByteArray& bytes);

    // The built-in configuration, unless setShared() replaced it. A built-in file that cannot be
    // read stops the process: it is part of the build. Main thread.
    static const BackendConfiguration& shared();
    // Replaces the configuration in force (tests point it at their fake service). Main thread.
    static void setShared(BackendConfiguration configuration);

    // True for an https address and, in a development build, for an http address whose host is a
    // loopback address or "localhost".
    static bool isAllowedAddress(const QUrl& url);

    friend bool operator==(const BackendConfiguration&, const BackendConfiguration&) = default;
};

}  // namespace vivevod
