/*
 * Looks in a feed for a newer release, offers it, downloads its package within fixed limits, and
 * gives the file its final name only once its Ed25519 signature verifies. One cycle runs at a
 * time: check() leads to offer(), download() and finishDownload(), and endCycle() closes it from
 * whichever step it stops at. m_cycle marks a running cycle and m_generation numbers it, so that a
 * callback left over from an ended cycle does nothing. Aborting a reply runs its finished handler
 * before abort() returns, so the reason for an abort is recorded first.
 */
#include "platform/AppUpdater.h"

#include "platform/BuildNumber.h"
#include "platform/HttpBodyCheck.h"
#include "platform/PlatformLogging.h"
#include "platform/UpdateConfiguration.h"
#include "platform/UpdatePackageFile.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vivevod {

namespace {

// The largest feed and package this build reads.
constexpr qint64 maximumFeedBytes = 4 * 1024 * 1024;
// 1,073,741,824 bytes. It serves twice: a feed that announces more is refused before any request,
// and a release without an announced length gets this as its limit.
constexpr qint64 maximumPackageBytes = 1024LL * 1024 * 1024;
// The most of a feed or package that Qt holds for us between two reads.
constexpr qint64 readBufferBytes = 1024 * 1024;
// An XML namespace is an identifier compared as text and is never fetched. It must match the
// feed's declaration character for character, or newestRelease() finds no versions or signatures.
constexpr char sparkleNamespace[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";
// Set on a reply whose redirect was refused (AppUpdater::get).
constexpr char kRefusedRedirect[] = "vivevodRefusedRedirect";

// The feed as it arrives, never more than its cap: an answer that announces more, or brings
// more, is stopped as soon as it does.
struct FeedBody {
    // One FeedBody is shared by the reply's handlers and the deadline timer. The two flags keep
    // the reason for an abort, which the reply itself would report only as a cancelled request.
    QByteArray text;
    bool tooLarge = false;
    bool pastDeadline = false;

    // Runs on new headers, on new data and once more at the end, so it must bear repeated calls:
    // it adds only what has not been read yet, and nothing after the cap was passed.
    void take(QNetworkReply& reply) {
        if (tooLarge) {
            return;
        }
        // The header is absent when the server announces no length; then only the running total
        // bounds the feed. With 4,000,000 bytes held and 200,000 waiting, the sum 4,200,000 passes
        // the cap of 4,194,304, and the waiting bytes are not added.
        const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > maximumFeedBytes) ||
            text.size() + reply.bytesAvailable() > maximumFeedBytes) {
            // Set before abort(), because the finished handler runs inside that call, calls take()
            // again and then reads this flag.
            tooLarge = true;
            reply.abort();  // finishes the reply at once
            return;
        }
        text += reply.readAll();
    }
};

// Ed25519 over `size` bytes at `data`, in one piece as Ed25519 requires.
bool verifyBytes(const unsigned char* data, size_t size, const QByteArray& signature,
                 const QByteArray& publicKey) {
    // A raw Ed25519 public key has exactly 32 bytes and a signature 64. An empty or badly decoded
    // value therefore ends here as a failed verification, before OpenSSL reads either buffer.
    if (publicKey.size() != 32 || signature.size() != 64) {
        return false;
    }
    // The owning pointers free the key and the context on every way out, including the early
    // returns.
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
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
    // separate digest for this key type.
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Stands in for the data of an empty message, so that OpenSSL gets a valid address along with
    // the length 0.
    static const unsigned char nothing = 0;
    // Only 1 means verified. A mismatch gives 0 and other failures may give other values, so the
    // result must not be tested merely for being non-zero.
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), size == 0 ? &nothing : data, size) == 1;
}

}  // namespace

// A package on its way in: it streams into its file as it arrives.
struct AppUpdater::PackageDownload {
    // Held by value, so the file shares the life of this struct: endCycle() or the end of
    // finishDownload() lets go of both together.
    UpdatePackageFile file;
    qint64 limit = 0;        // the most bytes taken: the feed's announced length, or the cap
    bool announced = false;  // the limit is the feed's length
    qint64 received = 0;
    // These three flags say why the download was aborted. finishDownload() reads them before the
    // reply's network error, which would otherwise hide the real reason behind a general message.
    bool overLimit = false;
    bool unwritable = false;
    bool pastDeadline = false;
};

UpdaterQuitCoordinator& UpdaterQuitCoordinator::shared() {
    static UpdaterQuitCoordinator coordinator;
    return coordinator;
}

