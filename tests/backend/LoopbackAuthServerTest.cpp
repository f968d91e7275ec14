#include "LoopbackAuthServer.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <QTest>
#include <algorithm>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace std::chrono_literals;

namespace {

// The one origin the server accepts, and the state a callback body has to repeat in full.
const QString kOrigin = QStringLiteral("https://web.test");
const QString kState = QStringLiteral("state-value-0123456789");

// Builds a callback whose declared length matches its body. The extra headers go in as they are,
// so each must bring its own line end; they follow the Origin line, which the row "later origin
// line counts" relies on. An empty origin leaves that header out.
QByteArray callbackRequest(const QByteArray& body, const QByteArray& extraHeaders = {},
                           const QByteArray& origin = "https://web.test") {
    QByteArray request = "POST /callback HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!origin.isEmpty()) {
        request += "Origin: " + origin + "\r\n";
    }
    request += extraHeaders;
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return request;
}

// Token and state are put between the quotes without JSON escaping, so they must hold no quotes or
// backslashes.
QByteArray validBody(const QByteArray& token = "tok-1", const QByteArray& state = kState.toUtf8()) {
    return "{\"customToken\":\"" + token + "\",\"state\":\"" + state + "\"}";
}

QByteArray jsonType() {
    return "Content-Type: application/json\r\n";
}

// Connects, sends `pieces` one after another and reads until the server closes.
QByteArray roundTrip(quint16 port, const QList<QByteArray>& pieces) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(3000)) {
        // This text cannot match an expected status line, so a failed connection shows up in the
        // caller's comparison.
        return "<no connection>";
    }
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.waitForBytesWritten(3000);
        // Leaves a gap between pieces so that they tend to reach the listener as separate reads,
        // and lets this thread's event loop run meanwhile.
        QTest::qWait(20);
    }
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // If the server never closes, the loop gives up after 5 seconds and the caller compares
    // whatever has arrived.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 5000) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    // Bytes that came in together with the close may still be in the buffer when the state has
    // already changed.
    answer += socket.readAll();
    return answer;
}

QByteArray statusLine(const QByteArray& answer) {
    return answer.left(answer.indexOf("\r\n"));
}
QByteArray bodyOf(const QByteArray& answer) {
    // The 4 skips the two line ends that separate the head from the body.
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// Local peers that hold connections to a listener: each connects, sends `bytes` and waits, and
// connects again as soon as its connection is dropped, until the peers are destroyed.
class JunkPeers {
  public:
    JunkPeers(quint16 port, int count, QByteArray bytes) {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket* peer = socket.get();
            // Each socket keeps its own copy of the bytes and sends them on every new connection,
            // not just the first.
            QObject::connect(peer, &QTcpSocket::connected, peer, [peer, bytes] {
                if (!bytes.isEmpty()) {
                    peer->write(bytes);
                }
            });
            // Answers are read and thrown away, so they do not pile up in the socket's buffer.
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->readAll(); });
            QObject::connect(peer, &QTcpSocket::stateChanged, peer,
                             [this, peer, port](QAbstractSocket::SocketState state) {
                                 if (state == QAbstractSocket::UnconnectedState) {
                                     ++m_drops;
                                     // The new attempt is queued because the socket is still in
                                     // the middle of its change of state here. With the peer as
                                     // context, a queued call is dropped if the peer is destroyed
                                     // first.
                                     QMetaObject::invokeMethod(
                                         peer,
                                         [peer, port] {
                                             peer->connectToHost(QStringLiteral("127.0.0.1"), port);
                                         },
                                         Qt::QueuedConnection);
                                 }
                             });
            peer->connectToHost(QStringLiteral("127.0.0.1"), port);
            m_peers.push_back(std::move(socket));
        }
    }
    ~JunkPeers() {
        for (const auto& peer : m_peers) {
            // Cuts the signal handlers before abort(). Otherwise the change to unconnected would
            // run the handler above, which counts a drop and queues another connection during
            // teardown.
            peer->disconnect();
            peer->abort();
        }
    }

    // Counts connections as this side sees them. The system can complete one before the listener
    // has accepted it, so a full count does not yet prove that every slot is taken.
    int connected() const {
        return int(std::count_if(m_peers.begin(), m_peers.end(), [](const auto& peer) {
            return peer->state() == QAbstractSocket::ConnectedState;
        }));
    }
    int drops() const { return m_drops; }

  private:
    std::vector<std::unique_ptr<QTcpSocket>> m_peers;
    int m_drops = 0;
};

