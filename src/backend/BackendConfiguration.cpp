/*
 * Parses the deployment JSON into a checked BackendConfiguration and keeps the one in force in a
 * single process-wide slot. fromJson() walks the document through a Reader, which notes the first
 * bad value and lets reading go on; the noted fault becomes the result near the end. shared()
 * fills the slot from the compiled-in resource on first use, while setShared() writes the same
 * slot, so calling it first means the resource is not read at all. Neither takes a lock.
 */
#include "BackendConfiguration.h"

#include "BackendLogging.h"
#include "json/JsonDocument.h"
#include "platform/DeveloperBuild.h"

#include <QFile>
#include <QHostAddress>

#include <optional>

namespace vivevod {
namespace {

// Empty until shared() or setShared() fills it. As a function-local static it is built on the
// first call, so it doesn't depend on the initialisation order of other globals.
std::optional<BackendConfiguration>& sharedSlot() {
    static std::optional<BackendConfiguration> configuration;
    return configuration;
}

// Reads values without stopping at a fault: a bad value comes back empty or unusable and `error`
// is set. Results may therefore be used only once `error` has been found empty.
struct Reader {
    QString error;

    QString text(json::Ref object, std::string_view key, const QString& where) {
        const json::Ref value = object.find(key);
        // An empty string is refused like an absent key, so an accepted configuration has no blank
        // required text.
        if (!value.isValid() || !value.isString() || value.utf8().empty()) {
            fail(where + QLatin1Char('.') + QString::fromUtf8(key.data(), qsizetype(key.size())) +
                 QStringLiteral(" is missing or not text"));
            return {};
        }
        return value.toQString();
    }

    QUrl address(json::Ref object, std::string_view key, const QString& where) {
        const QString value = text(object, key, where);
        // text() has already recorded the fault, so adding a second message here would be
        // pointless.
        if (value.isEmpty()) {
            return {};
        }
        const QUrl url(value, QUrl::StrictMode);
        // The host needs its own test: "https:/path" parses as a valid URL with an allowed scheme,
        // yet names no server.
        if (!url.isValid() || url.host().isEmpty() ||
            !BackendConfiguration::isAllowedAddress(url)) {
            fail(where + QLatin1Char('.') + QString::fromUtf8(key.data(), qsizetype(key.size())) +
                 QStringLiteral(" is not an https address"));
        }
        // A refused address is returned too; the recorded error makes fromJson() discard the whole
        // result.
        return url;
    }

    AppRegistration registration(json::Ref object, const QString& where) {
        if (!object.isValid() || !object.isObject()) {
            fail(where + QStringLiteral(" is missing"));
            return {};
        }
        // Braced initialisers run left to right, so when both values are missing the message names
        // appId.
        return {text(object, "appId", where), text(object, "apiKey", where)};
    }

    EnvironmentConfiguration environment(json::Ref object, const QString& where) {
        EnvironmentConfiguration result;
        if (!object.isValid() || !object.isObject()) {
            fail(where + QStringLiteral(" is missing"));
            return result;
        }
        result.projectId = text(object, "projectId", where);
        result.senderId = text(object, "senderId", where);
        result.storageBucket = text(object, "storageBucket", where);
        result.webOrigin = address(object, "webOrigin", where);
        result.apiOrigin = address(object, "apiOrigin", where);
        result.identityBase = address(object, "identityBase", where);
        result.secureTokenBase = address(object, "secureTokenBase", where);
        result.functionsBase = address(object, "functionsBase", where);
        const json::Ref registrations = object.find("registrations");
        if (!registrations.isValid() || !registrations.isObject()) {
            fail(where + QStringLiteral(".registrations is missing"));
            return result;
        }
        result.editor =
            registration(registrations.find("editor"), where + QStringLiteral(".editor"));
        result.companion =
            registration(registrations.find("companion"), where + QStringLiteral(".companion"));
        return result;
    }

    // Keeps the first message only, so the report names the earliest fault in reading order.
    void fail(const QString& message) {
        if (error.isEmpty()) {
            error = message;
        }
    }
};

}  // namespace

std::expected<BackendConfiguration, QString> BackendConfiguration::fromJson(
    const QByteArray& bytes) {
    auto document = json::Document::parse(bytes);
    if (!document) {
        return std::unexpected(document.error().message());
    }
    const json::Ref root = document->root();
    if (!root.isObject()) {
        return std::unexpected(QStringLiteral("the configuration is not a JSON object"));
    }
    Reader reader;
    BackendConfiguration result;
    result.client = reader.text(root, "client", QStringLiteral("configuration"));
    result.companionBundleId =
        reader.text(root, "companionBundleId", QStringLiteral("configuration"));
    const json::Ref environments = root.find("environments");
    if (!environments.isValid() || !environments.isObject()) {
        // Returns at once, so this message takes precedence over a fault already noted for the
        // client or the bundle identifier.
        return std::unexpected(QStringLiteral("configuration.environments is missing"));
    }
    result.production = reader.environment(environments.find("production"),
                                           QStringLiteral("environments.production"));
    result.development = reader.environment(environments.find("development"),
                                            QStringLiteral("environments.development"));
    // Absence is accepted and leaves `analytics` empty, but once the object is present both of its
    // values are required.
    if (const json::Ref analytics = root.find("analytics"); analytics.isValid()) {
        if (!analytics.isObject()) {
            return std::unexpected(QStringLiteral("configuration.analytics is not an object"));
        }
        AnalyticsConfiguration entry;
        entry.projectKey = reader.text(analytics, "projectKey", QStringLiteral("analytics"));
        entry.host = reader.address(analytics, "host", QStringLiteral("analytics"));
        result.analytics = entry;
    }
    // Must come before the comparison below: two missing project identifiers are both empty, and
    // would otherwise be reported as identical instead of missing.
    if (!reader.error.isEmpty()) {
        return std::unexpected(reader.error);
    }
    if (result.production.projectId == result.development.projectId) {
        return std::unexpected(
            QStringLiteral("the two environments must have different project identifiers"));
    }
    return result;
}

const BackendConfiguration& BackendConfiguration::shared() {
    auto& slot = sharedSlot();
    if (!slot) {
        QFile file(QStringLiteral(":/vivevod/backend/environments.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            qFatal("backend configuration: the built-in environments.json is missing");
        }
        auto parsed = fromJson(file.readAll());
        if (!parsed) {
            // qFatal() ends the process, so the dereference below is reached only with a parsed
            // value.
            qFatal("backend configuration: the built-in environments.json is invalid: %s",
                   qPrintable(parsed.error()));
        }
        slot = std::move(*parsed);
    }
    return *slot;
}

void BackendConfiguration::setShared(BackendConfiguration configuration) {
    // When the slot is already filled this assigns in place: references handed out earlier by
    // shared() stay valid but now show the new values.
    sharedSlot() = std::move(configuration);
    qCInfo(lcBackendSettings, "backend configuration replaced");
}

bool BackendConfiguration::isAllowedAddress(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http") || !isDeveloperBuild()) {
        return false;
    }
    const QString host = url.host();
    if (host == QLatin1String("localhost")) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace vivevod
