#include "AppUpdater.h"

#include "PlatformLogging.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <memory>

#ifndef VIVEVOD_UPDATE_PUBLIC_KEY
#define VIVEVOD_UPDATE_PUBLIC_KEY ""
#endif
#ifndef VIVEVOD_BUILD_NUMBER
#define VIVEVOD_BUILD_NUMBER ""
#endif

namespace vivevod {

namespace {

// The largest feed and package this build reads.
constexpr qint64 maximumFeedBytes = 4 * 1024 * 1024;
constexpr qint64 maximumPackageBytes = 1024LL * 1024 * 1024;
constexpr char sparkleNamespace[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";

}  // namespace

UpdaterQuitCoordinator& UpdaterQuitCoordinator::shared() {
    static UpdaterQuitCoordinator coordinator;
    return coordinator;
}

void UpdaterQuitCoordinator::terminationWasCancelled() {
    if (!isUpdaterInitiatedTermination) {
        return;
    }
    isUpdaterInitiatedTermination = false;
    if (onTerminationCancelled) {
        onTerminationCancelled();
    }
}

AppUpdater& AppUpdater::shared() {
    static AppUpdater* updater =
        new AppUpdater(UserDefaults::standard(),
                       QByteArray::fromBase64(QByteArrayLiteral(VIVEVOD_UPDATE_PUBLIC_KEY)));
    return *updater;
}

AppUpdater::AppUpdater(UserDefaults& defaults, QByteArray publicKey, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_publicKey(std::move(publicKey)),
      m_network(new QNetworkAccessManager(this)) {}

AppUpdater::~AppUpdater() = default;

QString AppUpdater::currentVersion() {
    QString shortVersion = QCoreApplication::applicationVersion();
    QString build = QStringLiteral(VIVEVOD_BUILD_NUMBER);
    if (shortVersion.isEmpty()) {
        shortVersion = QStringLiteral("?");
    }
    if (build.isEmpty()) {
        build = QStringLiteral("?");
    }
    return shortVersion + QStringLiteral(" (") + build + QLatin1Char(')');
}

bool AppUpdater::canCheckForUpdates() const {
    const auto feed = m_defaults.stringForKey(QString::fromLatin1(feedURLKey));
    return feed && QUrl(*feed).isValid() && !QUrl(*feed).scheme().isEmpty() && m_running.isNull();
}

void AppUpdater::checkForUpdatesInBackground() {
    check(false);
}

void AppUpdater::checkForUpdates() {
    check(true);
}

void AppUpdater::check(bool userInitiated) {
    if (!canCheckForUpdates()) {
        if (userInitiated) {
            emit checkFailed(QStringLiteral("No update feed is configured."));
        }
        return;
    }
    const QUrl feed(*m_defaults.stringForKey(QString::fromLatin1(feedURLKey)));
    QNetworkRequest request(feed);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->get(request);
    m_running = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumFeedBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            qCWarning(lcPlatform, "update check failed: network error %d", int(reply->error()));
            if (userInitiated) {
                emit checkFailed(QStringLiteral("The update feed could not be reached."));
            }
            return;
        }
        const std::optional<Release> newest = newestRelease(reply->readAll());
        if (newest && compareVersions(newest->version, QStringLiteral(VIVEVOD_BUILD_NUMBER)) > 0) {
            emit updateAvailable(*newest);
        } else if (userInitiated) {
            emit noUpdateAvailable();
        }
    });
}

std::optional<AppUpdater::Release> AppUpdater::newestRelease(const QByteArray& appcast) {
    QXmlStreamReader xml(appcast);
    std::optional<Release> newest;
    const QString sparkle = QString::fromLatin1(sparkleNamespace);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("enclosure")) {
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        Release release;
        release.packageURL = QUrl(attributes.value(QLatin1String("url")).toString());
        release.version = attributes.value(sparkle, QLatin1String("version")).toString();
        release.shortVersion =
            attributes.value(sparkle, QLatin1String("shortVersionString")).toString();
        release.signature = QByteArray::fromBase64(
            attributes.value(sparkle, QLatin1String("edSignature")).toLatin1());
        release.length = attributes.value(QLatin1String("length")).toLongLong();
        if (release.version.isEmpty() || !release.packageURL.isValid() ||
            release.packageURL.scheme() != QLatin1String("https") ||
            release.signature.size() != 64) {
            continue;  // a release that cannot be verified is never offered
        }
        if (release.shortVersion.isEmpty()) {
            release.shortVersion = release.version;
        }
        if (!newest || compareVersions(release.version, newest->version) > 0) {
            newest = release;
        }
    }
    if (xml.hasError()) {
        return std::nullopt;
    }
    return newest;
}

int AppUpdater::compareVersions(const QString& a, const QString& b) {
    return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b));
}

bool AppUpdater::verifySignature(const QByteArray& data, const QByteArray& signature,
                                 const QByteArray& publicKey) {
    if (publicKey.size() != 32 || signature.size() != 64) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    size_t(publicKey.size())),
        EVP_PKEY_free);
    if (!key) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(
               context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
               size_t(data.size())) == 1;
}

void AppUpdater::downloadAndVerify(const Release& release, const QString& destinationPath) {
    QNetworkRequest request(release.packageURL);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumPackageBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, release, destinationPath] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            emit verificationFailed(QStringLiteral("The update could not be downloaded."));
            return;
        }
        const QByteArray data = reply->readAll();
        if (!verifySignature(data, release.signature, m_publicKey)) {
            qCWarning(lcPlatform, "update package rejected: signature does not verify (%lld bytes)",
                      qint64(data.size()));
            emit verificationFailed(QStringLiteral("The update's signature does not verify."));
            return;
        }
        QSaveFile file(destinationPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            emit verificationFailed(QStringLiteral("The update could not be saved."));
            return;
        }
        emit verified(destinationPath);
    });
}

}  // namespace vivevod
