/*
 * Exercises the sync client from the request it builds to the error or value it returns. Three
 * kinds of counterpart serve the cases: a transport that never touches the network, for the
 * mapping of answers; the fixture's fake service, for whole exchanges and faults; and small
 * loopback servers that control when and how many bytes arrive. The cases run a call to its end
 * and then look at two things: the result, and what the counterpart recorded as sent. The second
 * matters as much as the first, since several rules say that nothing may leave the client or that
 * it must stop reading early.
 */
#include "CannedHttpServer.h"
#include "SyncTestSupport.h"
#include "support/TestRegistry.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vivevod;
using namespace vivevod::sync;
using namespace vivevod::sync::test;
using Fault = vivevod::test::FakeBackendService::Fault;

namespace {

// A transport that records the request and answers with a canned answer.
class CannedTransport : public SyncTransport {
  public:
    SyncHttpAnswer answer;
    std::vector<SyncHttpRequest> sent;
    // Takes the request by value, as a coroutine should, since a reference could outlive its
    // object. The answer is copied and not moved out, so one canned answer serves any number of
    // calls.
    QCoro::Task<std::expected<SyncHttpAnswer, SyncError>> send(SyncHttpRequest request) override {
        sent.push_back(std::move(request));
        co_return answer;
    }
};

// An HTTP/1.1 server on 127.0.0.1 that answers every request with `head`, then sends `chunk`
// again and again, `interval` apart, until `total` body bytes went out, and closes. It writes no
// further while a client leaves what was sent unread, so `sent` tells how much a client took.
class StreamingServer : public QObject {
  public:
    // Status line and header lines without the blank line that ends them; serve() adds it. Set
    // this and the fields below before a client connects.
    QByteArray head;
    QByteArray chunk;
    std::chrono::milliseconds interval{0};
    qint64 total = 0;
    // Counts the bytes handed to the socket, over all connections. Up to about five chunks of them
    // may still wait in the socket's buffer.
    qint64 sent = 0;

    StreamingServer() {
        // One signal can stand for several waiting connections, hence the loop until none is left.
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                serve(socket);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString& path = {}) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

  private:
    // Collects the request until its blank line and then starts the answer. The buffer is shared
    // with the handler, so it lives as long as the socket's connection to it.
    void serve(QTcpSocket* socket) {
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            // Looked at before the new bytes are added, so that the answer starts just once: when
            // the blank line first shows up, and not again for bytes that follow, such as a
            // request body.
            const bool answering = request->contains("\r\n\r\n");
            request->append(socket->readAll());
            if (!answering && request->contains("\r\n\r\n")) {
                socket->write(head + "\r\n\r\n");
                pump(socket, std::make_shared<qint64>(0));
            }
        });
    }
    // Sends one piece and arms a timer for the next, instead of looping. Server and client share
    // the test's thread, so a loop here would keep the client from ever reading.
    void pump(QTcpSocket* socket, std::shared_ptr<qint64> written) {
        // The client has hung up. Nothing more is counted, and `sent` keeps the value the test
        // compares with `total`.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        if (*written >= total) {
            // Qt writes out what is still buffered before it closes, so the last pieces are not
            // lost.
            socket->disconnectFromHost();
            return;
        }
        std::chrono::milliseconds next = interval;
        // Qt buffers without a limit, so the server holds back itself. With chunks of 64 KiB it
        // pauses above 256 KiB unsent and looks again after 1 ms; without this `sent` would run up
        // to `total` whether the client reads or not.
        if (socket->bytesToWrite() > 4 * chunk.size()) {
            next = std::chrono::milliseconds(1);
        } else {
            // The last piece is cut to what is left, so the body never exceeds `total`.
            const QByteArray piece = chunk.left(total - *written);
            socket->write(piece);
            *written += piece.size();
            sent += piece.size();
        }
        // The socket is the timer's context: once it is deleted, the pending call is dropped and
        // never sees a dangling pointer.
        QTimer::singleShot(next, socket, [this, socket, written] { pump(socket, written); });
    }

    QTcpServer m_server;
};

