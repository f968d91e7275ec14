/*
 * Supplies the far side of an update check, made locally: a fresh Ed25519 key, an HTTP server and
 * a one-item appcast. A test signs its package bytes, stores them in the server's table under a
 * path, and hands that path's URL, the signature and the byte count to the appcast builder. The
 * XML goes into the same table, so a client reads the feed first and then the package from the
 * same port.
 */
#pragma once

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <openssl/evp.h>

namespace vivevod::test {

// An Ed25519 key pair made for the test.
struct SigningKey {
    // The raw 32 bytes with no PEM or DER wrapping.
    QByteArray publicKey;
    EVP_PKEY* key = nullptr;

    SigningKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
        publicKey.resize(32);
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()),
                                    &length);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    // The destructor frees `key`, so a copy would free the same handle a second time.
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    QByteArray sign(const QByteArray& data) const {
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 hashes internally, so the digest argument is null and the whole message goes
        // through a single EVP_DigestSign call.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }
};

// A small HTTP server on 127.0.0.1 answering GET requests from a table of paths; other paths
// get 404. Every answer carries its Content-Length and closes the connection.
class FeedServer : public QObject {
  public:
    QHash<QByteArray, QByteArray> files;
    // Paths in order of arrival, including those answered with 404.
    QList<QByteArray> requested;

    FeedServer() {
        // With no port given the system picks a free one, which url() reads back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Headers may arrive in several reads, so each connection collects them in its own
                // buffer, kept alive by the lambda, and answers at the blank line.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (!buffer->contains("\r\n\r\n")) {
                        return;
                    }
                    // "GET /appcast.xml HTTP/1.1" splits into three parts and value(1) is the
                    // path; a line without a space gives an empty path instead of an out-of-range
                    // read.
                    const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    const QByteArray path = line.value(1);
                    requested.append(path);
                    const bool found = files.contains(path);
                    const QByteArray body = found ? files.value(path) : QByteArray("missing");
                    socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                                  QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the pending bytes are written, so the body is not cut
                    // short.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QByteArray& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2")
            .arg(m_server.serverPort())
            .arg(QString::fromLatin1(path));
    }

  private:
    QTcpServer m_server;
};

// One release at `packageURL`, `length` bytes long.
inline QByteArray appcastWith(const QString& version, const QString& packageURL,
                              const QByteArray& signature, qint64 length, const QString& notes,
                              bool critical = false) {
    // The multi-string arg() fills the markers in one pass, so a "%1" inside the notes stays as
    // text. Version "12" yields the short version "12.0".
    return QStringLiteral(
               "<?xml version=\"1.0\"?><rss version=\"2.0\" "
               "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
               "<item><title>Vivevod %1</title><description>%4</description>%5"
               "<enclosure url=\"%2\" sparkle:version=\"%1\" sparkle:shortVersionString=\"%1.0\" "
               "sparkle:edSignature=\"%3\" length=\"%6\"/></item></channel></rss>")
        .arg(version, packageURL, QString::fromLatin1(signature.toBase64()), notes.toHtmlEscaped(),
             critical ? QStringLiteral("<sparkle:criticalUpdate/>") : QString(),
             QString::number(length))
        .toUtf8();
}

}  // namespace vivevod::test
