#include "platform/AppUpdater.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>

#include <chrono>

using namespace vivevod;

namespace {

struct KeyPair {
    QByteArray publicKey;
    EVP_PKEY* key = nullptr;
    KeyPair() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
        publicKey.resize(32);
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()),
                                    &length);
    }
    ~KeyPair() { EVP_PKEY_free(key); }
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;
    QByteArray sign(const QByteArray& data) const {
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }
};

QByteArray appcast(const QString& items) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?><rss version=\"2.0\" "
               "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
               "<channel>%1</channel></rss>")
        .arg(items)
        .toUtf8();
}

// `length`: the package's length the feed announces.
QString item(const QString& version, const QString& url, const QByteArray& signature,
             qint64 length = 10) {
    return QStringLiteral(
               "<item><enclosure url=\"%1\" sparkle:version=\"%2\" "
               "sparkle:edSignature=\"%3\" length=\"%4\"/></item>")
        .arg(url, version, QString::fromLatin1(signature.toBase64()))
        .arg(length);
}

// Records the updater's reports as short lines and keeps its answers.
class RecordingDriver : public UpdateUserDriver {
  public:
    QStringList calls;
    std::function<void(Choice)> reply;
    std::function<void()> acknowledge;
    std::function<void()> onData;  // called on each piece of a package that arrives
    QString verifiedPath;

    // The cycle waits for the writer: an offer, a result or an error is shown.
    bool waiting() const {
        const QString last = calls.value(calls.size() - 1);
        return last == QLatin1String("verified") || last.startsWith(QLatin1String("error")) ||
               last.startsWith(QLatin1String("found")) || last == QLatin1String("not found");
    }

    void showUserInitiatedUpdateCheck(std::function<void()>) override { calls << "check"; }
    void showUpdateFound(const Item& item, bool userInitiated,
                         std::function<void(Choice)> answer) override {
        calls << QStringLiteral("found %1 %2")
                     .arg(item.version, userInitiated ? "user" : "background");
        reply = std::move(answer);
    }
    void showUpdateReleaseNotes(const QByteArray& notes) override {
        calls << QStringLiteral("notes ") + QString::fromUtf8(notes);
    }
    void showUpdateNotFound(std::function<void()> ack) override {
        calls << "not found";
        acknowledge = std::move(ack);
    }
    void showUpdaterError(const QString& message, std::function<void()> ack) override {
        calls << QStringLiteral("error ") + message;
        acknowledge = std::move(ack);
    }
    void showUpdatesUnavailable(std::function<void()> ack) override {
        calls << "unavailable";
        acknowledge = std::move(ack);
    }
    void showDownloadInitiated(std::function<void()>) override { calls << "download"; }
    void showDownloadDidReceiveExpectedContentLength(quint64) override {}
    void showDownloadDidReceiveData(quint64) override {
        if (onData) {
            onData();
        }
    }
    void showDownloadVerified(const QString& path, std::function<void()> ack) override {
        calls << "verified";
        verifiedPath = path;
        acknowledge = std::move(ack);
    }
    void dismissUpdateInstallation() override { calls << "dismiss"; }
    void showUpdateInFocus() override { calls << "focus"; }
};

