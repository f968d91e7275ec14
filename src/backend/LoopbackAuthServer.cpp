#include "LoopbackAuthServer.h"

#include "BackendLogging.h"
#include "json/JsonDocument.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <future>
#include <map>
#include <memory>

namespace vivevod {
namespace {

constexpr auto kReadyWait = std::chrono::seconds(5);
// How long a connection has at least to send its first bytes before it can lose its slot to a
// newer one. A browser sends its request the moment it has connected.
constexpr auto kFirstBytesWait = std::chrono::milliseconds(100);
// Answered connections kept while their answers are written, for every slot of unanswered ones.
constexpr int kAnsweredSlotsPerSlot = 4;
const QByteArray kHeadEnd = QByteArrayLiteral("\r\n\r\n");

struct HttpRequest {
    QString method;
    QString path;
    std::map<QString, QString> headers;  // names lower-cased; a later line replaces an earlier one
    QByteArray body;
};

enum class ParseState { incomplete, complete, refused };

struct ParseOutcome {
    ParseState state = ParseState::incomplete;
    HttpRequest request;
};

QString trimmedOfBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == QLatin1Char(' ') || text[begin] == QLatin1Char('\t'))) {
        ++begin;
    }
    while (end > begin &&
           (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t'))) {
        --end;
    }
    return text.sliced(begin, end - begin).toString();
}

ParseOutcome parseRequest(const QByteArray& buffer, const LoopbackAuthServer::Limits& limits) {
    ParseOutcome outcome;
    const qsizetype headEnd = buffer.indexOf(kHeadEnd);
    if (headEnd < 0) {
        if (buffer.size() > limits.maxHeadBytes) {
            outcome.state = ParseState::refused;
        }
        return outcome;
    }
    if (headEnd > limits.maxHeadBytes) {
        outcome.state = ParseState::refused;
        return outcome;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString head = decoder.decode(QByteArrayView(buffer).first(headEnd));
    // A complete head that is not UTF-8, or whose request line names no path, can never become
    // a request: it is refused rather than left waiting for bytes that would not mend it.
    if (decoder.hasError()) {
        outcome.state = ParseState::refused;
        return outcome;
    }
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    const QStringList requestLine = lines.first().split(QLatin1Char(' '));
    if (requestLine.size() < 2) {
        outcome.state = ParseState::refused;
        return outcome;
    }
    HttpRequest& request = outcome.request;
    request.method = requestLine.at(0);
    request.path = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            continue;
        }
        const QString name = trimmedOfBlanks(QStringView(line).first(colon)).toLower();
        if (name.isEmpty()) {
            continue;
        }
        request.headers[name] = trimmedOfBlanks(QStringView(line).sliced(colon + 1));
    }
    qsizetype contentLength = 0;
    if (const auto it = request.headers.find(QStringLiteral("content-length"));
        it != request.headers.end()) {
        const QString& text = it->second;
        bool digitsOnly = !text.isEmpty();
        for (const QChar c : text) {
            digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }
        bool ok = false;
        const qlonglong value = digitsOnly ? text.toLongLong(&ok) : -1;
        if (!ok || value > limits.maxBodyBytes) {
            outcome.state = ParseState::refused;  // negative, not a number, or over the cap
            return outcome;
        }
        contentLength = qsizetype(value);
    }
    const qsizetype bodyStart = headEnd + kHeadEnd.size();
    if (buffer.size() - bodyStart < contentLength) {
        return outcome;
    }
    request.body = buffer.mid(bodyStart, contentLength);
    outcome.state = ParseState::complete;
    return outcome;
}

// What the first line of a request says before the rest of its head is there.
enum class RequestLine {
    incomplete,  // its end has not arrived
    awaited,     // a preflight or a callback: the rest of the request is read
    unrouted,    // any other method or path: answered "not found" at once
    malformed,   // not UTF-8, or without a space: answered "bad request" at once
};