// Does nothing unless the updater asked for the quit. The flag is cleared before the callback
// runs, so a second call, even one from within the callback, has no effect.
void UpdaterQuitCoordinator::terminationWasCancelled() {
    if (!isUpdaterInitiatedTermination) {
        return;
    }
    isUpdaterInitiatedTermination = false;
    if (onTerminationCancelled) {
        onTerminationCancelled();
    }
}

// The instance is created on first use and never deleted, so neither it nor its network manager is
// torn down during static destruction. The public key is stored as Base64 and decoded once here.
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

// Joins the two as "2.1 (340)". A missing part shows as a question mark, so with neither known the
// result is "? (?)".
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

// The preference wins over the build's feed, but only if it parses and has a scheme;
// "updates/feed.xml" is a valid relative address, yet falls through to the build's feed. The
// preference is read on each call, so a change counts from the next check. Whether the address is
// secure is judged by canCheckForUpdates(), not here.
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

// While a cycle runs, asking again only brings its interface forward; no second request starts. If
// nothing can be checked, a cycle is still opened, so that the message has something to close when
// it is dismissed.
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
            // The cancel action is empty because no request is running; the error follows straight
            // away.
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

// Expects canCheckForUpdates() to have just returned true, as both callers make sure: the feed
// address is dereferenced without a test. A check that was not asked for by the user ends quietly
// on failure.
void AppUpdater::check(bool userInitiated) {
    m_cycle = true;
    // Each callback keeps this number and compares it later. If the cycle starts as 5, endCycle()
    // makes the count 6, and a late callback holding 5 returns without touching the new state.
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
                // Disconnecting comes first, or abort() would run the finished handler and treat
                // the cancel as a network failure. As that handler can no longer delete the reply,
                // deleteLater() is called here.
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
    // The reply is the context of these handlers, so they go when it is deleted, and the shared
    // feed is released with the last of them.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, feed] { feed->take(*reply); });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, feed] { feed->take(*reply); });
    // The transfer timeout ends a feed that stops; this ends one that never stops trickling.
    QTimer::singleShot(m_checkDeadline, reply, [reply, feed] {
        if (!reply->isFinished()) {
            feed->pastDeadline = true;
            reply->abort();  // finishes the reply at once
        }
    });
    // The specific reasons are tested before the general network error, since a refused redirect,
    // an oversized feed and a missed deadline all abort the reply and so set an error too.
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
        if (feed->pastDeadline) {
            qCWarning(
                lcPlatform, "update check failed: the feed had not all come within %lld s",
                qint64(std::chrono::duration_cast<std::chrono::seconds>(m_checkDeadline).count()));
            if (userInitiated) {
                fail(
                    QStringLiteral("The update feed could not be reached: it did not answer in "
                                   "time."));
            } else {
                endCycle();
            }
            return;
        }
        const QByteArray& text = feed->text;
        // A reply can finish without an error and still have brought an incomplete body, so the
        // body is checked before it is parsed.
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
        // Strictly newer: a feed whose newest release is the running build offers nothing.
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

// The cycle stays open until the interface answers; any choice but install ends it. The release is
// copied into the callback because the caller's object is gone by the time the answer comes.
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
                // Tested again because the updater may be gone, or the cycle over, between the
                // answer and this turn of the event loop.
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
    // The cycle is tested again because an interface that runs its own event loop inside
    // showUpdateFound() may already have had its answer carried out.
    if (!release.notes.isEmpty() && generation == m_generation && m_cycle) {
        m_driver->showUpdateReleaseNotes(release.notes.toUtf8());
    }
}