// A local HTTP server that is also the proxy of every other host (set as the application's
// proxy, which Qt passes by for the loopback interface): each answer is chosen by the request's
// host and path ("127.0.0.1/appcast.xml", "updates.example/appcast.xml"), and the hosts and paths
// asked for are kept. An answer goes out with its length, chunked or ended by the connection's
// close; its body in one write, then `more` bytes of 'x', in pieces only as fast as the client
// takes them, so a client that stops reading stops the answer, or, with a `drip`, one byte each
// time it has passed. How far each answer got is kept.
class LocalSite : public QObject {
  public:
    enum class Framing { sized, chunked, unsized };
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray location;
        Framing framing = Framing::sized;
        qint64 more = 0;
        std::chrono::milliseconds drip{0};
    };
    struct Delivery {
        qint64 sent = 0;     // body bytes handed to the connection
        bool whole = false;  // all of them were
    };

    LocalSite() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port()));
    }
    ~LocalSite() override { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

    std::map<QByteArray, Answer> answers;
    QByteArrayList asked;
    std::map<QByteArray, Delivery> deliveries;

  private:
    void serve(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        const QByteArray target = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
        m_buffers.erase(socket);
        disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
        const QUrl url(QString::fromLatin1(target));
        const QByteArray key =
            url.isRelative() ? "127.0.0.1" + target : url.host().toLatin1() + url.path().toLatin1();
        asked << key;
        const auto it = answers.find(key);
        const Answer answer = it != answers.end() ? it->second : Answer{404, "not here", {}};
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        if (!answer.location.isEmpty()) {
            head += "Location: " + answer.location + "\r\n";
        }
        if (answer.framing == Framing::sized) {
            head +=
                "Content-Length: " + QByteArray::number(answer.body.size() + answer.more) + "\r\n";
        } else if (answer.framing == Framing::chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        }
        const auto piece = [framing = answer.framing](const QByteArray& bytes) {
            if (framing != Framing::chunked || bytes.isEmpty()) {
                return bytes;
            }
            return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
        };
        socket->write(head + "Connection: close\r\n\r\n" + piece(answer.body));
        Delivery& delivery = deliveries[key];
        delivery = Delivery{answer.body.size(), false};
        auto left = std::make_shared<qint64>(answer.more);
        const auto sendMore = [socket, piece, left, &delivery, framing = answer.framing,
                               drip = answer.drip] {
            if (delivery.whole) {
                return;
            }
            while (*left > 0 && socket->bytesToWrite() < 256 * 1024) {
                const qint64 size = drip.count() > 0 ? 1 : std::min<qint64>(*left, 64 * 1024);
                socket->write(piece(QByteArray(size, 'x')));
                *left -= size;
                delivery.sent += size;
                if (drip.count() > 0) {
                    break;
                }
            }
            if (*left == 0) {
                delivery.whole = true;
                socket->write(framing == Framing::chunked ? "0\r\n\r\n" : "");
                socket->disconnectFromHost();
            }
        };
        if (answer.drip.count() > 0) {
            auto timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, sendMore);
            timer->start(answer.drip);
        } else {
            connect(socket, &QTcpSocket::bytesWritten, socket, sendMore);
        }
        sendMore();
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_buffers;
};

// A feed offering version 6 at `url`, `size` bytes long in all (padded with a comment).
QByteArray feedOfSize(const QString& url, const QByteArray& signature, qint64 size) {
    const QString offer = item(QStringLiteral("6"), url, signature);
    const qint64 bare = appcast(offer + QStringLiteral("<!---->")).size();
    return appcast(offer + QStringLiteral("<!--") + QString(size - bare, QLatin1Char('f')) +
                   QStringLiteral("-->"));
}

// An updater with a key of its own, a package folder and a recording driver, checking the feed
// at 127.0.0.1/appcast.xml of a local site.
struct UpdateRun {
    KeyPair pair;
    LocalSite site;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("d.json"))};
    AppUpdater updater{defaults, pair.publicKey};
    RecordingDriver driver;
    const QString packages = dir.filePath(QStringLiteral("packages"));
    QStringList revealed;

    UpdateRun() {
        defaults.setString(QString::fromLatin1(AppUpdater::feedURLKey),
                           site.url(QStringLiteral("/appcast.xml")));
        updater.setCurrentBuild(QStringLiteral("5"));
        updater.setPackageFolder(packages);
        updater.setUserDriver(&driver);
        updater.setRevealPackage([this](const QString& path) { revealed << path; });
    }

    // The feed offers version 6 at /p.deb, signed (by `signer`, this run's key unless given), and
    // announces it as `announced` bytes long.
    void offer(const QByteArray& package, qint64 announced, const KeyPair* signer = nullptr) {
        site.answers["127.0.0.1/appcast.xml"] = {
            200,
            appcast(item(QStringLiteral("6"), site.url(QStringLiteral("/p.deb")),
                         (signer ? *signer : pair).sign(package), announced)),
            {}};
    }

    // The writer checks and installs what is found; returns once the cycle waits for the writer.
    void checkAndInstall() {
        updater.checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(driver.waiting(), 20000);
        if (driver.calls.last().startsWith(QLatin1String("found"))) {
            driver.reply(UpdateUserDriver::Choice::install);
            QTRY_VERIFY_WITH_TIMEOUT(
                driver.waiting() && !driver.calls.last().startsWith(QLatin1String("found")), 20000);
        }
    }

    // Every name in the package folder, hidden ones too.
    QSet<QString> folder() const {
        const QStringList names = QDir(packages).entryList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
        return QSet<QString>(names.begin(), names.end());
    }
};

}  // namespace

