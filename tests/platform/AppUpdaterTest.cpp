#include "AppUpdater.h"
#include "UserDefaults.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

using namespace vivevod;

namespace {

struct KeyPair {
    QByteArray publicKey;
    EVP_PKEY* key = nullptr;
    ~KeyPair() { EVP_PKEY_free(key); }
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

void makeKey(KeyPair& pair) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &pair.key);
    EVP_PKEY_CTX_free(context);
    pair.publicKey.resize(32);
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(pair.key, reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                                &length);
}

QByteArray appcast(const QString& items) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?><rss version=\"2.0\" "
               "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
               "<channel>%1</channel></rss>")
        .arg(items)
        .toUtf8();
}

QString item(const QString& version, const QString& url, const QByteArray& signature) {
    return QStringLiteral(
               "<item><enclosure url=\"%1\" sparkle:version=\"%2\" "
               "sparkle:edSignature=\"%3\" length=\"10\"/></item>")
        .arg(url, version, QString::fromLatin1(signature.toBase64()));
}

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
        makeKey(pair);
        const QByteArray package("package bytes");
        const QByteArray signature = pair.sign(package);
        QVERIFY(AppUpdater::verifySignature(package, signature, pair.publicKey));
        QVERIFY(!AppUpdater::verifySignature(package + "!", signature, pair.publicKey));
        KeyPair other;
        makeKey(other);
        QVERIFY(!AppUpdater::verifySignature(package, signature, other.publicKey));
        QVERIFY(!AppUpdater::verifySignature(package, signature, QByteArray()));
    }

    void checksTheConfiguredFeed() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
        AppUpdater updater(defaults, QByteArray());
        QVERIFY(!updater.canCheckForUpdates());  // no feed address

        // A local server answers the feed.
        const QByteArray body = appcast(item(
            QStringLiteral("999999"), QStringLiteral("https://u.test/p.tar"), QByteArray(64, 's')));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
                socket->readAll();
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
        defaults.setString(
            QString::fromLatin1(AppUpdater::feedURLKey),
            QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()));
        QVERIFY(updater.canCheckForUpdates());
        QSignalSpy available(&updater, &AppUpdater::updateAvailable);
        updater.checkForUpdates();
        QVERIFY(!updater.canCheckForUpdates());  // one check at a time
        QVERIFY(available.wait(10000));
        QCOMPARE(available.first().first().value<AppUpdater::Release>().version,
                 QStringLiteral("999999"));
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