// Sets the byte limit and opens the file before the request starts, so a folder that cannot be
// written to costs no traffic. The reply's handlers then fill the file through takePackageBytes().
void AppUpdater::download(const Release& release) {
    const quint64 generation = m_generation;
    // The feed's length bounds the package, and the cap bounds both.
    if (release.length > maximumPackageBytes) {
        qCWarning(lcPlatform, "update package refused: its feed announces %lld bytes",
                  release.length);
        fail(QStringLiteral("The update could not be downloaded: it is too large."));
        return;
    }
    auto download = std::make_unique<PackageDownload>();
    download->announced = release.length > 0;
    // A feed length of 52,000,000 makes exactly that the limit. A length that is missing,
    // unreadable or not positive counts as unannounced and leaves the general cap.
    download->limit = download->announced ? release.length : maximumPackageBytes;
    if (!QDir().mkpath(m_packageFolder) || !download->file.create(m_packageFolder)) {
        qCWarning(lcPlatform, "update package not downloaded: the package folder takes no file");
        fail(QStringLiteral("The update could not be saved."));
        return;
    }
    // In place before the request is made, because the handlers below take a missing m_download to
    // mean that there is nothing to do.
    m_download = std::move(download);
    QNetworkRequest request(release.packageURL);
    request.setTransferTimeout(60000);
    http_body::askForUncompressedBody(request);
    QNetworkReply* reply = get(request);
    reply->setReadBufferSize(readBufferBytes);
    m_running = reply;
    QPointer<QNetworkReply> guard(reply);
    if (m_driver) {
        m_driver->showDownloadInitiated([this, guard, generation] {
            if (generation != m_generation || !m_cycle) {
                return;
            }
            // As in check(), the finished handler is cut off before the abort. endCycle() then
            // drops m_download and with it the partial file.
            if (guard) {
                guard->disconnect(this);
                guard->abort();
                guard->deleteLater();
            }
            endCycle();
        });
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, generation] {
        if (generation != m_generation || !m_download) {
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A server that announces more than the limit is stopped before its body is read. An equal
        // or smaller figure passes, and the bytes are still counted as they arrive.
        if (length.isValid() && length.toLongLong() > m_download->limit) {
            m_download->overLimit = true;
            reply->abort();  // finishes the reply at once
            return;
        }
        if (m_driver && length.isValid()) {
            m_driver->showDownloadDidReceiveExpectedContentLength(length.toULongLong());
        }
    });
    connect(reply, &QNetworkReply::readyRead, this,
            [this, reply, generation] { takePackageBytes(reply, generation); });
    // The transfer timeout ends a package that stops; this ends one that never stops trickling.
    QTimer::singleShot(m_packageDeadline, reply, [this, reply, generation] {
        if (generation == m_generation && m_download && !reply->isFinished()) {
            m_download->pastDeadline = true;
            reply->abort();  // finishes the reply, and the download, at once
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, release, generation] {
        reply->deleteLater();
        if (generation != m_generation) {
            return;
        }
        // Bytes may still be waiting when the reply finishes. They must be written before
        // finishDownload() compares the count and verifies the file.
        takePackageBytes(reply, generation);  // what is left
        finishDownload(reply, release, generation);
    });
}

// Moves waiting bytes to the file in pieces of at most 1 MiB. The loop tests the generation and
// m_download on every turn, because the progress call at its end may let the user cancel, which
// drops the download.
void AppUpdater::takePackageBytes(QNetworkReply* reply, quint64 generation) {
    while (generation == m_generation && m_download && !m_download->overLimit &&
           !m_download->unwritable && reply->bytesAvailable() > 0) {
        PackageDownload& download = *m_download;
        // With a limit of 1,000 and 900 received, 150 waiting bytes exceed the 100 still allowed,
        // and none of them is written.
        if (reply->bytesAvailable() > download.limit - download.received) {
            download.overLimit = true;
            // The finished handler may run inside this call and destroy the download, leaving the
            // reference above dangling. Hence the flag is set before and nothing but the return
            // comes after; the same goes for the failed write below.
            reply->abort();  // finishes the reply, and the download, at once
            return;
        }
        const QByteArray piece = reply->read(readBufferBytes);
        if (download.file.file().write(piece) != piece.size()) {
            download.unwritable = true;
            reply->abort();
            return;
        }
        download.received += piece.size();
        if (m_driver && !piece.isEmpty()) {
            m_driver->showDownloadDidReceiveData(quint64(piece.size()));
        }
    }
}

// Takes the download out of m_download, so every early return lets go of it. The tests run from
// the most specific reason to the general network error, then come flush, signature, sync and
// naming, in that order.
void AppUpdater::finishDownload(QNetworkReply* reply, const Release& release, quint64 generation) {
    // The partial file goes with this, unless it is given its name.
    const std::unique_ptr<PackageDownload> download = std::move(m_download);
    if (refusedRedirect(reply)) {
        fail(
            QStringLiteral("The update could not be downloaded: its address sent the download "
                           "to one that is not secure."));
        return;
    }
    if (!download) {
        fail(QStringLiteral("The update could not be downloaded."));
        return;
    }
    if (download->overLimit) {
        qCWarning(lcPlatform, "update package refused: more than its %lld bytes came",
                  download->limit);
        fail(download->announced
                 ? QStringLiteral("The update could not be downloaded: it is longer than "
                                  "announced.")
                 : QStringLiteral("The update could not be downloaded: it is too large."));
        return;
    }
    if (download->unwritable) {
        qCWarning(lcPlatform, "update package not downloaded: its file takes no more bytes");
        fail(QStringLiteral("The update could not be saved."));
        return;
    }
    if (download->pastDeadline) {
        qCWarning(
            lcPlatform,
            "update package not downloaded: it had not all come within %lld s (%lld bytes)",
            qint64(std::chrono::duration_cast<std::chrono::seconds>(m_packageDeadline).count()),
            download->received);
        fail(QStringLiteral("The update could not be downloaded: it did not all come in time."));
        return;
    }
    // Compares by count, as the bytes are already in the file and not in memory. This catches a
    // body that ended early although the reply reports no error.
    const std::optional<QString> cut = reply->error() == QNetworkReply::NoError
                                           ? http_body::shortBodyReason(*reply, download->received)
                                           : std::nullopt;
    if (reply->error() != QNetworkReply::NoError || cut) {
        qCWarning(lcPlatform, "update package not downloaded: network error %d%s",
                  int(reply->error()), cut ? qPrintable(QStringLiteral(", ") + *cut) : "");
        fail(QStringLiteral("The update could not be downloaded."));
        return;
    }
    QFile& file = download->file.file();
    if (!file.flush()) {
        qCWarning(lcPlatform, "update package not downloaded: its file takes no more bytes");
        fail(QStringLiteral("The update could not be saved."));
        return;
    }
    // Must stay ahead of place(): a package that fails here never appears under its final name.
    if (!verifySignature(file, release.signature, m_publicKey)) {
        qCWarning(lcPlatform, "update package rejected: signature does not verify (%lld bytes)",
                  download->received);
        fail(QStringLiteral("The update's signature does not verify."));
        return;
    }
    std::optional<QString> path;
    // The contents are forced to disk before the name is given, so a power cut cannot leave a
    // finished name on a file whose data was never written.
    if (::fsync(file.handle()) == 0) {
        path = download->file.place(
            m_packageFolder, [&release](int number) { return packageFileName(release, number); });
    }
    if (!path) {
        // Copied at once, before the logging calls can change errno.
        const int error = errno;
        qCWarning(lcPlatform, "update package not saved: %s", qPrintable(qt_error_string(error)));
        fail(QStringLiteral("The update could not be saved."));
        return;
    }
    if (m_reveal) {
        m_reveal(*path);
    }
    // With an interface the cycle stays open until it calls back, so a new check in the meantime
    // only brings it forward. Without one the cycle ends here.
    if (m_driver) {
        m_driver->showDownloadVerified(*path, [this, generation] {
            if (generation == m_generation) {
                endCycle();
            }
        });
    } else {
        endCycle();
    }
}

// Does not end the cycle itself when there is an interface: that happens once the message is
// acknowledged. Callers must return right after it.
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

// Safe to call twice, as the second call finds no cycle. All state is cleared before the interface
// is told, so that it meets an updater ready for a new check. It only forgets the running reply;
// whoever cancels must abort it first.
void AppUpdater::endCycle() {
    if (!m_cycle) {
        return;
    }
    m_cycle = false;
    ++m_generation;
    m_running = nullptr;
    m_download.reset();
    if (m_driver) {
        m_driver->dismissUpdateInstallation();
    }
}

// Reads the feed in one pass, filling one release per item and keeping the highest version. Items
// lacking an enclosure, a version, an acceptable address or a 64-byte signature are passed over.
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
                // A missing or unreadable length becomes 0, which download() treats as
                // unannounced.
                current->length = attributes.value(QLatin1String("length")).toLongLong();
                hasEnclosure = true;
            } else if (xml.name() == QLatin1String("description") && xml.namespaceUri().isEmpty()) {
                // Reads through to the closing tag and takes the text of nested elements along, so
                // markup within the notes is not mistaken for parts of the feed.
                current->notes =
                    xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (xml.name() == QLatin1String("criticalUpdate") &&
                       xml.namespaceUri() == sparkle) {
                current->critical = true;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item") && current) {
            Release release = *current;
            // Cleared before the checks, so that the continue below cannot leave a rejected
            // release open for elements that follow the item.
            current.reset();
            if (!hasEnclosure || release.version.isEmpty() || !acceptableURL(release.packageURL) ||
                release.signature.size() != 64) {
                continue;  // a release that cannot be verified is never offered
            }
            if (release.shortVersion.isEmpty()) {
                release.shortVersion = release.version;
            }
            // On equal versions the earlier item stays: of 101, 99 and 101, the first 101 is kept.
            if (!newest || compareVersions(release.version, newest->version) > 0) {
                newest = release;
            }
        }
    }
    // A feed that breaks off or is malformed yields nothing, even if complete items came before
    // the error.
    if (xml.hasError()) {
        return std::nullopt;
    }
    return newest;
}

