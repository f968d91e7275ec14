/*
 * Runs chat calls through CloudFunctions::streamChat against a fake backend and checks both the
 * request the service receives and the events, result or error the caller gets. One signed-in
 * environment serves the whole class; each test sets a chat stream or a fault for the chat path
 * before it calls. Payloads reach the callback while the call runs, and the awaited result tells
 * only how the reply ended. The failures checked are of three kinds: an HTTP status, a bound that
 * stopped the reply, and a broken transfer.
 */
#include "BackendTestEnvironment.h"
#include "CloudFunctions.h"
#include "VevozSystemPrompt.h"
#include "json/JsonDocument.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;
using namespace std::chrono_literals;

namespace {

JSONObject message(const char* role, const char* content) {
    return {{QStringLiteral("role"), JSONValue(QString::fromLatin1(role))},
            {QStringLiteral("content"), JSONValue(QString::fromLatin1(content))}};
}

JSONObject envelope(JSONValue::Array messages) {
    return {{QStringLiteral("model"), JSONValue(QStringLiteral("m"))},
            {QStringLiteral("wireVersion"), JSONValue(std::int64_t(2))},
            {QStringLiteral("messages"), JSONValue(std::move(messages))}};
}

// The roles of the messages the fake service received.
QStringList sentRoles(const FakeBackendService& service) {
    // Call this after the chat call has finished: back() needs at least one recorded request, and
    // it picks the latest.
    const auto requests = service.requestsTo(QStringLiteral("/v1/me/ai/chat"));
    QStringList roles;
    auto document = json::Document::parse(requests.back().body);
    const json::Ref messages = document->root().find("messages");
    // A body without the key gives a marker instead of an empty list, so it cannot pass for a
    // request whose list was empty.
    if (!messages.isValid()) {
        return {QStringLiteral("<no messages>")};
    }
    for (const json::Ref entry : messages.elements()) {
        roles << entry.find("role").toQString();
    }
    return roles;
}

}  // namespace

class ChatStreamTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;

  private slots:
    void initTestCase() {
        m_env = std::make_unique<BackendTestEnvironment>();
        QVERIFY(m_env->signIn({QStringLiteral("uid-chat"), std::nullopt, true}));
    }
    // Qt Test runs this before each test function and each data row, so at(0) and back() on the
    // recorded requests mean the current test's own. The sign-in from initTestCase stays in force.
    void init() {
        m_env->production.clearFaults();
        m_env->production.clearRequests();
    }

    // Events reach the callback in order while the stream is still open, whatever the pieces.
    void eventsArriveAsTheStreamFlows() {
        // The first piece ends inside a field name, so "da" and "ta: o:Hel" must be joined. The
        // blank line that closes that event comes alone in the third piece, as CRLF. The comment
        // line yields no event, and the last event has no line end, so the end of the stream has
        // to deliver it. The 300 ms pause keeps the stream open for the isReady check below.
        m_env->production.setChatStream({{"data: v:2\n\nda", 0ms},
                                         {"ta: o:Hel\r\n", 0ms},
                                         {"\r\n", 0ms},
                                         {": keep-alive\n\ndata: o:lo\n\n", 300ms},
                                         {"data: e:{\"error\":\"x\"}", 0ms}});
        QStringList events;
        bool openAtFirstEvent = false;
        auto stream = CloudFunctions::streamChat(envelope({JSONValue(message("user", "hi"))}),
                                                 [&](const QString& payload) {
                                                     if (events.isEmpty()) {
                                                         openAtFirstEvent = true;
                                                     }
                                                     events << payload;
                                                 });
        // This runs the event loop until the first payload comes. The isReady check must follow at
        // once, since letting the loop run on could finish the stream.
        QTRY_VERIFY(!events.isEmpty());
        QVERIFY(!stream.isReady());
        QVERIFY(openAtFirstEvent);
        const auto result = QCoro::waitFor(stream);
        QVERIFY(result.has_value());
        QCOMPARE(events, (QStringList{"v:2", "o:Hel", "o:lo", "e:{\"error\":\"x\"}"}));
        const auto request = m_env->production.requestsTo(QStringLiteral("/v1/me/ai/chat")).at(0);
        QCOMPARE(request.header("accept"), QByteArray("text/event-stream"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.header("x-vivevod-client"), QByteArray("linux"));
    }

    void systemMessageGoesFirst_data() {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("user first") << QStringList{"user"} << QStringList{"system", "user"};
        QTest::newRow("system first")
            << QStringList{"system", "user"} << QStringList{"system", "user"};
        // The role is matched exactly, case included, so this list counts as having no system
        // message and gets one in front.
        QTest::newRow("System is not system")
            << QStringList{"System"} << QStringList{"system", "System"};
        QTest::newRow("empty list") << QStringList{} << QStringList{"system"};
    }

    void systemMessageGoesFirst() {
        QFETCH(QStringList, roles);
        QFETCH(QStringList, sent);
        m_env->production.setChatStream({});
        JSONValue::Array messages;
        for (const QString& role : roles) {
            JSONObject entry;
            entry[QStringLiteral("role")] = JSONValue(role);
            entry[QStringLiteral("content")] = JSONValue(QStringLiteral("x"));
            messages.emplace_back(std::move(entry));
        }
        QVERIFY(QCoro::waitFor(CloudFunctions::streamChat(envelope(messages), [](const QString&) {
                })).has_value());
        QCOMPARE(sentRoles(m_env->production), sent);
        if (roles.value(0) != QLatin1String("system")) {
            auto document = json::Document::parse(
                m_env->production.requestsTo(QStringLiteral("/v1/me/ai/chat")).back().body);
            const QString prompt =
                (*document->root().find("messages").elements().begin()).find("content").toQString();
            QCOMPARE(prompt, VevozSystemPrompt::render(QString(), QStringLiteral("__end__")));
            // Equality alone would also hold if both texts were empty or lacked the end marker;
            // this shows that the marker passed to render really appears.
            QVERIFY(prompt.contains(QLatin1String("__end__")));
        }
    }

    void envelopeWithoutMessagesIsSentUnchanged() {
        m_env->production.setChatStream({});
        QVERIFY(QCoro::waitFor(CloudFunctions::streamChat(
                                   {{QStringLiteral("model"), JSONValue(QStringLiteral("m"))}},
                                   [](const QString&) {}))
                    .has_value());
        QCOMPARE(m_env->production.requestsTo(QStringLiteral("/v1/me/ai/chat")).back().body,
                 QByteArray("{\"model\":\"m\"}"));
    }

    void refusedRequest() {
        m_env->production.setFault(QStringLiteral("/v1/me/ai/chat"), {0ms, 500, "overloaded", {}});
        QStringList events;
        const auto result = QCoro::waitFor(CloudFunctions::streamChat(
            envelope({}), [&](const QString& payload) { events << payload; }));
        QCOMPARE(result.error().code, 500);
        QCOMPARE(result.error().description,
                 QStringLiteral("POST /v1/me/ai/chat failed: HTTP 500 overloaded\n"));
        QVERIFY(events.isEmpty());

        // Two lines of 3000 characters come to 6002 with their line feeds, and both must be
        // reported in full, the last one closed by a line feed the body does not have.
        m_env->production.setFault(
            QStringLiteral("/v1/me/ai/chat"),
            {0ms, 502, QByteArray(3000, 'a') + "\n" + QByteArray(3000, 'b'), {}});
        const auto m_long =
            QCoro::waitFor(CloudFunctions::streamChat(envelope({}), [](const QString&) {}));
        const QString prefix = QStringLiteral("POST /v1/me/ai/chat failed: HTTP 502 ");
        QCOMPARE(m_long.error().description,
                 prefix + QString(3000, QLatin1Char('a')) + QLatin1Char('\n') +
                     QString(3000, QLatin1Char('b')) + QLatin1Char('\n'));
    }

    // A refused request whose body never ends a line is read only as far as its text needs.
    void refusedRequestWithoutLineEnds() {
        m_env->production.setFault(QStringLiteral("/v1/me/ai/chat"),
                                   {0ms, 503, QByteArray(1 << 20, 'x'), {}});
        const auto result =
            QCoro::waitFor(CloudFunctions::streamChat(envelope({}), [](const QString&) {}));
        QCOMPARE(result.error().code, 503);
        const QString prefix = QStringLiteral("POST /v1/me/ai/chat failed: HTTP 503 ");
        QVERIFY(result.error().description.startsWith(prefix + QString(4097, QLatin1Char('x'))));
        // The body is 1048576 bytes, yet the text after the prefix must stay under 4 * 4097 =
        // 16388 characters. The exact stopping point between 4097 and that is left open.
        QVERIFY(result.error().description.size() < prefix.size() + 4 * 4097);
    }

    // A reply that passes one of its bounds is stopped: the call fails saying which bound, and
    // the events before it stay handed over. The bounds are the ones every reply gets.
    void oversizedRepliesAreStopped_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QString>("reason");
        const QByteArray first = "data: o:first\n\n";
        const QByteArray mib(1 << 20, 'x');
        // Each row opens with a small whole event, which has to be delivered before the stop. Here
        // a single line of a little over 5 MiB passes the line bound without ever ending.
        QTest::newRow("a line without an end")
            << QByteArrayList{first, "data: o:" + mib.repeated(5)}
            << "a line of its event stream is longer than 4 MiB";
        QTest::newRow("a long comment line")
            << QByteArrayList{first, ": " + mib.repeated(5) + "\n\n"}
            << "a line of its event stream is longer than 4 MiB";
        // Each line is just over 1 MiB and so within the line bound; only the five data lines
        // joined into one event pass 4 MiB.
        QTest::newRow("an event of many lines")
            << QByteArrayList{first, ("data: " + mib + "\n").repeated(5) + "\n"}
            << "an event of its event stream holds more than 4 MiB";
        QByteArrayList many{first};
        // Thirty-three events of a little over 1 MiB each keep within the line and event bounds,
        // but together they exceed 32 MiB.
        for (int i = 0; i < 33; ++i) {
            many << "data: o:" + mib + "\n\n";
        }
        QTest::newRow("a stream of many events")
            << many << "its event stream is longer than 32 MiB";
    }

    void oversizedRepliesAreStopped() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QString, reason);
        std::vector<FakeBackendService::StreamPiece> stream;
        for (const QByteArray& piece : pieces) {
            stream.push_back({piece, 0ms});
        }
        m_env->production.setChatStream(stream);
        QStringList events;
        qsizetype largest = 0;
        const auto result =
            QCoro::waitFor(CloudFunctions::streamChat(envelope({}), [&](const QString& payload) {
                // Only the first payload is kept, so that one expected list fits every row; of the
                // later, large ones only the greatest length is noted.
                if (events.isEmpty()) {
                    events << payload;
                }
                largest = std::max(largest, payload.size());
            }));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().domain, QStringLiteral("CloudFunctions"));
        QCOMPARE(result.error().code, -1);
        QCOMPARE(result.error().description,
                 QStringLiteral("POST /v1/me/ai/chat: the reply was stopped: ") + reason);
        QCOMPARE(events, QStringList{"o:first"});
        QVERIFY(largest <= EventStreamReader::defaultMaxEventBytes);
    }

    // A stream that keeps flowing is stopped at its deadline, however lively it is.
    void endlessStreamMeetsItsDeadline() {
        // Played to the end, 200 pieces at 50 ms take 10 seconds. The 300 ms deadline should cut
        // in after about six, and since each piece is a whole event, a count below 200 shows that
        // the stream did not run out by itself.
        std::vector<FakeBackendService::StreamPiece> stream;
        for (int i = 0; i < 200; ++i) {
            stream.push_back({"data: o:tick\n\n", 50ms});
        }
        m_env->production.setChatStream(stream);
        ChatStreamLimits limits;
        limits.deadline = 300ms;
        int events = 0;
        const auto result = QCoro::waitFor(CloudFunctions::streamChat(
            envelope({}), [&](const QString&) { ++events; }, nullptr, limits));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().description,
                 QStringLiteral("POST /v1/me/ai/chat: the reply was stopped: it took longer "
                                "than 300 ms"));
        QVERIFY(events < 200);
    }

    // A stream that breaks keeps the events already handed over, drops the incomplete one and
    // fails with the transport's error: chunked, or sent whole with its length (which Qt may
    // end as if complete when the connection closes early).
    void brokenStream() {
        const QByteArray first = "data: o:one\n\n";
        m_env->production.setChatStream(
            {{first, 0ms}, {"data: o:incomplete", 100ms}, {"\n\n", 100ms}});
        // Both cuts come at byte 13 + 8 = 21: the whole first event and then "data: o:" of the
        // second. The first fault sets no status or body, so it cuts the stream set above; the
        // second brings its own reply.
        const std::vector<FakeBackendService::Fault> cuts{
            {0ms, {}, {}, first.size() + 8},
            {0ms, 200, first + "data: o:incomplete\n\n", first.size() + 8},
        };
        for (const FakeBackendService::Fault& cut : cuts) {
            for (int round = 0; round < 4; ++round) {
                m_env->production.setFault(QStringLiteral("/v1/me/ai/chat"), cut);
                QStringList events;
                const auto result = QCoro::waitFor(CloudFunctions::streamChat(
                    envelope({}), [&](const QString& payload) { events << payload; }));
                // A clean end of stream delivers an event that lacks its blank line, as
                // eventsArriveAsTheStreamFlows shows; a broken one must not, or "o:" would turn up
                // here as a second event.
                QCOMPARE(events, QStringList{"o:one"});
                QVERIFY(!result.has_value());
                QCOMPARE(result.error().domain, QStringLiteral("Network"));
            }
        }
    }
};

VIVEVOD_REGISTER_TEST(ChatStreamTest);
#include "ChatStreamTest.moc"