// An HTTP/1.1 server on 127.0.0.1, on a thread of its own (so that it goes on while the test's
// thread is busy), that answers one request with a chunked 200 answer of `total` bytes, written
// as fast as the connection takes them, and counts what the connection took.
class FloodingServer {
  public:
    explicit FloodingServer(qint64 total) : m_total(total) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address has port 0, so the system picks a free port, and getsockname() then reads it
        // back into the same structure. The calls depend on one another in this order.
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            qFatal("flooding server: cannot listen");
        }
        m_port = ntohs(address.sin_port);
        // Started last, when the listener and the port are set, because serve() uses the listener
        // at once.
        m_thread = std::thread([this] { serve(); });
    }
    ~FloodingServer() {
        // The thread still uses the listener, so it is joined before the listener is closed. The
        // join ends because serve() gives up when no client comes, when the client hangs up, or
        // when a send makes no progress for 20 seconds.
        m_thread.join();
        ::close(m_listener);
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    // Called from the test's thread while serve() is still counting, hence the atomic. The framing
    // of the chunks is counted too.
    qint64 sent() const { return m_sent.load(); }

  private:
    void serve() {
        pollfd waiting{m_listener, POLLIN, 0};
        // Waits at most 20 seconds for a client; a plain accept() would block the destructor
        // forever if a test failed before it connected.
        if (::poll(&waiting, 1, 20000) != 1) {
            return;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        // Limits each blocking send and receive, so that a client that stops reading without
        // closing cannot hold the thread.
        const timeval patience{20, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        char request[4096];
        (void)::recv(connection, request, sizeof request, 0);
        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        const QByteArray data(64 << 10, 'x');
        // The size line is hexadecimal: 65536 bytes are announced as "10000", which makes 65545
        // bytes with both line breaks.
        const QByteArray chunk = QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE would end the whole test process, and the client closing early is just what is
        // expected here.
        bool open = ::send(connection, head.constData(), size_t(head.size()), MSG_NOSIGNAL) > 0;
        while (open && m_sent.load() < m_total) {
            const ssize_t written =
                ::send(connection, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            open = written > 0;
            // A failed send returns -1, which must not lower the count.
            m_sent += std::max<ssize_t>(written, 0);
        }
        ::close(connection);
    }

    qint64 m_total = 0;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

SyncHttpAnswer answerOf(int status, QByteArray body,
                        std::vector<std::pair<QByteArray, QByteArray>> headers = {}) {
    SyncHttpAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

}  // namespace

class SyncClientTest : public QObject {
    Q_OBJECT
  private slots:
    void framesJsonCallsAndEscapesIdentifiers() {
        SyncServiceFixture f;
        auto bootstrap = run(f.client().bootstrap());
        QVERIFY2(bootstrap, why(bootstrap).constData());
        QCOMPARE(bootstrap->ownerScope, f.ownerScope);
        // The backend records what really arrived, so the checks cover the request as sent and not
        // as the client meant it.
        const auto request = f.backend.requestsTo(QStringLiteral("/v1/me/sync/bootstrap")).at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("authorization"), "Bearer " + f.token.toUtf8());
        QCOMPARE(request.header("x-vivevod-client"), QByteArray("linux"));
        // A GET without a body must not claim a content type.
        QVERIFY(request.header("content-type").isEmpty());
        QVERIFY(request.body.isEmpty() && request.query.isEmpty());

        QCOMPARE(SyncClient::escapePathSegment(QStringLiteral("Ab-9._~")).value(),
                 QStringLiteral("Ab-9._~"));
        // An unescaped slash would open another path segment and a bare percent sign would read as
        // the start of an escape, so an id could address a different route.
        QCOMPARE(SyncClient::escapePathSegment(QStringLiteral("a b/c%")).value(),
                 QStringLiteral("a%20b%2Fc%25"));
        QCOMPARE(SyncClient::escapePathSegment(QStringLiteral("é")).value(), QStringLiteral("é"));
        // An id with a lone surrogate has no UTF-8 form: refused, never sent raw.
        QString broken = QStringLiteral("doc");
        broken.append(QChar(0xD800));
        QVERIFY(!SyncClient::escapePathSegment(broken));
        // Cleared first, so that the empty list further down proves that the refused id caused no
        // request.
        f.backend.clearRequests();
        const auto refused = run(f.client().requestUploadURL(broken, 3));
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, SyncError::Kind::invalidResponse);
        QVERIFY(f.backend.requests().empty());

        // The id has no document, but the point is the recorded path: the slash arrives as %2F and
        // the id is still one segment.
        auto missing = run(f.client().requestUploadURL(QStringLiteral("no such/doc"), 3));
        QCOMPARE(missing.error().kind, SyncError::Kind::notFound);
        QCOMPARE(f.backend.requests().back().path,
                 QStringLiteral("/v1/me/sync/documents/no%20such%2Fdoc/upload-url"));
        QCOMPARE(f.backend.requests().back().header("content-type"),
                 QByteArray("application/json"));

        f.backend.clearRequests();
        // Without a limit the client asks for pages of 500; the second call shows a given limit
        // taking its place.
        QVERIFY(run(f.client().changes(0)));
        QVERIFY(run(f.client().changes(7, 50)));
        QCOMPARE(f.backend.requests().at(0).query, QStringLiteral("cursor=0&limit=500"));
        QCOMPARE(f.backend.requests().at(1).query, QStringLiteral("cursor=7&limit=50"));
    }

    void tokenFailureSendsNothing() {
        auto transport = std::make_shared<CannedTransport>();
        SyncClient client(
            {QUrl(QStringLiteral("https://sync.example")), QStringLiteral("linux"), 500}, transport,
            []() -> QCoro::Task<std::expected<QString, QString>> {
                // The token source fails before a request exists. Its text becomes the message,
                // and the error counts as one where the request never reached the server.
                co_return std::unexpected(QStringLiteral("signed out"));
            });
        const auto result = run(client.bootstrap());
        QCOMPARE(result.error().description(), QStringLiteral("transportFailure(signed out)"));
        QVERIFY(result.error().requestNeverReachedServer);
        QVERIFY(result.error().serviceUnreachable);
        QVERIFY(transport->sent.empty());
    }

    void mapsAnswersOntoErrors_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QString>("expected");
        // Longer than the 512 characters that are kept of a body without a readable "error" field,
        // so the next row but one shows the cut.
        const QByteArray html(2000, 'h');
        QTest::newRow("404 envelope")
            << 404 << QByteArray("{\"error\":\"gone\"}") << QByteArray() << "notFound(gone)";
        QTest::newRow("404 html") << 404 << html << QByteArray()
                                  << QStringLiteral("notFound(%1)").arg(QString(512, 'h'));
        // A 409 has two meanings. The reason "document_deleted" makes it a deletion only when no
        // head comes along; a head, even the unreadable {} below, makes it a conflict.
        QTest::newRow("409 deleted")
            << 409 << QByteArray("{\"reason\":\"document_deleted\"}") << QByteArray()
            << "documentDeleted({\"reason\":\"document_deleted\"})";
        QTest::newRow("409 head") << 409 << QByteArray("{\"error\":\"moved\",\"head\":{\"seq\":4}}")
                                  << QByteArray() << "conflict(head: seq 4, moved)";
        QTest::newRow("409 not json")
            << 409 << QByteArray("nope") << QByteArray() << "conflict(head: none, nope)";
        QTest::newRow("409 bad head")
            << 409 << QByteArray("{\"reason\":\"document_deleted\",\"head\":{}}") << QByteArray()
            << "conflict(head: none, {\"reason\":\"document_deleted\","
               "\"head\":{}})";
        // Other 4xx answers become client errors. What is neither 2xx nor 4xx counts as a server
        // error, the redirect 300 included.
        QTest::newRow("410") << 410 << QByteArray() << QByteArray() << "clientError(410, )";
        QTest::newRow("503") << 503 << QByteArray("{}") << QByteArray() << "serverError(503, {})";
        QTest::newRow("300") << 300 << QByteArray() << QByteArray() << "serverError(300, )";
        QTest::newRow("429 30") << 429 << QByteArray() << QByteArray("30")
                                << "rateLimited(retryAfter: 30.0)";
        // Only a plain number of seconds is read from Retry-After. A date, or a number after a
        // blank as in the next row, gives no delay instead of a guessed one.
        QTest::newRow("429 date") << 429 << QByteArray()
                                  << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT")
                                  << "rateLimited(retryAfter: -)";
        QTest::newRow("429 blank")
            << 429 << QByteArray() << QByteArray(" 30") << "rateLimited(retryAfter: -)";
        QTest::newRow("200 empty") << 200 << QByteArray() << QByteArray() << "decodingFailure";
        // Any status from 200 to 299 is a success as far as the status goes, but the body is still
        // judged: it has to decode, and "ok" has to be true.
        QTest::newRow("299 ok") << 299 << QByteArray("{\"ok\":true}") << QByteArray() << "";
        QTest::newRow("200 ok false") << 200 << QByteArray("{\"ok\":false}") << QByteArray()
                                      << "invalidResponse(service answered \"ok\": false for "
                                         "/wraps/w1)";
    }
    void mapsAnswersOntoErrors() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QString, expected);
        auto transport = std::make_shared<CannedTransport>();
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        // Rows without a value send no header at all, which is not the same as an empty one.
        if (!retryAfter.isEmpty()) {
            headers.emplace_back("retry-after", retryAfter);
        }
        transport->answer = answerOf(status, body, headers);
        SyncClient client(
            {QUrl(QStringLiteral("https://sync.example/api")), QStringLiteral("linux"), 500},
            transport, []() -> QCoro::Task<std::expected<QString, QString>> {
                co_return QStringLiteral("t");
            });
        // A call whose success needs nothing but {"ok":true}, so one body can serve for the whole
        // table.
        const auto result = run(client.deleteWrap(QStringLiteral("w1")));
        // The base address has a path of its own, and "/api" must stay in front of the route.
        QCOMPARE(transport->sent.at(0).url.toString(),
                 QStringLiteral("https://sync.example/api/v1/me/sync/wraps/w1"));
        QVERIFY(!transport->sent.at(0).body);
        if (expected.isEmpty()) {
            QVERIFY(result.has_value());
            return;
        }
        QVERIFY(!result);
        // A message empty as text is still a message; "-" stands only for none.
        QString text = result.error().description();
        if (expected == QLatin1String("decodingFailure")) {
            QCOMPARE(result.error().kind, SyncError::Kind::decodingFailure);
            QCOMPARE(result.error().message, std::optional<QString>(QString()));
            return;
        }
        QCOMPARE(text, expected);
    }

    void transfersGoOnlyWhereAndHowTheyMay() {
        SyncServiceFixture f;
        SyncClient client = f.client();
        SyncUploadTicket ticket;
        ticket.uploadMethod = QStringLiteral("PUT");
        ticket.uploadUrl = QString();
        QCOMPARE(run(client.upload("x", ticket)).error().description(),
                 QStringLiteral("invalidResponse(upload URL was not a valid URL)"));
        // Plain http to a distant host is refused, while the loopback addresses used elsewhere in
        // these tests are accepted with it.
        ticket.uploadUrl = QStringLiteral("http://example.com/blob");
        QCOMPARE(run(client.upload("x", ticket)).error().kind, SyncError::Kind::invalidResponse);
        // The address is now acceptable and only the method is wrong; the empty request list shows
        // that the client itself refused it.
        ticket.uploadUrl = f.backend.origin().toString() + QStringLiteral("/storage/k");
        ticket.uploadMethod = QStringLiteral("DELETE");
        QCOMPARE(run(client.upload("x", ticket)).error().kind, SyncError::Kind::invalidResponse);
        QVERIFY(f.backend.requestsTo(QStringLiteral("/storage/k")).empty());
        // A storage refusal keeps its whole body; a download's 404 is a storage error.
        ticket.uploadMethod = QStringLiteral("PUT");
        // The address carries no signature, so this request goes out and the storage answers 403.
        const auto refused = run(client.upload("x", ticket));
        QCOMPARE(refused.error().kind, SyncError::Kind::storageError);
        QCOMPARE(refused.error().status, 403);
        QVERIFY(refused.error().message->contains(QLatin1String("SignatureDoesNotMatch")));
        const auto stored = f.backend.requestsTo(QStringLiteral("/storage/k")).at(0);
        // The bearer token belongs to the service. A signed address needs none, so neither it nor
        // the client header may go to the storage.
        QVERIFY(stored.header("authorization").isEmpty() &&
                stored.header("x-vivevod-client").isEmpty());
        QCOMPARE(run(client.download(QStringLiteral("ftp://example.com/x"))).error().kind,
                 SyncError::Kind::invalidResponse);
        QCOMPARE(run(client.download(QStringLiteral("not a url"))).error().description(),
                 QStringLiteral("invalidResponse(download URL was not a valid URL)"));

        // A whole round: ticket, upload, commit, download.
        const QString docId = f.createDocument();
        const QByteArray body("sealed bytes");
        auto issued = run(client.requestUploadURL(docId, body.size()));
        QVERIFY2(issued, why(issued).constData());
        const auto uploaded = run(client.upload(body, *issued));
        QVERIFY2(uploaded, why(uploaded).constData());
        // No parent is named, which is right for the first version of a document; it gets sequence
        // 1.
        auto committed = run(client.commitVersion(docId, {issued->versionId, std::nullopt, "dev",
                                                          Base64Data{sha256(body)}, body.size()}));
        QVERIFY2(committed, why(committed).constData());
        QCOMPARE(committed->seq, 1);
        auto urls = run(client.downloadURLs({issued->versionId}));
        QVERIFY(urls && urls->urls.size() == 1);
        const auto fetched = run(client.download(urls->urls[0].downloadUrl));
        QVERIFY2(fetched, why(fetched).constData());
        QCOMPARE(fetched->body, body);
        // The compare-and-swap: a stale parent meets the head.
        auto again = run(client.requestUploadURL(docId, body.size()));
        // The upload itself succeeds, since bodies are not compared with the head. Only the commit
        // is.
        QVERIFY(run(client.upload(body, *again)));
        // Again without a parent, but the document now has a head, so the commit loses. The error
        // carries that head, sequence 1 with its version id, for the caller to continue from.
        auto stale = run(client.commitVersion(
            docId, {again->versionId, std::nullopt, "dev", Base64Data{sha256(body)}, body.size()}));
        QVERIFY(!stale);
        QCOMPARE(stale.error().kind, SyncError::Kind::conflict);
        QVERIFY(stale.error().head);
        QCOMPARE(stale.error().head->seq, 1);
        QCOMPARE(stale.error().head->versionId, std::optional<QString>(issued->versionId));
    }

    void faultsArriveAsTheirErrors() {
        SyncServiceFixture f;
        SyncClient client = f.client();
        const QString path = QStringLiteral("/v1/me/sync/bootstrap");
        Fault limited;
        limited.status = 429;
        f.backend.setFault(path, limited, {{{"Retry-After", "12"}}, std::nullopt});
        const SyncError limitedError = run(client.bootstrap()).error();
        QCOMPARE(limitedError.description(), QStringLiteral("rateLimited(retryAfter: 12.0)"));
        QVERIFY(!limitedError.requestNeverReachedServer);
        // The request arrived and its answer was cut off: whether it took effect is unknown.
        Fault cut;
        // Ends the answer after five bytes. As the service did answer, the failure must not count
        // as unreachable either.
        cut.cutAfterBytes = 5;
        f.backend.setFault(path, cut);
        const SyncError cutError = run(client.bootstrap()).error();
        QCOMPARE(cutError.kind, SyncError::Kind::transportFailure);
        QVERIFY(!cutError.requestNeverReachedServer);
        QVERIFY(!cutError.serviceUnreachable);
        // A service down for a while says how long, as a busy one does.
        Fault down;
        down.status = 503;
        f.backend.setFault(path, down, {{{"Retry-After", "40"}}, std::nullopt});
        const SyncError downError = run(client.bootstrap()).error();
        QCOMPARE(downError.kind, SyncError::Kind::serverError);
        QCOMPARE(downError.retryAfter, std::optional<double>(40.0));
        QVERIFY(!downError.serviceUnreachable);
        f.backend.clearFaults();
        // Fetched while the tokens are valid and the server still listens, because the last step
        // needs a ticket and could no longer get one.
        const auto ticket = run(client.requestUploadURL(f.createDocument(), 4));
        QVERIFY(ticket);
        f.backend.revokeAllTokens();
        QCOMPARE(run(client.bootstrap()).error().kind, SyncError::Kind::unauthorized);
        // Nothing listens any more: the connection is refused before anything is sent. The
        // service could not be reached; a storage address that cannot be reached is no word on
        // the service.
        f.backend.stopListening();
        const SyncError refused = run(client.bootstrap()).error();
        QCOMPARE(refused.kind, SyncError::Kind::transportFailure);
        QVERIFY(refused.requestNeverReachedServer);
        QVERIFY(refused.serviceUnreachable);
        // The ticket's address is on the same stopped server, yet the flag stays false: it speaks
        // of the service and not of the storage.
        const SyncError storage = run(client.upload("FOLD", *ticket)).error();
        QCOMPARE(storage.kind, SyncError::Kind::transportFailure);
        QVERIFY(!storage.serviceUnreachable);
    }

    // An answer is read only as far as it can legitimately hold: past that the client stops
    // reading at once (a refusal keeps its first bytes), whether or not the length was announced.
    void answersAreHeldToWhatTheyCanHold_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("expected");
        const QByteArray json = "Content-Type: application/json\r\nConnection: close";
        QTest::newRow("a page without its length")
            << "HTTP/1.1 200 OK\r\n" + json
            << QStringLiteral("invalidResponse(the answer was larger");
        // The announced 1 GiB is far more than the server would send. The refusal may not wait for
        // that much to arrive.
        QTest::newRow("a page announcing 1 GiB")
            << "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n" + json
            << QStringLiteral("invalidResponse(the answer was larger");
        QTest::newRow("a refusal without end")
            << "HTTP/1.1 503 Service Unavailable\r\n" + json
            << QStringLiteral("serverError(503, ") + QString(512, QLatin1Char(' ')) +
                   QLatin1Char(')');
    }
    void answersAreHeldToWhatTheyCanHold() {
        QFETCH(QByteArray, head);
        QFETCH(QString, expected);
        StreamingServer server;
        server.head = head;
        // Spaces are legal before a JSON value, so the body never becomes invalid on the way and
        // only its size can end the reading.
        server.chunk = QByteArray(64 << 10, ' ');
        server.total = qint64(64) << 20;
        const auto changes = run(clientFor(server.url(), QStringLiteral("token")).changes(0));
        QVERIFY(!changes);
        // Only the start is compared, as the message goes on with details these rows do not fix.
        QVERIFY2(changes.error().description().startsWith(expected),
                 qPrintable(changes.error().description()));
        // Fewer than the 64 MiB went out, so the client hung up on its own and did not drain the
        // answer first.
        QVERIFY2(server.sent < server.total, qPrintable(QString::number(server.sent)));
    }

    // A storage answer that keeps coming, sent chunked (without its length), to a reader whose
    // thread is busy for a while: the network layer does not read it ahead of the reader, so the
    // service gets rid of little beyond what the connection buffers before the answer is refused
    // at the version's size, and nothing of the rest is ever held here.
    void aBusyReaderIsNotReadAhead() {
        FloodingServer server(qint64(128) << 20);
        const QString url = server.url(QStringLiteral("/storage/blob"));
        // Runs as soon as the event loop turns. It waits up to about 10 seconds for the first
        // bytes to leave, then blocks this thread for one more second while the server, on its own
        // thread, keeps writing.
        QTimer::singleShot(0, [&server] {
            for (int i = 0; i < 10000 && server.sent() == 0; ++i) {
                QThread::msleep(1);
            }
            QThread::msleep(1000);
        });
        const auto body = run(clientFor(QUrl(url), QStringLiteral("token")).download(url, 1000));
        QVERIFY(!body);
        QVERIFY2(body.error().description().startsWith(
                     u"invalidResponse(the answer was larger than the 1000 bytes"),
                 qPrintable(body.error().description()));
        // The bound leaves ample room for socket buffers on both sides but is only a quarter of
        // the 128 MiB. Reading ahead during the blocked second would show up here as a much larger
        // count.
        QVERIFY2(server.sent() < (qint64(32) << 20), qPrintable(QString::number(server.sent())));
    }

    // A storage answer of unknown length (chunked) is held in about its own size as it grows,
    // not in the doubling a growing array takes: the peak of a body read to its cap stays near
    // the bytes kept.
    void aBodyOfUnknownLengthIsHeldInAboutItsSize() {
        vivevod::test::CannedHttpServer server;
        const QByteArray blob(qsizetype(5) << 20, 'x');
        server.setAnswer(vivevod::test::CannedHttpServer::chunked(blob, qsizetype(64) << 10, 200,
                                                                  "application/octet-stream"));
        const QString url = server.url(QStringLiteral("/storage/blob")).toString();
        // The cap equals the body's size, which also shows that a body of exactly the allowed
        // length is accepted.
        const auto body =
            run(clientFor(QUrl(url), QStringLiteral("token")).download(url, blob.size()));
        QVERIFY2(body, why(body).constData());
        QCOMPARE(body->body, blob);
        // Allows an eighth on top, 5.625 MiB for the 5 MiB body. Growth by doubling could end at 8
        // MiB and fail.
        QVERIFY2(body->body.capacity() <= blob.size() + blob.size() / 8,
                 qPrintable(QString::number(body->body.capacity())));
    }

    // An answer that keeps coming, however slowly, ends at the request's deadline.
    void everyRequestHasADeadline() {
        StreamingServer server;
        server.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 300";
        server.chunk = " ";
        // One byte every 20 ms makes the 300 bytes last at least 6 seconds. Since bytes keep
        // coming, a limit on silence alone would not end it; the deadline of 1 second on the whole
        // request does.
        server.interval = std::chrono::milliseconds(20);
        server.total = 300;
        SyncClient client(SyncClientConfiguration{server.url(), QStringLiteral("linux"), 500},
                          std::make_shared<NetworkSyncTransport>(std::chrono::seconds(1)),
                          []() -> QCoro::Task<std::expected<QString, QString>> {
                              co_return QStringLiteral("t");
                          });
        const auto changes = run(client.changes(0));
        QVERIFY(!changes);
        QCOMPARE(changes.error().description(),
                 QStringLiteral("transportFailure(the answer did not finish within 1 s)"));
        QVERIFY(!changes.error().requestNeverReachedServer);
        QVERIFY(server.sent < server.total);
    }

    // A header of an upload ticket goes out as the one field it is or not at all: a line break
    // would end it early and start another of the service's making.
    void uploadHeadersThatWouldSplitAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("sent");
        // A tab is allowed inside a value, so not every control character may be refused.
        QTest::newRow("plain") << QStringLiteral("x-amz-meta-doc") << QStringLiteral("a\tb")
                               << true;
        QTest::newRow("CR LF in a value") << QStringLiteral("x-amz-meta-doc")
                                          << QStringLiteral("a\r\nAuthorization: yes") << false;
        QTest::newRow("LF in a value")
            << QStringLiteral("x-amz-meta-doc") << QStringLiteral("a\nHost: elsewhere") << false;
        QTest::newRow("CR in a value")
            << QStringLiteral("x-amz-meta-doc") << QStringLiteral("a\rb") << false;
        // The length is given because a NUL would otherwise end the text after "a".
        QTest::newRow("NUL in a value")
            << QStringLiteral("x-amz-meta-doc") << QString::fromLatin1("a\0b", 3) << false;
        QTest::newRow("line break in a name")
            << QStringLiteral("x-meta\r\nInjected") << QStringLiteral("yes") << false;
        // A colon ends the name of a field, so the rest of this name would turn into part of the
        // value.
        QTest::newRow("colon in a name")
            << QStringLiteral("x-meta: y") << QStringLiteral("z") << false;
    }
    void uploadHeadersThatWouldSplitAreRefused() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, sent);
        auto transport = std::make_shared<CannedTransport>();
        transport->answer = answerOf(200, QByteArray());
        SyncClient client(
            {QUrl(QStringLiteral("https://sync.example")), QStringLiteral("linux"), 500}, transport,
            []() -> QCoro::Task<std::expected<QString, QString>> {
                co_return QStringLiteral("t");
            });
        SyncUploadTicket ticket;
        ticket.uploadUrl = QStringLiteral("https://storage.example/blob");
        ticket.uploadMethod = QStringLiteral("PUT");
        ticket.uploadHeaders = {{name, value}};
        const auto uploaded = run(client.upload("sealed", ticket));
        QCOMPARE(uploaded.has_value(), sent);
        // The count shows that a bad header stops the upload before the transport is called; it is
        // not sent with the header left out.
        QCOMPARE(transport->sent.size(), std::size_t(sent ? 1 : 0));
        if (!sent) {
            QCOMPARE(uploaded.error().kind, SyncError::Kind::invalidResponse);
        }
    }

    // A page of changes comes whole or fails as a transport fault (which is retried), never as
    // a page cut short or an undecodable one, however Qt ends the reply: a closed connection
    // races the last bytes, so each case runs several times.
    void answersArriveWholeOrFail() {
        vivevod::test::CannedHttpServer server;
        SyncClient client = clientFor(server.url(QString()), QStringLiteral("token"));
        const QByteArray page =
            "{\"ok\":true,\"changes\":[{\"cursor\":7,\"docId\":\"d-1\",\"versionId\":\"v-1\","
            "\"kind\":\"version\",\"seq\":3,\"createdAt\":\"2025-03-05T14:03:09Z\"}],"
            "\"nextCursor\":7,\"hasMore\":false}";
        // Each case says by `whole` whether its answer delivers the complete page; the outcome
        // expected below depends on that alone.
        for (const auto& c : vivevod::test::CannedHttpServer::jsonCases(page)) {
            server.setAnswer(c.answer);
            for (int round = 0; round < 8; ++round) {
                const auto changes = run(client.changes(0));
                if (c.whole) {
                    QVERIFY2(changes, c.name);
                    QCOMPARE(changes->changes.size(), std::size_t(1));
                    QCOMPARE(changes->changes[0].versionId,
                             std::optional<QString>(QStringLiteral("v-1")));
                } else {
                    QVERIFY2(!changes, c.name);
                    // The kind matters here: a page cut short must not surface as a decoding
                    // failure, which would blame the content for a broken connection.
                    QVERIFY2(changes.error().kind == SyncError::Kind::transportFailure,
                             qPrintable(changes.error().description()));
                }
            }
        }
    }
};

// Registered after the class is complete; the moc output for a class declared in a source file is
// included below for the same reason.
VIVEVOD_REGISTER_TEST(SyncClientTest);
#include "SyncClientTest.moc"