// A browser's request on a connection of its own, driven by the event loop: `answer` grows
// until the listener closes the connection.
struct BrowserRequest {
    QTcpSocket socket;
    QByteArray answer;
    bool closed = false;

    // The handlers hold `this`, so the object must stay where it was built; its socket member
    // already rules out copying and moving.
    BrowserRequest(quint16 port, const QByteArray& request) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                         [this] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::stateChanged, &socket,
                         [this](QAbstractSocket::SocketState state) {
                             if (state == QAbstractSocket::UnconnectedState) {
                                 // Takes the last bytes before `closed` is set, so whoever waits
                                 // for the flag sees the whole answer. The flag is also set when
                                 // the connection cannot be made; the answer is then empty.
                                 answer += socket.readAll();
                                 closed = true;
                             }
                         });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        // Nothing waits for the connection here: the socket buffers the request and sends it once
        // it is connected.
        socket.write(request);
    }
};

}  // namespace

class LoopbackAuthServerTest : public QObject {
    Q_OBJECT

  private slots:
    void preflightIsAnsweredExactly() {
        LoopbackAuthServer server(kOrigin, kState);
        const quint16 port = server.start().value();
        // The request names another origin, yet the answer carries the configured one: the allowed
        // origin is fixed and not echoed. The whole answer is compared, so the order of its
        // headers counts too.
        const QByteArray answer = roundTrip(
            port, {"OPTIONS /callback HTTP/1.1\r\nOrigin: https://elsewhere.test\r\n\r\n"});
        QCOMPARE(answer, QByteArray("HTTP/1.1 204 No Content\r\n"
                                    "Access-Control-Allow-Origin: https://web.test\r\n"
                                    "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
                                    "Access-Control-Allow-Headers: content-type\r\n"
                                    "Access-Control-Max-Age: 600\r\n"
                                    "Content-Length: 0\r\n"
                                    "Connection: close\r\n\r\n"));
    }