RequestLine readRequestLine(const QByteArray& buffer) {
    const qsizetype end = buffer.indexOf("\r\n");
    if (end < 0) {
        return RequestLine::incomplete;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString line = decoder.decode(QByteArrayView(buffer).first(end));
    if (decoder.hasError()) {
        return RequestLine::malformed;
    }
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() < 2) {
        return RequestLine::malformed;
    }
    if (parts.at(0) == QLatin1String("OPTIONS") ||
        (parts.at(0) == QLatin1String("POST") &&
         parts.at(1).startsWith(QLatin1String("/callback")))) {
        return RequestLine::awaited;
    }
    return RequestLine::unrouted;
}

// Equal only when both texts have the same UTF-8 bytes; the time taken does not depend on where
// the first difference is.
bool constantTimeEquals(const QString& a, const QString& b) {
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    unsigned difference = left.size() == right.size() ? 0u : 1u;
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        const auto l = i < left.size() ? static_cast<unsigned char>(left[i]) : 0u;
        const auto r = i < right.size() ? static_cast<unsigned char>(right[i]) : 0u;
        difference |= l ^ r;
    }
    return difference == 0;
}

}  // namespace

// The network side of one server, living on the server's thread. Everything here runs there.
class LoopbackListener : public QObject {
  public:
    LoopbackListener(LoopbackAuthServer* owner, QString allowedOrigin, QString expectedState,
                     LoopbackAuthServer::Limits limits)
        : m_owner(owner),
          m_allowedOrigin(std::move(allowedOrigin)),
          m_expectedState(std::move(expectedState)),
          m_limits(limits) {}