// Applies to the feed, to packages and to redirect targets alike. For plain http the host must be
// written as a numeric loopback address, since no name is looked up.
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

// Judges one hop. From https only https will do, even if the target is on this computer; from a
// local http address both https and local http are allowed.
bool AppUpdater::acceptableRedirect(const QUrl& from, const QUrl& to) {
    return acceptableURL(to) &&
           !(from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"));
}

// Every request goes through here, so that Qt stops at each redirect and waits for
// redirectAllowed() before it follows.
QNetworkReply* AppUpdater::get(QNetworkRequest request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    // The address of the hop before (the reply's own address is already the new one).
    auto current = std::make_shared<QUrl>(request.url());
    connect(reply, &QNetworkReply::redirected, reply, [reply, current](const QUrl& target) {
        // A redirect may give a relative address, so it is resolved against the hop before. From
        // the path /a/feed.xml, a target of new.xml becomes /a/new.xml on the same host.
        const QUrl to = current->resolved(target);
        if (acceptableRedirect(*current, to)) {
            *current = to;
            emit reply->redirectAllowed();
            return;
        }
        qCWarning(lcPlatform, "update request not redirected: the new address is not secure");
        // Set before abort(), whose finished handler asks refusedRedirect(). On other replies the
        // property does not exist and reads as false.
        reply->setProperty(kRefusedRedirect, true);
        reply->abort();
    });
    return reply;
}

bool AppUpdater::refusedRedirect(const QNetworkReply* reply) {
    return reply->property(kRefusedRedirect).toBool();
}

// Takes the last part of the address's path. An empty name, or one with a leading dot, which would
// be hidden or mean a folder, is replaced by one made from the version: "1.2/3" gives
// "vivevod-update-1.2_3".
QString AppUpdater::packageFileName(const Release& release, int number) {
    QString name = QFileInfo(release.packageURL.path()).fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        QString version = release.version;
        version.replace(QRegularExpression(QStringLiteral("[^0-9A-Za-z._-]")), QStringLiteral("_"));
        name = QStringLiteral("vivevod-update-") + version;
    }
    if (number <= 1) {
        return name;
    }
    // The number goes before the extension, before both parts of a compressed tar's.
    static const QRegularExpression extension(QStringLiteral("(\\.tar)?\\.[^.]+$"));
    // With number 2, "App.tar.gz" becomes "App (2).tar.gz" and "App-1.2.zip" becomes "App-1.2
    // (2).zip". A name without an extension gets the number at its end.
    const QRegularExpressionMatch match = extension.match(name);
    const qsizetype at =
        match.hasMatch() && match.capturedStart() > 0 ? match.capturedStart() : name.size();
    return name.left(at) + QStringLiteral(" (%1)").arg(number) + name.mid(at);
}

