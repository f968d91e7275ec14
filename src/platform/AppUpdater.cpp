#include "platform/AppUpdater.h"

#include "platform/BuildNumber.h"
#include "platform/HttpBodyCheck.h"
#include "platform/PlatformLogging.h"
#include "platform/UpdateConfiguration.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <memory>

namespace vivevod {

namespace {

// The largest feed and package this build reads.
constexpr qint64 maximumFeedBytes = 4 * 1024 * 1024;
constexpr qint64 maximumPackageBytes = 1024LL * 1024 * 1024;
// The most of a feed or package that Qt holds for us between two reads.
constexpr qint64 readBufferBytes = 1024 * 1024;
constexpr char sparkleNamespace[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";
// Set on a reply whose redirect was refused (AppUpdater::get).
constexpr char kRefusedRedirect[] = "vivevodRefusedRedirect";

// The feed as it arrives, never more than its cap: an answer that announces more, or brings
// more, is stopped as soon as it does.
struct FeedBody {
    QByteArray text;
    bool tooLarge = false;

    void take(QNetworkReply& reply) {
        if (tooLarge) {
            return;
        }
        const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > maximumFeedBytes) ||
            text.size() + reply.bytesAvailable() > maximumFeedBytes) {
            tooLarge = true;
            reply.abort();  // finishes the reply at once
            return;
        }
        text += reply.readAll();
    }
};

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
    static AppUpdater* updater = new AppUpdater(
        UserDefaults::standard(), QByteArray::fromBase64(QByteArray(updatePublicKey())),
        QUrl(QString::fromLatin1(updateFeedURL())));
    return *updater;
}

AppUpdater::AppUpdater(UserDefaults& defaults, QByteArray publicKey, QUrl feed, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_publicKey(std::move(publicKey)),
      m_buildFeed(std::move(feed)),
      m_network(new QNetworkAccessManager(this)),
      m_packageFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)),
      m_currentBuild(currentBuild()) {}

AppUpdater::~AppUpdater() = default;

QString AppUpdater::currentBuild() {
    return QString::fromLatin1(buildNumber());
}

QString AppUpdater::currentVersion() {
    QString shortVersion = QCoreApplication::applicationVersion();
    QString build = currentBuild();
    if (shortVersion.isEmpty()) {
        shortVersion = QStringLiteral("?");
    }
    if (build.isEmpty()) {
        build = QStringLiteral("?");
    }
    return shortVersion + QStringLiteral(" (") + build + QLatin1Char(')');
}

std::optional<QUrl> AppUpdater::feedURL() const {
    const auto usable = [](const QUrl& url) { return url.isValid() && !url.scheme().isEmpty(); };
    if (const auto preferred = m_defaults.stringForKey(QString::fromLatin1(feedURLKey))) {
        if (usable(QUrl(*preferred))) {
            return QUrl(*preferred);
        }
    }
    if (usable(m_buildFeed)) {
        return m_buildFeed;
    }
    return std::nullopt;
}

bool AppUpdater::canCheckForUpdates() const {
    const std::optional<QUrl> feed = feedURL();
    return hasSigningKey() && feed && acceptableURL(*feed) && !m_cycle;
}

void AppUpdater::checkForUpdatesInBackground() {
    if (canCheckForUpdates()) {
        check(false);
    }
}

void AppUpdater::checkForUpdates() {
    if (m_cycle) {
        if (m_driver) {
            m_driver->showUpdateInFocus();
        }
        return;
    }
    if (!canCheckForUpdates()) {
        // The writer asked: say why nothing can be checked.
        m_cycle = true;
        const quint64 generation = ++m_generation;
        if (!updatesAvailable()) {
            // A build made without an update feed or key: not a failure, nothing to retry.
            if (!m_driver) {
                endCycle();
                return;
            }
            m_driver->showUpdatesUnavailable([this, generation] {
                if (generation == m_generation) {
                    endCycle();
                }
            });
            return;
        }
        if (m_driver) {
            m_driver->showUserInitiatedUpdateCheck([] {});
        }
        qCWarning(lcPlatform,
                  "update check refused: the feed address is plain http off "
                  "this computer");
        fail(QStringLiteral("The update feed's address is not secure: it must use https."));
        return;
    }
    check(true);
}

