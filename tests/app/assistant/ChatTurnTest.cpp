#include "AssistantTestSupport.h"
#include "BackendHttp.h"
#include "BackendTestEnvironment.h"
#include "app/window/WindowTestSupport.h"
#include "assistant/VevozChatStore.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QCoroTimer>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::assistanttest;
using namespace std::chrono_literals;

namespace {

using Piece = test::FakeBackendService::StreamPiece;

QString call(const QString& id, const QString& name, const QString& args = QStringLiteral("{}")) {
    return QStringLiteral("tc:{\"id\":\"%1\",\"name\":\"%2\",\"args\":%3}").arg(id, name, args);
}

QStringList kinds(const std::vector<AgentMessage>& history) {
    QStringList out;
    for (const AgentMessage& m : history) {
        out << (m.asHuman() ? QStringLiteral("human")
                : m.asAI()  ? QStringLiteral("ai")
                            : QStringLiteral("tool"));
    }
    return out;
}

}  // namespace

// Whole turns against the fake service's scripted chat streams: the store, the loop, the
// backend's event stream and the real tools, with threads kept in memory.
class ChatTurnTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::BackendTestEnvironment> m_env;
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<VevozChatStore> m_store;
    MemoryThreads m_threads;
    wintest::RecordingTelemetry m_telemetry;
    std::shared_ptr<ScriptedContext> m_context;

    test::FakeBackendService& service() { return m_env->production; }
    void waitForTurn() {
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isStreaming() && !m_store->loop(), 10000);
    }
    QStringList outcomes() const {
        QStringList out;
        for (const auto& e : m_telemetry.events) {
            if (e.name == QLatin1String("ai:response_complete")) {
                out << e.properties.value(QStringLiteral("outcome")).toString();
            }
        }
        return out;
    }

  private slots:
    void initTestCase() {
        m_env = std::make_unique<test::BackendTestEnvironment>();
        QVERIFY(m_env->signIn({QStringLiteral("uid-assistant"), std::nullopt, true}));
    }
    void init() {
        service().clearRequests();
        service().clearQueuedChatStreams();
        service().setChatStream({});
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("d.json")));
        m_store = std::make_unique<VevozChatStore>();
        m_threads = MemoryThreads{};
        m_telemetry = wintest::RecordingTelemetry{};
        m_context = std::make_shared<ScriptedContext>();
        m_context->elements = std::vector<ScriptElement>{
            paragraph(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - DAY")),
            paragraph(ElementType::character, QStringLiteral("MARA")),
            paragraph(ElementType::dialogue, QStringLiteral("Where were you?"))};
        m_context->logline = QStringLiteral("A cook finds her voice.");
        m_store->setThreads(&m_threads);
        m_store->setTelemetry(&m_telemetry);
        m_store->setDefaults(m_defaults.get());
        auto context = m_context;
        m_store->setToolContextProvider([context] { return context; });
    }

    // The answer streams into one row while the stream is open; the history gains the writer's
    // message and the answer, and the new thread holds both.
    void answerStreamsIntoTheChat() {
        service().queueChatStream(
            stream({QStringLiteral("o:Hel"), QStringLiteral("o:lo.")}, 300ms));
        m_store->send(QStringLiteral("  Hi there \n"));
        QVERIFY(m_store->isStreaming());
        QTRY_VERIFY(!m_store->messages().empty() &&
                    m_store->messages().back().content == QLatin1String("Hel"));
        QVERIFY(m_store->messages().back().isStreaming);
        waitForTurn();

        QCOMPARE(kinds(m_store->plannerState().messages), (QStringList{"human", "ai"}));
        QCOMPARE(m_store->plannerState().messages[0].asHuman()->content,
                 QStringLiteral("Hi there"));
        QCOMPARE(m_store->messages().size(), std::size_t(2));
        QCOMPARE(m_store->messages()[1].content, QStringLiteral("Hello."));
        QVERIFY(!m_store->messages()[1].isStreaming);
        QCOMPARE(m_store->messages()[1].id, m_store->plannerState().messages[1].id());
        QCOMPARE(m_threads.saved(), m_store->plannerState().messages);
        QCOMPARE(m_threads.titled, QStringList{*m_threads.current});

        const auto bodies = chatBodies(service());
        QCOMPARE(bodies.size(), std::size_t(1));
        const JSONValue::Object& body = bodies[0];
        QCOMPARE(*body.at(QStringLiteral("wireVersion")).asInt(), 2);
        QCOMPARE(*body.at(QStringLiteral("model")).asString(), QStringLiteral("claude-opus-4-7"));
        QCOMPARE(*body.at(QStringLiteral("threadId")).asString(), *m_threads.current);
        QCOMPARE(body.at(QStringLiteral("tools")).asArray()->size(), std::size_t(11));
        QCOMPARE(member(messagesOf(body).back(), "content"), QStringLiteral("Hi there"));
        QCOMPARE(m_telemetry.names().mid(0, 3),
                 (QStringList{"activation:first_vevoz_invocation", "ai:session_started",
                              "ai:message_sent"}));
        QCOMPARE(outcomes(), QStringList{"ok"});
    }

    // The tools a response asks for run one after another in the order the calls arrived; their
    // results go back to the model in that order before it is asked again.
    void toolCallsRunInOrderAndFeedBack() {
        service().queueChatStream(
            stream({call(QStringLiteral("c1"), QStringLiteral("get_current_logline")),
                    call(QStringLiteral("c2"), QStringLiteral("list_dialogue"),
                         QStringLiteral("{\"character\":\"mara\"}")),
                    call(QStringLiteral("c3"), QStringLiteral("nope"))}));
        service().queueChatStream(stream({QStringLiteral("o:Done.")}));
        m_store->send(QStringLiteral("Check Mara"));
        waitForTurn();

        const auto& history = m_store->plannerState().messages;
        QCOMPARE(kinds(history), (QStringList{"human", "ai", "tool", "tool", "tool", "ai"}));
        QCOMPARE(history[2].asTool()->toolCallId, QStringLiteral("c1"));
        QCOMPARE(history[2].asTool()->content,
                 QStringLiteral("{\"logline\":\"A cook finds her voice.\"}"));
        QVERIFY(history[3].asTool()->content.contains(QLatin1String("Where were you?")));
        QCOMPARE(history[4].asTool()->content,
                 QStringLiteral("{\"error\":\"Unknown tool: nope\",\"success\":false}"));
        QCOMPARE(m_store->messages().size(), std::size_t(3));  // user, tool group, assistant
        QCOMPARE(m_store->messages()[1].toolNames,
                 (std::vector<QString>{"get_current_logline", "list_dialogue", "nope"}));

        const auto bodies = chatBodies(service());
        QCOMPARE(bodies.size(), std::size_t(2));
        const JSONValue::Array& second = messagesOf(bodies[1]);
        QVERIFY(everyCallAnswered(second));
        QCOMPARE(member(second.back(), "tool_call_id"), QStringLiteral("c3"));
        int invoked = 0;
        for (const auto& e : m_telemetry.events) {
            invoked += e.name == QLatin1String("vevoz:tool_invoked") ? 1 : 0;
        }
        QCOMPARE(invoked, 2);  // the unknown tool is not counted
    }

    // A stream cut mid-answer keeps what streamed as text (its tool calls are never run and so
    // left out), shows the error, and leaves a thread the next message continues from. Qt's HTTP
    // client can take a connection closed after a whole chunk as the end of the body, so the cut
    // comes from a stream operation that delivers the events and then fails as a dropped
    // connection does.
    void cutStreamLeavesAResumableThread() {
        m_store->setChatStreamOverride([](JSONValue::Object,
                                          std::function<void(const QString&)> onEvent,
                                          std::shared_ptr<ChatStreamCancel>)
                                           -> QCoro::Task<std::expected<void, BackendError>> {
            for (const QString& payload :
                 {QStringLiteral("v:2"), QStringLiteral("o:Partial answer"),
                  call(QStringLiteral("c9"), QStringLiteral("read_script"))}) {
                co_await QCoro::sleepFor(1ms);
                onEvent(payload);
            }
            co_return std::unexpected(backend_http::networkError(
                QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed")));
        });
        m_store->send(QStringLiteral("Read it"));
        waitForTurn();
        QVERIFY(m_store->lastError().has_value());
        const auto& history = m_store->plannerState().messages;
        QCOMPARE(kinds(history), (QStringList{"human", "ai"}));
        QCOMPARE(history[1].asAI()->content, QStringLiteral("Partial answer"));
        QVERIFY(history[1].asAI()->toolCalls.empty());
        QCOMPARE(m_threads.saved(), history);
        QCOMPARE(outcomes(), QStringList{"error"});

        m_store->setChatStreamOverride({});
        service().queueChatStream(stream({QStringLiteral("o:Recovered.")}));
        m_store->resendLastPrompt();
        waitForTurn();
        QVERIFY(!m_store->lastError());
        const auto bodies = chatBodies(service());
        QCOMPARE(bodies.size(), std::size_t(1));
        QVERIFY(everyCallAnswered(messagesOf(bodies[0])));
        QCOMPARE(kinds(m_threads.saved()), (QStringList{"human", "ai", "human", "ai"}));
    }

    // A reply that passes a bound of the stream (here a line of 5 MiB without an end) fails the
    // turn with an error that says so; what streamed before it is kept as text.
    void oversizedReplyFailsTheTurn() {
        auto oversized = stream({QStringLiteral("o:Before")});
        oversized.push_back({"data: o:" + QByteArray(5 << 20, 'x'), {}});
        service().queueChatStream(oversized);
        m_store->send(QStringLiteral("Go"));
        waitForTurn();
        QCOMPARE(m_store->lastError(),
                 std::optional<QString>(QStringLiteral(
                     "POST /v1/me/ai/chat: the reply was stopped: a line of its event stream is "
                     "longer than 4 MiB")));
        QCOMPARE(kinds(m_store->plannerState().messages), (QStringList{"human", "ai"}));
        QCOMPARE(m_store->plannerState().messages.back().asAI()->content, QStringLiteral("Before"));
        QCOMPARE(outcomes(), QStringList{"error"});
    }

    // Stop ends the turn at once: the stream is aborted, the partial answer is dropped from the
    // history (its row stays), and the turn reports itself cancelled.
    void stopAbortsTheStream() {
        auto slow = stream({QStringLiteral("o:Hel")});
        slow.push_back({sse(QStringLiteral("o:lo")), 8000ms});
        service().queueChatStream(slow);
        m_store->send(QStringLiteral("Go"));
        QTRY_VERIFY(!m_store->messages().empty() &&
                    m_store->messages().back().content == QLatin1String("Hel"));
        m_store->stop();
        QVERIFY(!m_store->isStreaming());
        QVERIFY(!m_store->loop());
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(), QStringList{"cancelled"}, 3000);
        QCOMPARE(kinds(m_store->plannerState().messages), QStringList{"human"});
        QCOMPARE(m_store->messages().back().content, QStringLiteral("Hel"));
        QVERIFY(!m_store->messages().back().isStreaming);
    }

    // A stream that stays silent past the threshold is stopped at the next check; events that
    // keep arriving within it never trip it.
    void watchdogStopsAStalledStream() {
        m_store->setWatchdog({400ms, 100ms});
        auto lively = stream({QStringLiteral("o:a"), QStringLiteral("o:b"), QStringLiteral("o:c"),
                              QStringLiteral("o:d")},
                             250ms);
        service().queueChatStream(lively);
        m_store->send(QStringLiteral("One"));
        waitForTurn();
        QCOMPARE(outcomes(), QStringList{"ok"});

        auto stalled = stream({QStringLiteral("o:x")});
        stalled.push_back({sse(QStringLiteral("o:y")), 8000ms});
        service().queueChatStream(stalled);
        m_store->send(QStringLiteral("Two"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isStreaming(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(), (QStringList{"ok", "cancelled"}), 3000);
    }

    // After twelve responses' tool calls the thirteenth response's calls are not run; they are
    // answered as not run, so the saved thread has no call without its result, and no error is
    // shown.
    void capacityEndsTheTurnWithAnsweredCalls() {
        for (int i = 0; i < 13; ++i) {
            service().queueChatStream(stream(
                {call(QStringLiteral("k%1").arg(i), QStringLiteral("get_current_logline"))}));
        }
        m_store->send(QStringLiteral("Loop"));
        waitForTurn();
        QCOMPARE(chatBodies(service()).size(), std::size_t(13));
        QVERIFY(!m_store->lastError());
        const auto& history = m_threads.saved();
        QCOMPARE(history.back().asTool()->toolCallId, QStringLiteral("k12"));
        QVERIFY(history.back().asTool()->content.contains(QLatin1String("\"success\":false")));
        JSONValue::Array wire;
        for (const AgentMessage& m : history) {
            wire.push_back(m.wireDictionary());
        }
        QVERIFY(everyCallAnswered(wire));
        QCOMPARE(outcomes(), QStringList{"ok"});
    }

    // A blank message starts nothing; with an attachment it is sent with empty text.
    void blankMessages() {
        m_store->send(QStringLiteral("  \n\t "));
        QVERIFY(!m_store->isStreaming());
        QVERIFY(m_store->plannerState().messages.empty());
        QVERIFY(m_telemetry.events.empty());
        QVERIFY(m_threads.threads.empty());

        service().queueChatStream(stream({QStringLiteral("o:A picture.")}));
        const VevozAttachment image{QUuid::createUuid(), QStringLiteral("a.png"),
                                    QStringLiteral("image/png"), QStringLiteral("AAAA"), 3};
        m_store->send(QStringLiteral(" "), {image});
        waitForTurn();
        const auto bodies = chatBodies(service());  // kept: `sent` points into it
        const JSONValue& sent = messagesOf(bodies.at(0)).back();
        QCOMPARE(sent.asObject()->at(QStringLiteral("content")).asArray()->size(), std::size_t(1));
    }

    // An error event keeps the answer, shows the error and marks the turn failed; a recoverable
    // error followed by an answer ends with no error shown.
    void errorEvents() {
        service().queueChatStream(
            stream({QStringLiteral("o:Half"), QStringLiteral("e:{\"error\":\"overloaded\"}"),
                    QStringLiteral("o: more")}));
        m_store->send(QStringLiteral("A"));
        waitForTurn();
        QVERIFY(m_store->lastError().has_value());
        QCOMPARE(m_store->plannerState().messages.back().asAI()->content,
                 QStringLiteral("Half more"));

        service().queueChatStream(stream(
            {QStringLiteral("recoverable_error:{\"code\":\"rate\",\"message\":\"slow down\"}"),
             QStringLiteral("o:Fine.")}));
        m_store->send(QStringLiteral("B"));
        waitForTurn();
        QVERIFY(!m_store->lastError());
        QCOMPARE(outcomes(), (QStringList{"error", "ok"}));
    }
};

VIVEVOD_REGISTER_TEST(ChatTurnTest);
#include "ChatTurnTest.moc"