    void answersEachRequest_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("root GET") << QByteArray("GET / HTTP/1.1\r\n\r\n")
                                  << QByteArray("HTTP/1.1 404 Not Found")
                                  << QByteArray("not found");
        // Methods are matched by case: with the right path but a lower-case method this is no
        // callback and gets 404.
        QTest::newRow("lower-case post")
            << QByteArray("post /callback HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 404 Not Found")
            << QByteArray("not found");
        // The empty origin makes callbackRequest leave the header out, and a missing origin is
        // refused like a wrong one.
        QTest::newRow("no origin")
            << callbackRequest(validBody(), jsonType(), {}) << QByteArray("HTTP/1.1 403 Forbidden")
            << QByteArray("origin mismatch");
        QTest::newRow("other origin")
            << callbackRequest(validBody(), jsonType(), "https://evil.test")
            << QByteArray("HTTP/1.1 403 Forbidden") << QByteArray("origin mismatch");
        // The first Origin line is the right one and the second is not; the 403 shows that the
        // last one decides.
        QTest::newRow("later origin line counts")
            << callbackRequest(validBody(), jsonType() + "Origin: https://evil.test\r\n")
            << QByteArray("HTTP/1.1 403 Forbidden") << QByteArray("origin mismatch");
        // Origin and body are valid here, so only the content type can cause the refusal.
        QTest::newRow("plain text") << callbackRequest(validBody(), "Content-Type: text/plain\r\n")
                                    << QByteArray("HTTP/1.1 415 Unsupported Media Type")
                                    << QByteArray("expected application/json");
        // A token that is present but empty is treated like a missing one.
        QTest::newRow("empty token")
            << callbackRequest(validBody(""), jsonType()) << QByteArray("HTTP/1.1 400 Bad Request")
            << QByteArray("missing customToken/state");
        QTest::newRow("no state") << callbackRequest("{\"customToken\":\"t\"}", jsonType())
                                  << QByteArray("HTTP/1.1 400 Bad Request")
                                  << QByteArray("missing customToken/state");
        // The body is valid JSON but not an object, so it has no fields to read and gets the same
        // answer as missing ones.
        QTest::newRow("array body")
            << callbackRequest("[1,2]", jsonType()) << QByteArray("HTTP/1.1 400 Bad Request")
            << QByteArray("missing customToken/state");
        // The state sent is "state", the first five characters of the real one. A comparison that
        // stopped at the shorter length would accept it.
        QTest::newRow("state prefix")
            << callbackRequest(validBody("t", kState.left(5).toUtf8()), jsonType())
            << QByteArray("HTTP/1.1 403 Forbidden") << QByteArray("state mismatch");
        // This row and the next two send no Origin header but get 400 and not 403, so the length
        // is judged before the origin.
        QTest::newRow("negative length")
            << QByteArray("POST /callback HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray("bad request");
        QTest::newRow("unreadable length")
            << QByteArray("POST /callback HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray("bad request");
        // No body follows: the declared 65537 bytes, one more than 64 KiB, are enough for the
        // refusal.
        QTest::newRow("oversized length")
            << QByteArray("POST /callback HTTP/1.1\r\nContent-Length: 65537\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray("bad request");
        QTest::newRow("oversized head")
            << QByteArray("POST /callback HTTP/1.1\r\nX-Filler: " + QByteArray(70000, 'a') +
                          "\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray("bad request");
        // Heads that no further bytes can mend are refused at once, not left open.
        QTest::newRow("head not UTF-8")
            << QByteArray("POST /callback\xff\xfe HTTP/1.1\r\nOrigin: https://web.test\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray("bad request");
        // \xc3 opens a two-byte character that \x28 cannot continue, so the fault lies in a header
        // value and not in the request line.
        QTest::newRow("header not UTF-8")
            << QByteArray("POST /callback HTTP/1.1\r\nX-Name: \xc3\x28\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray("bad request");
        QTest::newRow("request line without a space")
            << QByteArray("GARBAGE\r\nHost: 127.0.0.1\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray("bad request");
        // The head is complete, since it ends in an empty line, but its request line has nothing
        // in it.
        QTest::newRow("empty request line")
            << QByteArray("\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request")
            << QByteArray("bad request");
        // The type is compared without regard to case, and the charset parameter after it is
        // ignored.
        QTest::newRow("accepted: mixed-case type with charset")
            << callbackRequest(validBody(), "Content-Type: Application/JSON; charset=utf-8\r\n")
            << QByteArray("HTTP/1.1 200 OK") << QByteArray("{\"ok\":true}");
        // Written by hand because callbackRequest has a fixed spelling. It also shows that a query
        // after /callback does not change the route, and that blanks on either side of the colon
        // are dropped.
        QTest::newRow("accepted: header names in any case, blanks around")
            << QByteArray(
                   "POST /callback?from=page HTTP/1.1\r\nORIGIN:https://web.test\r\n"
                   "content-TYPE :  application/json\r\nCONTENT-LENGTH : " +
                   QByteArray::number(validBody().size()) + "\r\n\r\n" + validBody())
            << QByteArray("HTTP/1.1 200 OK") << QByteArray("{\"ok\":true}");
    }

    void answersEachRequest() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        // Each row needs a new server, because an accepted callback finishes the one it was sent
        // to.
        LoopbackAuthServer server(kOrigin, kState);
        const quint16 port = server.start().value();
        const QByteArray answer = roundTrip(port, {request});
        QCOMPARE(statusLine(answer), status);
        QCOMPARE(bodyOf(answer), body);
        // Refusals carry this header as well; without it a browser would not let the page read the
        // answer.
        QVERIFY(answer.contains("Access-Control-Allow-Origin: https://web.test\r\n"));
        QVERIFY(answer.contains("Content-Length: " + QByteArray::number(body.size()) + "\r\n"));
        QVERIFY(answer.contains("Connection: close\r\n"));
    }

    // A request arriving in pieces is answered once its last byte is there; one whose peer
    // stops sending before the body is complete is closed without an answer.
    void requestsInPieces() {
        LoopbackAuthServer server(kOrigin, kState);
        const quint16 port = server.start().value();
        const QByteArray request = callbackRequest(validBody(), jsonType());
        // First byte of the body. The pieces are "POST /call", the rest of the head up to its
        // empty line, and the body, so the cuts fall inside the request line and right after the
        // head.
        const qsizetype headEnd = request.indexOf("\r\n\r\n") + 4;
        QCOMPARE(statusLine(roundTrip(port, {request.left(10), request.mid(10, headEnd - 10),
                                             request.mid(headEnd)})),
                 QByteArray("HTTP/1.1 200 OK"));

        // The first server has finished with its 200, so the unfinished request goes to a new one.
        LoopbackAuthServer other(kOrigin, kState);
        const quint16 otherPort = other.start().value();
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), otherPort);
        QVERIFY(socket.waitForConnected(3000));
        // Three bytes short of the declared Content-Length, so the request never becomes complete.
        socket.write(request.left(request.size() - 3));
        socket.waitForBytesWritten(3000);
        socket.disconnectFromHost();
        QTest::qWait(100);
        QCOMPARE(socket.readAll(), QByteArray());
    }

    // The first valid callback ends the wait with its token. A connection that was already open
    // gets 410 for a valid callback afterwards, and the result stays the first token.
    void firstValidCallbackEndsTheWait() {
        LoopbackAuthServer server(kOrigin, kState);
        const quint16 port = server.start().value();
        // Started before any callback is sent: a result that arrives while nobody waits is
        // dropped, as waitOutcomes shows.
        auto wait = server.waitForCallback(10s);

        // Connected while the sign-in is still open, because the listener takes no new connections
        // afterwards. The request is sent on it only once the wait is over.
        QTcpSocket early;
        early.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(early.waitForConnected(3000));

        // A refused callback must leave the wait running; if it ended it, the result below would
        // not be "first".
        QCOMPARE(statusLine(roundTrip(
                     port, {callbackRequest(validBody("wrong"), jsonType(), "https://evil.test")})),
                 QByteArray("HTTP/1.1 403 Forbidden"));
        QCOMPARE(statusLine(roundTrip(port, {callbackRequest(validBody("first"), jsonType())})),
                 QByteArray("HTTP/1.1 200 OK"));
        const LoopbackAuthServer::Result result = QCoro::waitFor(wait);
        QVERIFY(result.has_value());
        QCOMPARE(result->customToken, QStringLiteral("first"));

        early.write(callbackRequest(validBody("second"), jsonType()));
        // waitForDisconnected() returns false for a socket that is already disconnected, so the
        // state is checked as well. The same pair of checks recurs in the tests below.
        QVERIFY(early.waitForDisconnected(3000) ||
                early.state() != QAbstractSocket::ConnectedState);
        const QByteArray late = early.readAll();
        QCOMPARE(statusLine(late), QByteArray("HTTP/1.1 410 Gone"));
        QCOMPARE(bodyOf(late), QByteArray("sign-in already finished"));
        // The listener no longer accepts connections.
        QTcpSocket after;
        after.connectToHost(QStringLiteral("127.0.0.1"), port);
        // The attempt may either fail or appear to connect; in the second case no data may come
        // back.
        QVERIFY(!after.waitForConnected(500) || !after.waitForReadyRead(300));
    }

    void waitOutcomes() {
        {
            LoopbackAuthServer server(kOrigin, kState);
            server.start().value();
            // Cancelling before anyone waits is remembered, so the wait started next ends as
            // cancelled and not after its 10 seconds.
            server.cancel();
            const auto result = QCoro::waitFor(server.waitForCallback(10s));
            QCOMPARE(result.error(), LoopbackAuthServer::LoopbackError::cancelled());
        }
        {
            LoopbackAuthServer server(kOrigin, kState);
            const quint16 port = server.start().value();
            // The peer gets its 200 although nobody waits for the token; the later wait then
            // reports cancelled rather than that token.
            QCOMPARE(statusLine(roundTrip(port, {callbackRequest(validBody(), jsonType())})),
                     QByteArray("HTTP/1.1 200 OK"));
            QTest::qWait(50);  // the result arrives while nobody waits and is dropped
            const auto result = QCoro::waitFor(server.waitForCallback(10s));
            QCOMPARE(result.error(), LoopbackAuthServer::LoopbackError::cancelled());
        }
        {
            LoopbackAuthServer server(kOrigin, kState);
            server.start().value();
            const auto result = QCoro::waitFor(server.waitForCallback(100ms));
            QCOMPARE(result.error(), LoopbackAuthServer::LoopbackError::timedOut());
        }
        {
            LoopbackAuthServer server(kOrigin, kState);
            server.start().value();
            auto wait = server.waitForCallback(10s);
            // finish() is called directly with an error to end a running wait; the cancel() after
            // it must not replace that error.
            server.finish(std::unexpected(LoopbackAuthServer::LoopbackError::failedToStart("x")));
            server.cancel();  // only the first finish counts
            QCOMPARE(QCoro::waitFor(wait).error(),
                     LoopbackAuthServer::LoopbackError::failedToStart("x"));
        }
    }

    // Connections that send nothing are closed after the idle time.
    void idleConnectionsAreClosed() {
        LoopbackAuthServer::Limits limits;
        // Only the idle time is shortened; the 5 seconds allowed below leave ample room for the
        // close.
        limits.idleTimeout = 200ms;
        LoopbackAuthServer server(kOrigin, kState, limits);
        const quint16 port = server.start().value();
        QTcpSocket idle;
        idle.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(idle.waitForConnected(3000));
        QVERIFY(idle.waitForDisconnected(5000) ||
                idle.state() == QAbstractSocket::UnconnectedState);
        // The connection is closed without any answer, not even an error status.
        QCOMPARE(idle.readAll(), QByteArray());
    }

    // A connection beyond the limit takes the slot of the oldest that has sent nothing; one that
    // has begun a request keeps its slot, and its request is still served.
    void aNewConnectionTakesTheSlotOfAnIdleOne() {
        LoopbackAuthServer::Limits limits;
        limits.maxConnections = 3;
        LoopbackAuthServer server(kOrigin, kState, limits);
        const quint16 port = server.start().value();

        QTcpSocket busy;
        QTcpSocket first;
        QTcpSocket second;
        const QByteArray request = callbackRequest(validBody(), jsonType());
        // The order of connecting sets the ages: busy is the oldest, then first, then second. If
        // age alone decided, busy would lose its slot; it keeps it because it has sent 20 bytes,
        // and first goes instead.
        for (QTcpSocket* socket : {&busy, &first, &second}) {
            socket->connectToHost(QStringLiteral("127.0.0.1"), port);
            QVERIFY(socket->waitForConnected(3000));
            if (socket == &busy) {
                socket->write(request.left(20));
                QVERIFY(socket->waitForBytesWritten(3000));
            }
            QTest::qWait(150);  // each accepted and older than the next
        }
        QTcpSocket surplus;
        surplus.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(surplus.waitForConnected(3000));
        QVERIFY(first.waitForDisconnected(3000) ||
                first.state() == QAbstractSocket::UnconnectedState);
        QCOMPARE(first.readAll(), QByteArray());
        // Leaves time for a second connection to be dropped, so the two checks below would notice
        // if more than one slot had been cleared.
        QTest::qWait(100);
        QCOMPARE(second.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(busy.state(), QAbstractSocket::ConnectedState);

        // The rest of the request completes the 20 bytes sent before the surplus connection came,
        // and the 200 shows that none of them were lost.
        busy.write(request.mid(20));
        QVERIFY(busy.waitForDisconnected(3000) ||
                busy.state() == QAbstractSocket::UnconnectedState);
        QCOMPARE(statusLine(busy.readAll()), QByteArray("HTTP/1.1 200 OK"));
    }

    // Local peers that hold every slot and connect again as soon as they are dropped, whatever
    // they send, never keep a browser's callback out: it is answered and ends the wait.
    void callbackGetsThroughPeersThatComeAndGo_data() {
        QTest::addColumn<QByteArray>("junk");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("part of a request line") << QByteArray("POST /call");
        // The last header has its line end, but the empty line that closes the head is missing.
        QTest::newRow("a callback's head without its end")
            << QByteArray("POST /callback HTTP/1.1\r\nOrigin: https://web.test\r\n");
        // The head is complete and valid, but the body stays 4 bytes short of its declared length.
        QTest::newRow("a callback without all of its body")
            << callbackRequest(validBody(), jsonType()).chopped(4);
        // The request line alone settles this one, so the peer can be answered at once and then
        // connects again.
        QTest::newRow("another path's head without its end")
            << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }

    void callbackGetsThroughPeersThatComeAndGo() {
        QFETCH(QByteArray, junk);
        LoopbackAuthServer server(kOrigin, kState);
        const quint16 port = server.start().value();
        // Much longer than the 10 seconds allowed for the browser's answer, so the wait cannot
        // time out first.
        auto wait = server.waitForCallback(60s);
        // As many peers as the default limit allows, so the browser's connection below finds every
        // slot taken.
        JunkPeers peers(port, LoopbackAuthServer::Limits{}.maxConnections, junk);
        // The macro runs the event loop while it polls, which the peers need in order to connect
        // and send.
        QTRY_COMPARE(peers.connected(), LoopbackAuthServer::Limits{}.maxConnections);
        QTest::qWait(200);  // the listener has taken them all

        // roundTrip would block in its socket waits and so keep the peers from reconnecting. This
        // request runs on the event loop beside them, so they go on competing for slots until the
        // browser is answered.
        BrowserRequest browser(port, callbackRequest(validBody("through"), jsonType()));
        QTRY_VERIFY_WITH_TIMEOUT(browser.closed, 10000);
        QCOMPARE(statusLine(browser.answer), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(bodyOf(browser.answer), QByteArray("{\"ok\":true}"));
        const LoopbackAuthServer::Result result = QCoro::waitFor(wait);
        QVERIFY(result.has_value());
        QCOMPARE(result->customToken, QStringLiteral("through"));
    }

    // A request line that is neither a preflight nor a callback is answered at once, without
    // waiting for the rest of its head.
    void otherRequestsAreAnsweredAtTheirRequestLine() {
        LoopbackAuthServer server(kOrigin, kState);
        const quint16 port = server.start().value();
        // One header follows, but not the empty line that would end the head, so an answer can
        // only rest on the request line.
        BrowserRequest other(port, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(other.closed, 5000);
        QCOMPARE(statusLine(other.answer), QByteArray("HTTP/1.1 404 Not Found"));
    }

    // Peers that trickle a byte now and then, each in less than the idle time, are closed when
    // their request is not complete by the deadline, so they cannot hold every slot; the
    // listener then serves a new request.
    void tricklingPeersAreClosedAtTheDeadline() {
        LoopbackAuthServer::Limits limits;
        // The writing loop below lasts at most 4 seconds, so an idle time of 10 cannot be what
        // closes the connections; that leaves the deadline of 300 ms.
        limits.idleTimeout = 10s;
        limits.requestDeadline = 300ms;
        limits.maxConnections = 2;
        LoopbackAuthServer server(kOrigin, kState, limits);
        const quint16 port = server.start().value();

        QTcpSocket first;
        QTcpSocket second;
        for (QTcpSocket* socket : {&first, &second}) {
            socket->connectToHost(QStringLiteral("127.0.0.1"), port);
            QVERIFY(socket->waitForConnected(3000));
            // Opens a header line that is never ended, so each byte added later is valid input and
            // the head stays incomplete.
            socket->write("POST /callback HTTP/1.1\r\nX-Slow: ");
        }
        // A byte of a header that never ends every 40 ms, far less than the idle time apart, for
        // as long as the server keeps the connections (or 4 s).
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 4000 && (first.state() == QAbstractSocket::ConnectedState ||
                                          second.state() == QAbstractSocket::ConnectedState)) {
            for (QTcpSocket* socket : {&first, &second}) {
                if (socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write("a");
                    // Pushes the byte out at once, as this loop does not return to the event loop
                    // between rounds.
                    socket->flush();
                }
            }
            // The two waits of 20 ms set the pace, and they also let each socket notice that the
            // server has closed it.
            first.waitForReadyRead(20);
            second.waitForReadyRead(20);
        }
        for (QTcpSocket* socket : {&first, &second}) {
            // The state comes first here, since the loop above normally ends with both sockets
            // already disconnected.
            QVERIFY(socket->state() == QAbstractSocket::UnconnectedState ||
                    socket->waitForDisconnected(3000));
            QCOMPARE(socket->readAll(), QByteArray());
        }
        // The trickling peers held both of the two slots, so this answer shows that the listener
        // can serve others again. No callback was accepted, so the server is still open for
        // requests.
        QCOMPARE(statusLine(roundTrip(port, {"GET / HTTP/1.1\r\n\r\n"})),
                 QByteArray("HTTP/1.1 404 Not Found"));
    }
};

VIVEVOD_REGISTER_TEST(LoopbackAuthServerTest);
#include "LoopbackAuthServerTest.moc"