void AppUpdater::check(bool userInitiated) {
    m_cycle = true;
    const quint64 generation = ++m_generation;
    QNetworkRequest request(*feedURL());
    request.setTransferTimeout(30000);
    http_body::askForUncompressedBody(request);
    QNetworkReply* reply = get(request);
    m_running = reply;
    if (userInitiated && m_driver) {
        QPointer<QNetworkReply> guard(reply);
        m_driver->showUserInitiatedUpdateCheck([this, guard, generation] {
            if (generation != m_generation || !m_cycle) {
                return;
            }
            if (guard) {
                guard->disconnect(this);
                guard->abort();
                guard->deleteLater();
            }
            endCycle();
        });
    }
    // The feed is read as it arrives and no further than its cap.
    reply->setReadBufferSize(readBufferBytes);
    auto feed = std::make_shared<FeedBody>();
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, feed] { feed->take(*reply); });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, feed] { feed->take(*reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, feed, userInitiated, generation] {
        reply->deleteLater();
        if (generation != m_generation) {
            return;
        }
        if (refusedRedirect(reply)) {
            if (userInitiated) {
                fail(
                    QStringLiteral("The update feed could not be reached: it sent the check to an "
                                   "address that is not secure."));
            } else {
                endCycle();
            }
            return;
        }
        feed->take(*reply);  // what is left, under the same cap
        if (feed->tooLarge) {
            qCWarning(lcPlatform, "update check refused: the feed is longer than %lld bytes",
                      maximumFeedBytes);
            if (userInitiated) {
                fail(QStringLiteral("The update feed could not be read: it is too large."));
            } else {
                endCycle();
            }
            return;
        }
        const QByteArray& text = feed->text;
        const std::optional<QString> incomplete =
            reply->error() == QNetworkReply::NoError ? http_body::incompleteBodyReason(*reply, text)
                                                     : std::nullopt;
        if (reply->error() != QNetworkReply::NoError || incomplete) {
            qCWarning(lcPlatform, "update check failed: network error %d%s", int(reply->error()),
                      incomplete ? qPrintable(QStringLiteral(", ") + *incomplete) : "");
            if (userInitiated) {
                fail(QStringLiteral("The update feed could not be reached."));
            } else {
                endCycle();
            }
            return;
        }
        const std::optional<Release> newest = newestRelease(text);
        if (newest && compareVersions(newest->version, m_currentBuild) > 0) {
            offer(*newest, userInitiated);
        } else if (userInitiated && m_driver) {
            m_driver->showUpdateNotFound([this, generation] {
                if (generation == m_generation) {
                    endCycle();
                }
            });
        } else {
            endCycle();
        }
    });
}

void AppUpdater::offer(const Release& release, bool userInitiated) {
    if (!m_driver) {
        endCycle();
        return;
    }
    const quint64 generation = m_generation;
    UpdateUserDriver::Item item{release.version, release.shortVersion, release.critical};
    // The answer is acted on from the event loop, after the interface has finished with it.
    QPointer<AppUpdater> self(this);
    m_driver->showUpdateFound(
        item, userInitiated, [self, release, generation](UpdateUserDriver::Choice choice) {
            QTimer::singleShot(0, self, [self, release, generation, choice] {
                if (!self || generation != self->m_generation || !self->m_cycle) {
                    return;
                }
                if (choice == UpdateUserDriver::Choice::install) {
                    self->download(release);
                } else {
                    self->endCycle();
                }
            });
        });
    if (!release.notes.isEmpty() && generation == m_generation && m_cycle) {
        m_driver->showUpdateReleaseNotes(release.notes.toUtf8());
    }
}

void AppUpdater::download(const Release& release) {
    const quint64 generation = m_generation;
    QNetworkRequest request(release.packageURL);
    request.setTransferTimeout(60000);
    QNetworkReply* reply = get(request);
    m_running = reply;
    auto received = std::make_shared<QByteArray>();
    QPointer<QNetworkReply> guard(reply);
    if (m_driver) {
        m_driver->showDownloadInitiated([this, guard, generation] {
            if (generation != m_generation || !m_cycle) {
                return;
            }
            if (guard) {
                guard->disconnect(this);
                guard->abort();
                guard->deleteLater();
            }
            endCycle();
        });
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, generation] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (generation == m_generation && m_driver && length.isValid()) {
            m_driver->showDownloadDidReceiveExpectedContentLength(length.toULongLong());
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, received, generation] {
        const QByteArray chunk = reply->readAll();
        received->append(chunk);
        if (received->size() > maximumPackageBytes) {
            reply->abort();
            return;
        }
        if (generation == m_generation && m_driver && !chunk.isEmpty()) {
            m_driver->showDownloadDidReceiveData(quint64(chunk.size()));
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, received, release, generation] {
        reply->deleteLater();
        if (generation != m_generation) {
            return;
        }
        if (refusedRedirect(reply)) {
            fail(
                QStringLiteral("The update could not be downloaded: its address sent the download "
                               "to one that is not secure."));
            return;
        }
        received->append(reply->readAll());
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->error() != QNetworkReply::NoError ||
            (length.isValid() && length.toLongLong() != received->size())) {
            fail(QStringLiteral("The update could not be downloaded."));
            return;
        }
        if (!verifySignature(*received, release.signature, m_publicKey)) {
            qCWarning(lcPlatform, "update package rejected: signature does not verify (%lld bytes)",
                      qint64(received->size()));
            fail(QStringLiteral("The update's signature does not verify."));
            return;
        }
        QDir().mkpath(m_packageFolder);
        const QString path = QDir(m_packageFolder).filePath(packageFileName(release));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*received) != received->size() ||
            !file.commit()) {
            fail(QStringLiteral("The update could not be saved."));
            return;
        }
        if (m_reveal) {
            m_reveal(path);
        }
        if (m_driver) {
            m_driver->showDownloadVerified(path, [this, generation] {
                if (generation == m_generation) {
                    endCycle();
                }
            });
        } else {
            endCycle();
        }
    });
}

