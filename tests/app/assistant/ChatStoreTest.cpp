/*
 * Drives the chat store directly, with no service or model behind it. The tests cover how a
 * message history folds into rows, how streamed text reaches its message, and how loading or
 * deleting a thread changes the rows and the planner state. MemoryThreads stands in for the thread
 * storage where one is needed.
 */
#include "AssistantTestSupport.h"
#include "assistant/VevozChatStore.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace vivevod;
using namespace vivevod::assistanttest;

// The chat store's rows and thread handling, without a turn.
class ChatStoreTest : public QObject {
    Q_OBJECT

  private slots:
    // Seven messages give four rows: the question, one group for calls "a" and "b", the single
    // space, and a group for "c", which has a result but no call before it. The empty reply gets
    // no row, while the space does.
    void rowsFromHistory() {
        VevozChatStore store;
        store.showHistory(
            {AgentMessage::human("q"),
             AgentMessage::ai("", {{"a", "read_script", "{}"}, {"b", "list_dialogue", "{}"}}),
             AgentMessage::tool("a", "read_script", "x"),
             AgentMessage::tool("b", "list_dialogue", "y"), AgentMessage::ai(" "),
             AgentMessage::ai(""), AgentMessage::tool("c", "compute_structure", "z")});
        const auto& rows = store.messages();
        QCOMPARE(rows.size(), std::size_t(4));
        QCOMPARE(rows[0].role, ChatMessage::Role::user);
        QCOMPARE(rows[1].role, ChatMessage::Role::toolGroup);
        QCOMPARE(rows[1].toolNames, (std::vector<QString>{"read_script", "list_dialogue"}));
        QCOMPARE(rows[2].content, QStringLiteral(" "));
        QCOMPARE(rows[3].toolNames, std::vector<QString>{"compute_structure"});

        // The same history again notifies nobody, though tool groups get new ids.
        QSignalSpy spy(&store, &VevozChatStore::messagesChanged);
        // Rows 0 and 2 pass their ids back in so they compare equal to the ones shown.
        store.showHistory(
            {AgentMessage::human("q", {}, rows[0].id),
             AgentMessage::ai("", {{"a", "read_script", "{}"}, {"b", "list_dialogue", "{}"}}),
             AgentMessage::tool("a", "read_script", "x"),
             AgentMessage::tool("b", "list_dialogue", "y"),
             AgentMessage::ai(" ", {}, {}, {}, rows[2].id),
             AgentMessage::tool("c", "compute_structure", "z")});
        QCOMPARE(spy.count(), 0);
    }

    // Text for an unknown id is dropped, and finishing removes the message that received none.
    void streamingLook() {
        VevozChatStore store;
        const QUuid empty = QUuid::createUuid();
        const QUuid filled = QUuid::createUuid();
        store.beginAssistantMessage(filled);
        store.beginAssistantMessage(empty);
        store.appendOutputDelta("text", filled);
        store.appendOutputDelta("lost", QUuid::createUuid());
        store.finishStreaming();
        QCOMPARE(store.messages().size(), std::size_t(1));
        QCOMPARE(store.messages()[0].content, QStringLiteral("text"));
        QVERIFY(!store.messages()[0].isStreaming);
    }

    void threads() {
        VevozChatStore store;
        MemoryThreads threads;
        store.setThreads(&threads);
        store.deleteCurrentThread();  // none: nothing happens
        QVERIFY(store.plannerState().messages.empty());

        // The copy keeps the id for the check after loading.
        const ChatThreads::Thread thread = threads.makeNewThread("openai", "gpt");
        threads.threads[0].messages = {AgentMessage::human("old")};
        store.load(threads.threads[0]);
        // MemoryThreads ignores the "openai" passed above, so the provider here doesn't come from
        // that argument.
        QCOMPARE(store.plannerState().modelProvider, QStringLiteral("anthropic"));
        QCOMPARE(store.plannerState().threadId, std::optional(thread.id));
        QCOMPARE(store.messages().size(), std::size_t(1));

        // Deleting the only thread must clear the storage, the rows and the planner's thread id
        // together.
        store.deleteCurrentThread();
        QVERIFY(threads.threads.empty());
        QVERIFY(store.messages().empty());
        QVERIFY(!store.plannerState().threadId);
    }
};

VIVEVOD_REGISTER_TEST(ChatStoreTest);
#include "ChatStoreTest.moc"
