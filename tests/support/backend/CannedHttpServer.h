#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace vivevod::test {

// An HTTP/1.1 server on 127.0.0.1 that a test starts, answering every request with one canned
// answer written byte for byte: a head and a body as they go on the wire. An answer may be cut:
// only the first bytes of its body go out, then the connection drops. Every answer closes its
// connection. Main thread.
class CannedHttpServer : public QObject {
    Q_OBJECT
  public:
    struct Answer {
        QByteArray head;  // the status line and header fields, without the empty line
        QByteArray body;  // as it goes on the wire (compressed, chunked)
        std::optional<qsizetype> cutAfterBytes;  // drop the connection after this much body
    };

    // `body` with its length announced, as it is or compressed with deflate.
    static Answer sized(const QByteArray& body, int status = 200,
                        const QByteArray& contentType = "application/json");
    static Answer deflated(const QByteArray& body, int status = 200,
                           const QByteArray& contentType = "application/json");
    // `body` in chunks of `chunkSize` bytes and the last, empty chunk; no length announced.
    static Answer chunked(const QByteArray& body, qsizetype chunkSize = 16, int status = 200,
                          const QByteArray& contentType = "application/json");
    // `answer` with its body cut after `bytes` bytes of the wire.
    static Answer cut(Answer answer, qsizetype bytes);

    // The ways `json` can come to a client of the hosted service that asks for it uncompressed:
    // with or without its length, compressed all the same, whole or cut. `whole` says whether
    // the client must take the answer (its body then is `json`) or fail it as a transport fault.
    struct Case {
        const char* name;
        Answer answer;
        bool whole;
    };
    static std::vector<Case> jsonCases(const QByteArray& json);

    explicit CannedHttpServer(QObject* parent = nullptr);
    ~CannedHttpServer() override;

    QUrl url(const QString& path = QStringLiteral("/")) const;
    void setAnswer(Answer answer) { m_answer = std::move(answer); }
    int requestCount() const { return m_requests; }

  private:
    void accept();
    void receive(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    std::map<QTcpSocket*, QByteArray> m_buffers;
    Answer m_answer;
    int m_requests = 0;
};

}  // namespace vivevod::test