void AppUpdater::fail(const QString& message) {
    if (!m_driver) {
        endCycle();
        return;
    }
    const quint64 generation = m_generation;
    m_driver->showUpdaterError(message, [this, generation] {
        if (generation == m_generation) {
            endCycle();
        }
    });
}

void AppUpdater::endCycle() {
    if (!m_cycle) {
        return;
    }
    m_cycle = false;
    ++m_generation;
    m_running = nullptr;
    if (m_driver) {
        m_driver->dismissUpdateInstallation();
    }
}

std::optional<AppUpdater::Release> AppUpdater::newestRelease(const QByteArray& appcast) {
    QXmlStreamReader xml(appcast);
    std::optional<Release> newest;
    const QString sparkle = QString::fromLatin1(sparkleNamespace);
    std::optional<Release> current;
    bool hasEnclosure = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("item")) {
            current = Release{};
            hasEnclosure = false;
        } else if (xml.isStartElement() && current) {
            if (xml.name() == QLatin1String("enclosure")) {
                const QXmlStreamAttributes attributes = xml.attributes();
                current->packageURL = QUrl(attributes.value(QLatin1String("url")).toString());
                current->version = attributes.value(sparkle, QLatin1String("version")).toString();
                current->shortVersion =
                    attributes.value(sparkle, QLatin1String("shortVersionString")).toString();
                current->signature = QByteArray::fromBase64(
                    attributes.value(sparkle, QLatin1String("edSignature")).toLatin1());
                current->length = attributes.value(QLatin1String("length")).toLongLong();
                hasEnclosure = true;
            } else if (xml.name() == QLatin1String("description") && xml.namespaceUri().isEmpty()) {
                current->notes =
                    xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (xml.name() == QLatin1String("criticalUpdate") &&
                       xml.namespaceUri() == sparkle) {
                current->critical = true;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item") && current) {
            Release release = *current;
            current.reset();
            if (!hasEnclosure || release.version.isEmpty() || !acceptableURL(release.packageURL) ||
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
    }
    if (xml.hasError()) {
        return std::nullopt;
    }
    return newest;
}

bool AppUpdater::acceptableURL(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    // Plain HTTP only from this computer (a local mirror); the signature is checked either way.
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

bool AppUpdater::acceptableRedirect(const QUrl& from, const QUrl& to) {
    return acceptableURL(to) &&
           !(from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"));
}

QNetworkReply* AppUpdater::get(QNetworkRequest request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    // The address of the hop before (the reply's own address is already the new one).
    auto current = std::make_shared<QUrl>(request.url());
    connect(reply, &QNetworkReply::redirected, reply, [reply, current](const QUrl& target) {
        const QUrl to = current->resolved(target);
        if (acceptableRedirect(*current, to)) {
            *current = to;
            emit reply->redirectAllowed();
            return;
        }
        qCWarning(lcPlatform, "update request not redirected: the new address is not secure");
        reply->setProperty(kRefusedRedirect, true);
        reply->abort();
    });
    return reply;
}

bool AppUpdater::refusedRedirect(const QNetworkReply* reply) {
    return reply->property(kRefusedRedirect).toBool();
}

QString AppUpdater::packageFileName(const Release& release) {
    const QString name = QFileInfo(release.packageURL.path()).fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        QString version = release.version;
        version.replace(QRegularExpression(QStringLiteral("[^0-9A-Za-z._-]")), QStringLiteral("_"));
        return QStringLiteral("vivevod-update-") + version;
    }
    return name;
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

}  // namespace vivevod