class AppUpdaterTest : public QObject {
    Q_OBJECT

  private slots:
    void picksTheNewestVerifiableRelease() {
        const QByteArray signature(64, 'x');
        const QByteArray feed =
            appcast(item(QStringLiteral("9"), QStringLiteral("https://u.test/9.tar"), signature) +
                    item(QStringLiteral("10"), QStringLiteral("https://u.test/10.tar"), signature) +
                    item(QStringLiteral("11"), QStringLiteral("http://u.test/11.tar"), signature) +
                    item(QStringLiteral("12"), QStringLiteral("https://u.test/12.tar"),
                         QByteArray("short")));
        const auto newest = AppUpdater::newestRelease(feed);
        QVERIFY(newest);
        QCOMPARE(newest->version, QStringLiteral("10"));  // 11 is not https, 12 has no signature
        QCOMPARE(AppUpdater::compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 1);
        QVERIFY(!AppUpdater::newestRelease("<rss><channel><item>"));
    }

    void onlyAGenuineSignatureVerifies() {
        KeyPair pair;
        const QByteArray package("package bytes");
        const QByteArray signature = pair.sign(package);
        QVERIFY(AppUpdater::verifySignature(package, signature, pair.publicKey));
        QVERIFY(!AppUpdater::verifySignature(package + "!", signature, pair.publicKey));
        KeyPair other;
        QVERIFY(!AppUpdater::verifySignature(package, signature, other.publicKey));
        QVERIFY(!AppUpdater::verifySignature(package, signature, QByteArray()));

        // From a file, as a downloaded package is verified.
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(package);
        QVERIFY(AppUpdater::verifySignature(file, signature, pair.publicKey));
        QVERIFY(!AppUpdater::verifySignature(file, signature, other.publicKey));
        file.write("!");
        QVERIFY(!AppUpdater::verifySignature(file, signature, pair.publicKey));
        QTemporaryFile empty;
        QVERIFY(empty.open());
        QVERIFY(AppUpdater::verifySignature(empty, pair.sign({}), pair.publicKey));
        QVERIFY(!AppUpdater::verifySignature(empty, signature, pair.publicKey));
    }

    void checksTheConfiguredFeed() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        AppUpdater updater(defaults, QByteArray(32, '\x01'));
        updater.setCurrentBuild(QStringLiteral("5"));
        RecordingDriver driver;
        updater.setUserDriver(&driver);
        QVERIFY(!updater.canCheckForUpdates());  // no feed address