    std::expected<quint16, QString> listen() {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0)) {
            const QString message = m_server->errorString();
            delete m_server;
            m_server = nullptr;
            return std::unexpected(message);
        }
        const quint16 port = m_server->serverPort();
        if (port == 0) {
            m_server->close();
            return std::unexpected(QStringLiteral("no port assigned"));
        }
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        qCInfo(lcLoopback, "loopback listening on 127.0.0.1:%hu", port);
        return port;
    }

    void installWaiter() {
        if (m_finished) {
            deliver(std::unexpected(LoopbackAuthServer::LoopbackError::cancelled()));
            return;
        }
        m_waiting = true;
    }

    void finish(LoopbackAuthServer::Result result) {
        if (m_finished) {
            return;
        }
        m_finished = true;
        if (m_server != nullptr) {
            m_server->close();  // open connections are still read and answered
        }
        if (m_waiting) {
            m_waiting = false;
            deliver(std::move(result));
        }
    }

  private:
    // How far a connection's request has come, in the order its slot is reclaimed: one that
    // has sent nothing first, then one whose request line is not complete, then one that is
    // sending a preflight or a callback.
    enum class Stage { nothingReceived, requestLine, request };

    struct Connection {
        QByteArray buffer;
        quint64 order = 0;  // in the order of acceptance
        Stage stage = Stage::nothingReceived;
        QTimer* idle = nullptr;
        // Runs out at the head's deadline while the head is not complete, then at the whole
        // request's; bytes do not restart it.
        QTimer* deadline = nullptr;
        QElapsedTimer age;
        bool headComplete = false;
        bool answered = false;
    };

    void deliver(LoopbackAuthServer::Result result) {
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, result] { owner->deliver(result); }, Qt::QueuedConnection);
    }

    void accept() {
        while (m_server != nullptr && m_server->hasPendingConnections()) {
            QTcpSocket* socket = m_server->nextPendingConnection();
            makeRoom();
            Connection& connection = m_connections[socket];
            connection.order = ++m_accepted;
            connection.age.start();
            connection.idle = new QTimer(socket);
            connection.idle->setSingleShot(true);
            connection.idle->setInterval(m_limits.idleTimeout);
            QObject::connect(connection.idle, &QTimer::timeout, socket, [socket] {
                qCInfo(lcLoopback, "loopback connection closed: idle");
                socket->abort();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket] { receive(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_connections.erase(socket);
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::errorOccurred, this,
                             [socket](QAbstractSocket::SocketError error) {
                                 // A look for bytes that found none (makeRoom) is no error.
                                 if (error != QAbstractSocket::RemoteHostClosedError &&
                                     error != QAbstractSocket::SocketTimeoutError) {
                                     qCWarning(lcLoopback, "loopback recv error: %d", int(error));
                                 }
                             });
            connection.deadline = new QTimer(socket);
            connection.deadline->setSingleShot(true);
            QObject::connect(connection.deadline, &QTimer::timeout, socket, [this, socket] {
                const auto it = m_connections.find(socket);
                if (it != m_connections.end() && !it->second.answered) {
                    qCInfo(lcLoopback, "loopback connection closed: request not complete in time");
                    socket->abort();
                }
            });
            connection.idle->start();
            connection.deadline->start(std::min(m_limits.headDeadline, m_limits.requestDeadline));
            if (socket->bytesAvailable() > 0) {
                receive(socket);
            }
        }
    }

    // Makes sure a slot is free for one more connection: when every slot is taken, the slot of
    // an unanswered connection is reclaimed, the least advanced first (Stage) and of those the
    // oldest. A connection is read once more before it loses its slot, so that one whose request
    // has arrived meanwhile is served rather than dropped: what is closed is only a connection
    // whose peer has not sent its request. Answered connections take no slot (they close of
    // themselves once their answer is written); of them, only the newest few are kept.
    void makeRoom() {
        const int slotCount = std::max(m_limits.maxConnections, 1);
        while (true) {
            int answered = 0;
            QTcpSocket* oldestAnswered = nullptr;
            quint64 oldestAnsweredOrder = 0;
            QTcpSocket* victim = nullptr;
            const Connection* chosen = nullptr;
            for (const auto& [socket, connection] : m_connections) {
                if (connection.answered) {
                    if (answered++ == 0 || connection.order < oldestAnsweredOrder) {
                        oldestAnswered = socket;
                        oldestAnsweredOrder = connection.order;
                    }
                    continue;
                }
                if (chosen == nullptr || connection.stage < chosen->stage ||
                    (connection.stage == chosen->stage && connection.order < chosen->order)) {
                    victim = socket;
                    chosen = &connection;
                }
            }
            if (answered >= kAnsweredSlotsPerSlot * slotCount) {
                qCInfo(lcLoopback, "loopback connection closed: answered, not yet gone");
                close(oldestAnswered);
                continue;
            }
            if (int(m_connections.size()) - answered < slotCount) {
                return;
            }
            const Stage before = chosen->stage;
            const qsizetype received = chosen->buffer.size();
            // Reads what the peer has sent by now, which may answer or end it. A connection
            // this young may not have had the time to send its request: it is waited for a
            // little (blocking this thread only).
            const qint64 age = chosen->age.elapsed();
            victim->waitForReadyRead(
                age < kFirstBytesWait.count() ? int(kFirstBytesWait.count() - age) : 0);
            const auto it = m_connections.find(victim);
            if (it != m_connections.end() && !it->second.answered && it->second.stage == before &&
                it->second.buffer.size() == received) {
                qCInfo(lcLoopback, "loopback connection closed for a newer one: no request yet");
                close(victim);
            }
        }
    }

    // Closes a connection at once, without an answer.
    void close(QTcpSocket* socket) {
        m_connections.erase(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    void receive(QTcpSocket* socket) {
        const auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->second.answered) {
            socket->readAll();
            return;
        }
        Connection& connection = it->second;
        connection.buffer += socket->readAll();
        connection.idle->start();
        if (connection.stage != Stage::request) {
            switch (readRequestLine(connection.buffer)) {
                case RequestLine::incomplete:
                    if (!connection.buffer.isEmpty()) {
                        connection.stage = Stage::requestLine;
                    }
                    break;
                case RequestLine::awaited:
                    connection.stage = Stage::request;
                    break;
                case RequestLine::unrouted:
                    answer(socket, "404 Not Found", "not found", "text/plain; charset=utf-8");
                    return;
                case RequestLine::malformed:
                    qCWarning(lcLoopback, "loopback request refused: malformed request line");
                    answer(socket, "400 Bad Request", "bad request", "text/plain; charset=utf-8");
                    return;
            }
        }
        const ParseOutcome outcome = parseRequest(connection.buffer, m_limits);
        switch (outcome.state) {
            case ParseState::incomplete:
                if (connection.stage == Stage::request && !connection.headComplete &&
                    connection.buffer.contains(kHeadEnd)) {
                    // The head is in: the rest of the request has what is left of its deadline.
                    connection.headComplete = true;
                    connection.deadline->start(std::max<qint64>(
                        m_limits.requestDeadline.count() - connection.age.elapsed(), 0));
                }
                return;
            case ParseState::refused:
                qCWarning(lcLoopback,
                          "loopback request refused: malformed, or size or length out of bounds");
                answer(socket, "400 Bad Request", "bad request", "text/plain; charset=utf-8");
                return;
            case ParseState::complete:
                route(socket, outcome.request);
                return;
        }
    }

    void route(QTcpSocket* socket, const HttpRequest& request) {
        if (request.method == QLatin1String("OPTIONS")) {
            QByteArray head = "HTTP/1.1 204 No Content\r\n";
            head += "Access-Control-Allow-Origin: " + m_allowedOrigin.toUtf8() + "\r\n";
            head += "Access-Control-Allow-Methods: POST, OPTIONS\r\n";
            head += "Access-Control-Allow-Headers: content-type\r\n";
            head += "Access-Control-Max-Age: 600\r\n";
            head += "Content-Length: 0\r\n";
            head += "Connection: close\r\n\r\n";
            send(socket, head);
            return;
        }
        if (request.method == QLatin1String("POST") &&
            request.path.startsWith(QLatin1String("/callback"))) {
            handleCallback(socket, request);
            return;
        }
        answer(socket, "404 Not Found", "not found", "text/plain; charset=utf-8");
    }

    void handleCallback(QTcpSocket* socket, const HttpRequest& request) {
        const auto header = [&](const char* name) -> std::optional<QString> {
            const auto it = request.headers.find(QString::fromLatin1(name));
            return it == request.headers.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        const auto origin = header("origin");
        if (!origin || *origin != m_allowedOrigin) {
            qCWarning(lcLoopback, "loopback callback rejected: origin mismatch");
            answer(socket, "403 Forbidden", "origin mismatch", "text/plain; charset=utf-8");
            return;
        }
        if (!header("content-type")
                 .value_or(QString())
                 .toLower()
                 .startsWith(QLatin1String("application/json"))) {
            qCWarning(lcLoopback, "loopback callback rejected: non-JSON content-type");
            answer(socket, "415 Unsupported Media Type", "expected application/json",
                   "text/plain; charset=utf-8");
            return;
        }
        QString token;
        std::optional<QString> state;
        if (!request.body.isEmpty()) {
            if (auto document = json::Document::parse(request.body);
                document && document->root().isObject()) {
                const json::Ref tokenValue = document->root().find("customToken");
                const json::Ref stateValue = document->root().find("state");
                if (tokenValue.isValid() && tokenValue.isString()) {
                    token = tokenValue.toQString();
                }
                if (stateValue.isValid() && stateValue.isString()) {
                    state = stateValue.toQString();
                }
            }
        }
        if (token.isEmpty() || !state) {
            answer(socket, "400 Bad Request", "missing customToken/state",
                   "text/plain; charset=utf-8");
            return;
        }
        if (!constantTimeEquals(*state, m_expectedState)) {
            qCWarning(lcLoopback, "loopback callback rejected: state mismatch");
            answer(socket, "403 Forbidden", "state mismatch", "text/plain; charset=utf-8");
            return;
        }
        if (m_finished) {
            qCInfo(lcLoopback, "loopback callback after the end: ignored");
            answer(socket, "410 Gone", "sign-in already finished", "text/plain; charset=utf-8");
            return;
        }
        answer(socket, "200 OK", "{\"ok\":true}", "application/json");
        finish(LoopbackAuthServer::Callback{token});
    }

    void answer(QTcpSocket* socket, const char* status, const char* body, const char* contentType) {
        const QByteArray bytes(body);
        QByteArray message = "HTTP/1.1 " + QByteArray(status) + "\r\n";
        message += "Access-Control-Allow-Origin: " + m_allowedOrigin.toUtf8() + "\r\n";
        message += "Content-Type: " + QByteArray(contentType) + "\r\n";
        message += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n";
        message += "Connection: close\r\n\r\n";
        message += bytes;
        send(socket, message);
    }

    void send(QTcpSocket* socket, const QByteArray& message) {
        if (const auto it = m_connections.find(socket); it != m_connections.end()) {
            it->second.answered = true;
            it->second.buffer = QByteArray();
            it->second.idle->start();  // a peer that never reads is still closed in time
        }
        socket->write(message);
        socket->disconnectFromHost();  // after the answer has been written
    }

    LoopbackAuthServer* m_owner;
    QString m_allowedOrigin;
    QString m_expectedState;
    LoopbackAuthServer::Limits m_limits;
    QTcpServer* m_server = nullptr;
    std::map<QTcpSocket*, Connection> m_connections;
    quint64 m_accepted = 0;
    bool m_finished = false;
    bool m_waiting = false;
};

QString LoopbackAuthServer::LoopbackError::description() const {
    switch (kind) {
        case Kind::failedToStart:
            return QStringLiteral("the sign-in listener failed to start: ") + message;
        case Kind::timedOut:
            return QStringLiteral("the sign-in listener timed out");
        case Kind::cancelled:
            break;
    }
    return QStringLiteral("the sign-in listener was cancelled");
}

LoopbackAuthServer::LoopbackAuthServer(QString allowedOrigin, QString expectedState,
                                       QObject* parent)
    : LoopbackAuthServer(std::move(allowedOrigin), std::move(expectedState), Limits{}, parent) {}

LoopbackAuthServer::LoopbackAuthServer(QString allowedOrigin, QString expectedState, Limits limits,
                                       QObject* parent)
    : QObject(parent), m_allowedOrigin(allowedOrigin) {
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("ziri.roredodaz.vivevod.loopback"));
    m_listener =
        new LoopbackListener(this, std::move(allowedOrigin), std::move(expectedState), limits);
    m_listener->moveToThread(m_thread);
    m_thread->start();
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this,
            [this] { finish(std::unexpected(LoopbackError::timedOut())); });
}

LoopbackAuthServer::~LoopbackAuthServer() {
    LoopbackListener* listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

std::expected<quint16, LoopbackAuthServer::LoopbackError> LoopbackAuthServer::start() {
    auto promise = std::make_shared<std::promise<std::expected<quint16, QString>>>();
    auto future = promise->get_future();
    LoopbackListener* listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener, promise] { promise->set_value(listener->listen()); },
        Qt::QueuedConnection);
    if (future.wait_for(kReadyWait) != std::future_status::ready) {
        cancel();
        return std::unexpected(
            LoopbackError::failedToStart(QStringLiteral("listener did not become ready")));
    }
    auto port = future.get();
    if (!port) {
        cancel();
        return std::unexpected(LoopbackError::failedToStart(port.error()));
    }
    return *port;
}

void LoopbackAuthServer::finish(Result result) {
    LoopbackListener* listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener, result] { listener->finish(result); }, Qt::QueuedConnection);
}

QCoro::Task<LoopbackAuthServer::Result> LoopbackAuthServer::waitForCallback(
    std::chrono::milliseconds timeout) {
    m_delivered.reset();
    m_timeout.start(timeout);
    LoopbackListener* listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener] { listener->installWaiter(); }, Qt::QueuedConnection);
    Result result = co_await ResultAwaiter{this};
    m_timeout.stop();
    co_return result;
}

LoopbackAuthServer::Result LoopbackAuthServer::ResultAwaiter::await_resume() const {
    Result result = std::move(*server->m_delivered);
    server->m_delivered.reset();
    server->m_waiter = {};
    return result;
}

void LoopbackAuthServer::deliver(Result result) {
    m_delivered = std::move(result);
    if (m_waiter) {
        std::exchange(m_waiter, {}).resume();
    }
}

}  // namespace vivevod
