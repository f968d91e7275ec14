/*
 * Accepts analytics batches over HTTP on localhost and keeps them for a test to inspect. Each
 * connection has its own buffer until its request is complete; the request is then judged,
 * recorded if it is a batch, answered and announced by a signal. A batch with a wrong key is
 * recorded too, along with a flag that it was refused. Waiting for items runs the event loop,
 * since the server works on the caller's thread.
 */
#include "FakeAnalyticsService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace vivevod::test {

// A port that cannot be bound ends the process through qFatal, so a constructed service is
// listening.
FakeAnalyticsService::FakeAnalyticsService(QObject* parent, quint16 port) : QObject(parent) {
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        qFatal("fake analytics service: cannot listen on 127.0.0.1:%u", unsigned(port));
    }
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (m_server->hasPendingConnections()) {
            QTcpSocket* socket = m_server->nextPendingConnection();
            // The entry marks the socket as still awaiting its request; receive() removes it once
            // that is complete.
            m_buffers[socket];
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.erase(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeAnalyticsService::~FakeAnalyticsService() = default;

QUrl FakeAnalyticsService::origin() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

// Gathers one request per connection. Bytes that arrive after it find no buffer and are ignored.
void FakeAnalyticsService::receive(QTcpSocket* socket) {
    const auto it = m_buffers.find(socket);
    if (it == m_buffers.end()) {
        return;
    }
    QByteArray& buffer = it->second;
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    // Lines are split at '\n' and trimmed where they are used, which removes the carriage return.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.toLower().startsWith("content-length:")) {
            // 15 is the length of "content-length:", so the rest of the line is the number.
            length = line.mid(15).trimmed().toLongLong();
        }
    }
    // Returns until the announced body is there; the next arrival repeats the parse on the longer
    // buffer.
    if (buffer.size() - headEnd - 4 < length) {
        return;
    }
    // Copied out before the erase, which destroys the buffer.
    const QByteArray body = buffer.mid(headEnd + 4, length);
    m_buffers.erase(it);
    // Stands for anything other than a POST to exactly "/batch"; such a request is answered but
    // not recorded.
    int status = 404;
    if (requestLine.size() >= 2 && requestLine.at(0) == "POST" && requestLine.at(1) == "/batch") {
        // A body that is not a JSON object gives an empty one here, hence an empty key and status
        // 401.
        const QJsonObject root = QJsonDocument::fromJson(body).object();
        Batch batch;
        batch.body = body;
        batch.apiKey = root.value(QStringLiteral("api_key")).toString();
        for (const QJsonValue& item : root.value(QStringLiteral("batch")).toArray()) {
            batch.items.push_back(item.toObject());
        }
        // The wrong key wins over the status a test has set. This has to read the key before the
        // batch is moved below.
        status = batch.apiKey == QLatin1String(projectKey) ? m_status : 401;
        m_batches.push_back(std::move(batch));
        m_accepted.push_back(status >= 200 && status < 300);
    }
    const QByteArray reply = "{}";
    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                  " Status\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
    socket->disconnectFromHost();
    // Emitted for a request of any kind once its reply is handed to the socket, also after a 404.
    emit batchReceived();
}

std::vector<QJsonObject> FakeAnalyticsService::items() const {
    std::vector<QJsonObject> all;
    for (std::size_t i = 0; i < m_batches.size(); ++i) {
        if (m_accepted[i]) {
            all.insert(all.end(), m_batches[i].items.begin(), m_batches[i].items.end());
        }
    }
    return all;
}

// Items of another type than "capture" are passed over; a capture without an event name adds an
// empty string.
QStringList FakeAnalyticsService::eventNames() const {
    QStringList names;
    for (const QJsonObject& item : items()) {
        if (item.value(QStringLiteral("type")).toString() == QLatin1String("capture")) {
            names.append(item.value(QStringLiteral("event")).toString());
        }
    }
    return names;
}

// Returns at once if enough items are there already. Refused batches do not count, so waiting on
// them runs into the time limit and gives false.
bool FakeAnalyticsService::waitForItems(std::size_t count, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (items().size() < count && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return items().size() >= count;
}

}  // namespace vivevod::test