        // A local server answers the feed.
        const QByteArray body = appcast(
            item(QStringLiteral("6"), QStringLiteral("https://u.test/p.tar"), QByteArray(64, 's')));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        bool cut = false;  // the connection drops halfway through the feed
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, body, &cut] {
                socket->readAll();
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                    (cut ? body.left(body.size() / 2) : body));
                if (cut) {
                    socket->flush();
                    socket->abort();
                } else {
                    socket->disconnectFromHost();
                }
            });
        });
        defaults.setString(
            QString::fromLatin1(AppUpdater::feedURLKey),
            QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
        QVERIFY(updater.canCheckForUpdates());
        updater.checkForUpdatesInBackground();
        QVERIFY(!updater.canCheckForUpdates());  // one cycle at a time
        QTRY_COMPARE_WITH_TIMEOUT(driver.calls.value(0), QStringLiteral("found 6 background"),
                                  10000);
        // Declining ends the cycle.
        driver.reply(UpdateUserDriver::Choice::dismiss);
        QTRY_COMPARE(driver.calls.last(), QStringLiteral("dismiss"));
        QVERIFY(updater.canCheckForUpdates());

        // A build as new as the feed: a background check shows nothing, the writer's check says
        // so.
        driver.calls.clear();
        updater.setCurrentBuild(QStringLiteral("6"));
        updater.checkForUpdatesInBackground();
        QTRY_COMPARE_WITH_TIMEOUT(driver.calls, QStringList{"dismiss"}, 10000);
        driver.calls.clear();
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(driver.calls, (QStringList{"check", "not found"}), 10000);
        driver.acknowledge();
        QCOMPARE(driver.calls.last(), QStringLiteral("dismiss"));

        // A feed cut short is a feed not reached, never "no update", however Qt ends it.
        cut = true;
        for (int round = 0; round < 4; ++round) {
            driver.calls.clear();
            updater.checkForUpdates();
            QTRY_COMPARE_WITH_TIMEOUT(
                driver.calls, (QStringList{"check", "error The update feed could not be reached."}),
                10000);
            driver.acknowledge();
        }
    }

    // A build without the signing key, or without a feed address, offers no updates: nothing is
    // checked, and the writer's check is told that updates are not available (no failure). The
    // build's own feed address serves when the preference names none; the preference's wins.
    void aBuildWithoutKeyOrFeedOffersNoUpdates_data() {
        QTest::addColumn<bool>("key");
        QTest::addColumn<QString>("buildFeed");
        QTest::addColumn<QString>("preferredFeed");
        QTest::addColumn<bool>("available");
        const QString feed = QStringLiteral("https://updates.example/appcast.xml");
        QTest::newRow("neither") << false << QString() << QString() << false;
        QTest::newRow("a feed, no key") << false << feed << QString() << false;
        QTest::newRow("a preferred feed, no key") << false << QString() << feed << false;
        QTest::newRow("a key, no feed") << true << QString() << QString() << false;
        QTest::newRow("a key and the build's feed") << true << feed << QString() << true;
        QTest::newRow("a key and a preferred feed") << true << QString() << feed << true;
    }
    void aBuildWithoutKeyOrFeedOffersNoUpdates() {
        QFETCH(bool, key);
        QFETCH(QString, buildFeed);
        QFETCH(QString, preferredFeed);
        QFETCH(bool, available);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        if (!preferredFeed.isEmpty()) {
            defaults.setString(QString::fromLatin1(AppUpdater::feedURLKey), preferredFeed);
        }
        AppUpdater updater(defaults, key ? QByteArray(32, 'k') : QByteArray(), QUrl(buildFeed));
        RecordingDriver driver;
        updater.setUserDriver(&driver);
        QCOMPARE(updater.updatesAvailable(), available);
        QCOMPARE(updater.canCheckForUpdates(), available);
        if (available) {
            return;
        }
        updater.checkForUpdatesInBackground();
        QVERIFY(driver.calls.isEmpty());
        updater.checkForUpdates();
        QCOMPARE(driver.calls, QStringList{"unavailable"});
        driver.acknowledge();
        QCOMPARE(driver.calls.last(), QStringLiteral("dismiss"));
        QVERIFY(!updater.cycleRunning());
    }

    // The build's feed is fetched when the preference names none; the preference's replaces it.
    void theBuildsFeedIsCheckedUnlessOneIsPreferred() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QStringList asked;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &asked] {
                const QByteArray request = socket->readAll();
                asked << QString::fromLatin1(request.split(' ').value(1));
                socket->write(
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        AppUpdater updater(defaults, QByteArray(32, 'k'), QUrl(origin + "/built.xml"));
        RecordingDriver driver;
        updater.setUserDriver(&driver);
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(driver.calls.size(), 2, 10000);
        driver.acknowledge();
        defaults.setString(QString::fromLatin1(AppUpdater::feedURLKey), origin + "/mirror.xml");
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(driver.calls.size(), 5, 10000);
        driver.acknowledge();
        QCOMPARE(asked, (QStringList{"/built.xml", "/mirror.xml"}));
    }

    // `second`: the name taken when the first is already there.
    void packageAddressesAndNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("second");
        QTest::newRow("https") << "https://u.test/a/vivevod-2.tar.gz" << true << "vivevod-2.tar.gz"
                               << "vivevod-2 (2).tar.gz";
        QTest::newRow("dotted version")
            << "https://u.test/Vivevod-1.2.deb" << true << "Vivevod-1.2.deb"
            << "Vivevod-1.2 (2).deb";
        QTest::newRow("loopback http") << "http://127.0.0.1:8/p.deb" << true << "p.deb"
                                       << "p (2).deb";
        QTest::newRow("remote http") << "http://u.test/p.deb" << false << "p.deb"
                                     << "p (2).deb";
        QTest::newRow("file") << "file:///etc/passwd" << false << "passwd"
                              << "passwd (2)";
        QTest::newRow("no name") << "https://u.test/" << true << "vivevod-update-7_1"
                                 << "vivevod-update-7_1 (2)";
        QTest::newRow("dot dot") << "https://u.test/a/.." << true << "vivevod-update-7_1"
                                 << "vivevod-update-7_1 (2)";
        QTest::newRow("hidden") << "https://u.test/.bashrc" << true << "vivevod-update-7_1"
                                << "vivevod-update-7_1 (2)";
    }
    void packageAddressesAndNames() {
        QFETCH(QString, url);
        QFETCH(bool, acceptable);
        QFETCH(QString, fileName);
        QFETCH(QString, second);
        QCOMPARE(AppUpdater::acceptableURL(QUrl(url)), acceptable);
        AppUpdater::Release release;
        release.version = QStringLiteral("7/1");
        release.packageURL = QUrl(url);
        QCOMPARE(AppUpdater::packageFileName(release), fileName);
        QCOMPARE(AppUpdater::packageFileName(release, 2), second);
    }

    // Plain http is for this computer only: a feed elsewhere, or a feed or package address that
    // redirects to plain http elsewhere, is refused hop by hop, and nothing is asked of that
    // host; a redirect on this computer is followed.
    void plainHttpOnlyOnThisComputer_data() {
        QTest::addColumn<QString>("feed");       // "%1": the local site's address
        QTest::addColumn<QString>("redirect");   // where the local package address sends it
        QTest::addColumn<QStringList>("calls");  // after "check"
        const QString found = QStringLiteral("found 6 user");
        QTest::newRow("feed elsewhere")
            << "http://updates.example/appcast.xml"
            << ""
            << QStringList{"error The update feed's address is not secure: it must use https."};
        QTest::newRow("feed redirected elsewhere")
            << "%1/moved.xml"
            << ""
            << QStringList{
                   "error The update feed could not be reached: it sent the check to an "
                   "address that is not secure."};
        QTest::newRow("package redirected elsewhere")
            << "%1/appcast.xml"
            << "http://mirror.example/package.tar"
            << QStringList{found, "download",
                           "error The update could not be downloaded: its address sent the "
                           "download to one that is not secure."};
        QTest::newRow("package redirected on this computer")
            << "%1/appcast.xml"
            << "%1/mirror/package.tar" << QStringList{found, "download", "verified"};
    }

    void plainHttpOnlyOnThisComputer() {
        QFETCH(QString, feed);
        QFETCH(QString, redirect);
        QFETCH(QStringList, calls);
        KeyPair pair;
        const QByteArray package("package bytes");
        LocalSite site;
        const QString local = QStringLiteral("http://127.0.0.1:%1").arg(site.port());
        const QByteArray appcastBody =
            appcast(item(QStringLiteral("6"), local + QStringLiteral("/package.tar"),
                         pair.sign(package), package.size()));
        // What the other hosts would answer, were they asked.
        site.answers["updates.example/appcast.xml"] = {200, appcastBody, {}};
        site.answers["mirror.example/package.tar"] = {200, package, {}};
        site.answers["127.0.0.1/appcast.xml"] = {200, appcastBody, {}};
        site.answers["127.0.0.1/moved.xml"] = {302, {}, "http://updates.example/appcast.xml"};
        site.answers["127.0.0.1/package.tar"] = {
            302, {}, QString(redirect).replace(QLatin1String("%1"), local).toLatin1()};
        site.answers["127.0.0.1/mirror/package.tar"] = {200, package, {}};

        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        defaults.setString(QString::fromLatin1(AppUpdater::feedURLKey),
                           QString(feed).replace(QLatin1String("%1"), local));
        AppUpdater updater(defaults, pair.publicKey);
        updater.setCurrentBuild(QStringLiteral("5"));
        updater.setPackageFolder(dir.filePath(QStringLiteral("packages")));
        RecordingDriver driver;
        updater.setUserDriver(&driver);
        // A feed elsewhere is never checked in the background either.
        QCOMPARE(updater.canCheckForUpdates(), feed.startsWith(QLatin1String("%1")));
        updater.checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(driver.calls.size() > 1, 10000);
        if (driver.calls.at(1).startsWith(QLatin1String("found"))) {
            driver.reply(UpdateUserDriver::Choice::install);
            QTRY_VERIFY_WITH_TIMEOUT(driver.calls.size() > 3, 10000);
        }
        QCOMPARE(driver.calls, QStringList{"check"} + calls);
        for (const QByteArray& asked : site.asked) {
            QVERIFY2(asked.startsWith("127.0.0.1/"), asked.constData());
        }
    }

    // The feed is read up to 4 MiB and no further, however it comes: a longer one is refused as
    // it arrives, even sent whole in one write, with its length, chunked or without a length.
    void aFeedIsReadUpToItsCap_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("outcome");
        const qint64 cap = 4 * 1024 * 1024;
        const QString found = QStringLiteral("found 6 user");
        const QString refused =
            QStringLiteral("error The update feed could not be read: it is too large.");
        using F = LocalSite::Framing;
        QTest::newRow("the cap, with its length") << int(F::sized) << cap << found;
        QTest::newRow("the cap, without a length") << int(F::unsized) << cap << found;
        QTest::newRow("over the cap, with its length") << int(F::sized) << cap + cap / 4 << refused;
        QTest::newRow("over the cap, chunked") << int(F::chunked) << cap + cap / 4 << refused;
        QTest::newRow("a byte over the cap, without a length")
            << int(F::unsized) << cap + 1 << refused;
    }
    void aFeedIsReadUpToItsCap() {
        QFETCH(int, framing);
        QFETCH(qint64, size);
        QFETCH(QString, outcome);
        UpdateRun run;
        const QByteArray feed =
            feedOfSize(run.site.url(QStringLiteral("/p.deb")), QByteArray(64, 's'), size);
        QCOMPARE(feed.size(), size);
        run.site.answers["127.0.0.1/appcast.xml"] = {200, feed, {}, LocalSite::Framing(framing)};
        run.updater.checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(run.driver.waiting(), 20000);
        QCOMPARE(run.driver.calls, (QStringList{"check", outcome}));
    }

    // A feed that trickles in a byte at a time, never pausing long enough for the transfer
    // timeout, is given up at the check's deadline: a check the writer asked for says the feed
    // could not be reached, a background one ends, and the next check can start.
    void aCheckEndsAtItsDeadline_data() {
        QTest::addColumn<bool>("userInitiated");
        QTest::newRow("asked for") << true;
        QTest::newRow("in the background") << false;
    }
    void aCheckEndsAtItsDeadline() {
        QFETCH(bool, userInitiated);
        UpdateRun run;
        run.site.answers["127.0.0.1/appcast.xml"] = {
            200, "<?xml", {}, LocalSite::Framing::sized, 1000000, std::chrono::milliseconds(50)};
        run.updater.setCheckDeadline(std::chrono::milliseconds(500));
        if (userInitiated) {
            run.updater.checkForUpdates();
            QTRY_VERIFY_WITH_TIMEOUT(run.driver.waiting(), 20000);
            QCOMPARE(run.driver.calls,
                     (QStringList{"check",
                                  "error The update feed could not be reached: it did "
                                  "not answer in time."}));
            run.driver.acknowledge();
        } else {
            run.updater.checkForUpdatesInBackground();
            QVERIFY(run.updater.cycleRunning());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!run.updater.cycleRunning(), 20000);
        QVERIFY(!run.site.deliveries["127.0.0.1/appcast.xml"].whole);
        QVERIFY(run.updater.canCheckForUpdates());
    }

    // A package that trickles in a byte at a time, never pausing long enough for the transfer
    // timeout, is given up at the download's deadline: the writer is told, nothing is left in
    // the package folder, and the next check can start.
    void aPackageEndsAtItsDeadline() {
        UpdateRun run;
        const QByteArray package = QByteArray("PK") + QByteArray(1000000, 'x');
        run.offer(package, package.size());
        run.site.answers["127.0.0.1/p.deb"] = {
            200, "PK", {}, LocalSite::Framing::sized, 1000000, std::chrono::milliseconds(50)};
        run.updater.setPackageDeadline(std::chrono::milliseconds(500));
        run.checkAndInstall();
        QCOMPARE(run.driver.calls,
                 (QStringList{"check", "found 6 user", "download",
                              "error The update could not be downloaded: it did not all come in "
                              "time."}));
        QVERIFY(!run.site.deliveries["127.0.0.1/p.deb"].whole);
        QVERIFY2(run.folder().isEmpty(), qPrintable(run.folder().values().join(", ")));
        run.driver.acknowledge();
        QTRY_VERIFY_WITH_TIMEOUT(!run.updater.cycleRunning(), 20000);
        QVERIFY(run.updater.canCheckForUpdates());
    }

    // A package is taken up to the length its feed announces and no further: a server that sends
    // more, with a length, chunked or without a length, is stopped as the bytes arrive, before it
    // has sent them all. A feed that announces more than Vivevod takes (1 GiB) is refused before
    // anything is fetched. A package that fails leaves nothing in the package folder.
    void aPackageStopsAtItsAnnouncedLength_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<qint64>("announced");  // the package's own length when negative
        QTest::addColumn<qint64>("more");       // bytes sent after the package
        QTest::addColumn<bool>("forged");
        QTest::addColumn<QStringList>("calls");  // after the offer
        const qint64 lots = 64 * 1024 * 1024;
        const QStringList verified{"download", "verified"};
        const QStringList tooLong{
            "download", "error The update could not be downloaded: it is longer than announced."};
        using F = LocalSite::Framing;
        QTest::newRow("as announced, chunked")
            << int(F::chunked) << -1LL << 0LL << false << verified;
        QTest::newRow("as announced, without a length")
            << int(F::unsized) << -1LL << 0LL << false << verified;
        QTest::newRow("more than announced, with its length")
            << int(F::sized) << -1LL << lots << false << tooLong;
        QTest::newRow("more than announced, chunked")
            << int(F::chunked) << -1LL << lots << false << tooLong;
        QTest::newRow("more than announced, without a length")
            << int(F::unsized) << -1LL << lots << false << tooLong;
        QTest::newRow("signed by another key")
            << int(F::sized) << -1LL << 0LL << true
            << QStringList{"download", "error The update's signature does not verify."};
        QTest::newRow("announced beyond the cap")
            << int(F::sized) << 2 * 1024LL * 1024 * 1024 << 0LL << false
            << QStringList{"error The update could not be downloaded: it is too large."};
    }
    void aPackageStopsAtItsAnnouncedLength() {
        QFETCH(int, framing);
        QFETCH(qint64, announced);
        QFETCH(qint64, more);
        QFETCH(bool, forged);
        QFETCH(QStringList, calls);
        UpdateRun run;
        const QByteArray package("package bytes");
        KeyPair other;
        run.offer(package, announced < 0 ? package.size() : announced, forged ? &other : nullptr);
        run.site.answers["127.0.0.1/p.deb"] = {200, package, {}, LocalSite::Framing(framing), more};
        run.checkAndInstall();
        QCOMPARE(run.driver.calls, QStringList({"check", "found 6 user"}) + calls);
        const bool fetched = calls.first() == QLatin1String("download");
        QCOMPARE(run.site.asked.contains("127.0.0.1/p.deb"), fetched);
        if (calls.last() == QLatin1String("verified")) {
            QCOMPARE(run.folder(), QSet<QString>{"p.deb"});
            QFile saved(QDir(run.packages).filePath(QStringLiteral("p.deb")));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), package);
            return;
        }
        QVERIFY2(run.folder().isEmpty(), qPrintable(run.folder().values().join(", ")));
        if (more > 0) {
            QVERIFY(!run.site.deliveries["127.0.0.1/p.deb"].whole);
        }
    }

    // A package streams into a file of its own in the package folder as it arrives and takes its
    // name only once verified, never replacing anything: a file, a link (to a file or to nothing)
    // and a folder that hold a name keep it, untouched, and the package takes the next free name.
    void aPackageNeverReplacesWhatIsThere() {
        UpdateRun run;
        const QDir packages(run.packages);
        QVERIFY(QDir().mkpath(run.packages));
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        const auto read = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
        };
        const QString elsewhere = run.dir.filePath(QStringLiteral("elsewhere"));
        write(packages.filePath(QStringLiteral("p.deb")), "the writer's own");
        write(elsewhere, "not a package");
        QVERIFY(QFile::link(elsewhere, packages.filePath(QStringLiteral("p (2).deb"))));
        QVERIFY(QFile::link(run.dir.filePath(QStringLiteral("nothing")),
                            packages.filePath(QStringLiteral("p (3).deb"))));
        QVERIFY(packages.mkdir(QStringLiteral("p (4).deb")));
        const QSet<QString> before = run.folder();

        const QByteArray head("PK");
        const qint64 more = 8 * 1024 * 1024;
        const QByteArray package = head + QByteArray(more, 'x');
        run.offer(package, package.size());
        run.site.answers["127.0.0.1/p.deb"] = {200, head, {}, LocalSite::Framing::sized, more};
        const QString saved = packages.filePath(QStringLiteral("p (5).deb"));
        qint64 partial = 0;  // the most bytes seen on disk while the package arrived
        bool namedEarly = false;
        run.driver.onData = [&] {
            namedEarly = namedEarly || QFileInfo::exists(saved);
            for (const QFileInfo& info :
                 QDir(run.packages)
                     .entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot |
                                    QDir::NoSymLinks)) {
                if (!before.contains(info.fileName())) {
                    partial = std::max(partial, info.size());
                }
            }
        };
        run.checkAndInstall();
        QCOMPARE(run.driver.calls, (QStringList{"check", "found 6 user", "download", "verified"}));
        QVERIFY(partial > 0);
        QVERIFY(!namedEarly);
        QCOMPARE(run.driver.verifiedPath, saved);
        QCOMPARE(run.revealed, QStringList{saved});
        QCOMPARE(read(saved), package);
        QVERIFY(!(QFile::permissions(saved) & QFileDevice::ExeUser));
        QCOMPARE(run.folder(), before + QSet<QString>{"p (5).deb"});
        QCOMPARE(read(packages.filePath(QStringLiteral("p.deb"))), QByteArray("the writer's own"));
        QCOMPARE(read(elsewhere), QByteArray("not a package"));
        QVERIFY(QFileInfo(packages.filePath(QStringLiteral("p (2).deb"))).isSymLink());
        QVERIFY(QFileInfo(packages.filePath(QStringLiteral("p (3).deb"))).isSymLink());
        QVERIFY(!QFileInfo::exists(run.dir.filePath(QStringLiteral("nothing"))));
        QVERIFY(QFileInfo(packages.filePath(QStringLiteral("p (4).deb"))).isDir());
    }

    void redirectHops_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("followed");
        QTest::newRow("https to https elsewhere") << "https://a.test/x"
                                                  << "https://b.test/y" << true;
        QTest::newRow("https to http here") << "https://a.test/x"
                                            << "http://127.0.0.1:8/y" << false;
        QTest::newRow("http here to https") << "http://127.0.0.1:8/x"
                                            << "https://b.test/y" << true;
        QTest::newRow("http here to http here") << "http://127.0.0.1:8/x"
                                                << "http://[::1]:9/y" << true;
        QTest::newRow("http here to http elsewhere") << "http://127.0.0.1:8/x"
                                                     << "http://b.test/y" << false;
        QTest::newRow("https to a file") << "https://a.test/x"
                                         << "file:///etc/passwd" << false;
    }
    void redirectHops() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, followed);
        QCOMPARE(AppUpdater::acceptableRedirect(QUrl(from), QUrl(to)), followed);
    }

    void quitCancellationReachesTheUpdaterOnce() {
        int told = 0;
        auto& coordinator = UpdaterQuitCoordinator::shared();
        coordinator.onTerminationCancelled = [&] { ++told; };
        coordinator.terminationWasCancelled();
        QCOMPARE(told, 0);  // not started by the updater
        coordinator.isUpdaterInitiatedTermination = true;
        coordinator.terminationWasCancelled();
        coordinator.terminationWasCancelled();
        QCOMPARE(told, 1);
        coordinator.onTerminationCancelled = nullptr;
    }
};

VIVEVOD_REGISTER_TEST(AppUpdaterTest);
#include "AppUpdaterTest.moc"