// Compares segment by segment as numbers, so "100" ranks above "99" and "1.10" above "1.9", where
// a text comparison would say the opposite.
int AppUpdater::compareVersions(const QString& a, const QString& b) {
    return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b));
}

bool AppUpdater::verifySignature(const QByteArray& data, const QByteArray& signature,
                                 const QByteArray& publicKey) {
    return verifyBytes(reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size()), signature, publicKey);
}

bool AppUpdater::verifySignature(QFile& package, const QByteArray& signature,
                                 const QByteArray& publicKey) {
    struct stat status {};
    // Flushing first makes the size on disk include what Qt still buffers. Only a regular file is
    // accepted, as its reported size is the length to map.
    if (!package.isOpen() || !package.flush() || package.handle() < 0 ||
        ::fstat(package.handle(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const size_t size = size_t(status.st_size);
    // mmap() refuses a length of zero, so an empty file is verified without a mapping.
    if (size == 0) {
        return verifyBytes(nullptr, 0, signature, publicKey);
    }
    // Ed25519 takes the message in one piece, and a package may be larger than memory should
    // hold: the file is mapped read-only, so its pages come from the page cache as the
    // verification reads them in order (and can go again), never from the heap.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, package.handle(), 0);
    if (mapped == MAP_FAILED) {
        return false;
    }
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    // The result is kept in a variable so that the mapping is released whether or not the
    // signature verifies.
    const bool verified =
        verifyBytes(static_cast<const unsigned char*>(mapped), size, signature, publicKey);
    ::munmap(mapped, size);
    return verified;
}

}  // namespace vivevod
