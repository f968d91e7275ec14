/*
 * Serves one prepared answer to whatever request arrives, so that a client can be tested against
 * exact bytes, including broken transfers. The static builders produce a head and a wire body, and
 * cut() marks where the connection is to drop. For each connection the server collects bytes until
 * a whole request is in, writes the current answer and closes. The answer is looked up when the
 * request is complete, so a test sets it before that.
 */
#include "CannedHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace vivevod::test {
namespace {

// Statuses from 300 up all get the same phrase: 500 gives "HTTP/1.1 500 Failed".
QByteArray statusLine(int status) {
    return "HTTP/1.1 " + QByteArray::number(status) + (status < 300 ? " OK" : " Failed") + "\r\n";
}

}  // namespace

CannedHttpServer::Answer CannedHttpServer::sized(const QByteArray& body, int status,
                                                 const QByteArray& contentType) {
    // The head ends after its last field's line break; receive() adds the Connection field and the
    // empty line.
    return {statusLine(status) + "Content-Type: " + contentType +
                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n",
            body, std::nullopt};
}

CannedHttpServer::Answer CannedHttpServer::deflated(const QByteArray& body, int status,
                                                    const QByteArray& contentType) {
    // qCompress gives a zlib stream after a four-byte length: the stream is the "deflate" coding.
    const QByteArray compressed = qCompress(body).mid(4);
    // The announced length is that of the compressed bytes, since Content-Length counts what goes
    // on the wire.
    return {statusLine(status) + "Content-Type: " + contentType +
                "\r\nContent-Encoding: deflate\r\nContent-Length: " +
                QByteArray::number(compressed.size()) + "\r\n",
            compressed, std::nullopt};
}

// Each chunk is its size in hexadecimal, a line break, the data and a line break. A 40-byte body
// with the default size gives chunks headed 10, 10 and 8. An empty body gives only the closing
// chunk. `chunkSize` must be positive, or the loop would not advance.
CannedHttpServer::Answer CannedHttpServer::chunked(const QByteArray& body, qsizetype chunkSize,
                                                   int status, const QByteArray& contentType) {
    QByteArray wire;
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        const QByteArray piece = body.mid(at, chunkSize);
        wire += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    wire += "0\r\n\r\n";
    return {
        statusLine(status) + "Content-Type: " + contentType + "\r\nTransfer-Encoding: chunked\r\n",
        wire, std::nullopt};
}

// Only marks the answer; receive() does the cutting. A value at or above the body's size has no
// effect.
CannedHttpServer::Answer CannedHttpServer::cut(Answer answer, qsizetype bytes) {
    answer.cutAfterBytes = bytes;
    return answer;
}

// The cuts assume a body longer than the cut. For JSON of 16 bytes or more the first chunk starts
// with "10" and a line break, 4 bytes, so the cut at 6 leaves 2 bytes of its data.
std::vector<CannedHttpServer::Case> CannedHttpServer::jsonCases(const QByteArray& json) {
    const Answer chunkedWhole = chunked(json);
    return {
        {"with its length", sized(json), true},
        {"with its length, cut", cut(sized(json), json.size() / 2), false},
        {"with its length, cut before the body", cut(sized(json), 0), false},
        {"refused with its length, cut", cut(sized(json, 500), 4), false},
        {"compressed though asked for as it is", deflated(json), false},
        {"compressed, cut", cut(deflated(json), 10), false},
        {"chunked", chunkedWhole, true},
        {"chunked, cut", cut(chunkedWhole, chunkedWhole.body.size() / 2), false},
        {"chunked, cut in the first chunk", cut(chunkedWhole, 6), false},
    };
}

CannedHttpServer::CannedHttpServer(QObject* parent) : QObject(parent) {
    m_server = new QTcpServer(this);
    // Port 0 lets the system pick a free port, which url() then reads back.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        qFatal("canned HTTP server: cannot listen on 127.0.0.1");
    }
    connect(m_server, &QTcpServer::newConnection, this, &CannedHttpServer::accept);
}

CannedHttpServer::~CannedHttpServer() = default;

QUrl CannedHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path));
}

void CannedHttpServer::accept() {
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // Creates the empty buffer that receive() looks for; a socket without one is ignored.
        m_buffers[socket];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.erase(socket);
            // The socket is still emitting its signal here, so it must not be deleted directly.
            socket->deleteLater();
        });
    }
}

// Called for each arrival of data. A request may come in several pieces, so the buffer grows and
// is examined from its start until head and body are complete.
void CannedHttpServer::receive(QTcpSocket* socket) {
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
    qsizetype length = 0;
    for (const QByteArray& line : buffer.left(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 &&
            line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0) {
            // Trimming removes the carriage return that splitting at '\n' leaves on the line.
            // Without the field the length stays 0.
            length = line.mid(colon + 1).trimmed().toLongLong();
        }
    }
    // The 4 is the empty line's separator. With the head ending at 50 and a length of 20, the
    // buffer needs 74 bytes.
    if (buffer.size() - headEnd - 4 < length) {
        return;
    }
    // Ends the life of `buffer`, which refers into this entry. With the signal disconnected too, a
    // connection gets one answer.
    m_buffers.erase(it);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    ++m_requests;
    socket->write(m_answer.head + "Connection: close\r\n\r\n");
    // The head has already announced the full body, so the client sees a transfer that stops
    // early. The flush comes first because abort() discards unsent data.
    if (m_answer.cutAfterBytes && *m_answer.cutAfterBytes < m_answer.body.size()) {
        socket->write(m_answer.body.left(*m_answer.cutAfterBytes));
        socket->flush();
        socket->abort();
        return;
    }
    socket->write(m_answer.body);
    // Closes only after the pending bytes are written, unlike abort().
    socket->disconnectFromHost();
}

}  // namespace vivevod::test
