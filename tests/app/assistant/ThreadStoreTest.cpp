/*
 * Runs a conversation store through creating, saving, reloading, restoring, titling, renaming and
 * deleting threads, and checks both its list in memory and the JSON files it leaves on disk. The
 * store reads the account through a callback and the focused script through a pointer, so a test
 * redirects a live store by changing m_account or calling focusScript(). Store and chat point at
 * each other, which fixes the order of set-up and teardown. Writes finish later than the calls
 * that start them, so settle() has to come before a test looks at a file. The backend environment
 * is made once and shared by the tests, while everything else is rebuilt for each one.
 */
#include "AssistantTestSupport.h"
#include "BackendTestEnvironment.h"
#include "assistant/ThreadStore.h"
#include "assistant/VevozChatStore.h"
#include "support/TestRegistry.h"
#include "window/ActiveDocument.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::assistanttest;

namespace {

// The extra text lands right before the closing brace, so it has to begin with a comma, as in
// ,"projectId":"S1"; left empty it adds nothing. Callers cut pieces such as "messages":[] out of
// the result byte for byte, so the spacing and the key order here matter to them.
QByteArray threadJSON(const QString& id, const QString& updatedAt,
                      const QString& extra = QString()) {
    // With three arguments arg() fills the markers in one pass, so a %2 inside a value would not
    // be expanded again.
    return QStringLiteral(R"({"id":"%1","title":"T","isTitleTemporary":true,"modelProvider":"p",)"
                          R"("modelId":"m","messages":[],"createdAt":"2026-01-01T00:00:00Z",)"
                          R"("updatedAt":"%2"%3})")
        .arg(id, updatedAt, extra)
        .toUtf8();
}

// Both ids consist of digits, so letter case plays no part in them. idA sorts before idB, the
// order that reloadSkipsBadFilesAndKeepsOrder() expects when the dates are equal.
const QString idA = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString idB = QStringLiteral("22222222-2222-4222-8222-222222222222");

}  // namespace

// The store of conversation threads over real files in a temporary data folder, with the
// focused document, the chat store and the signed-in account under the test's control.
class ThreadStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::BackendTestEnvironment> m_env;
    // Root of the store's files. Assigning a new one in init() destroys the previous object, which
    // deletes its folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // What the account callback returns at the moment the store asks; nullopt means signed out.
    std::optional<QString> m_account;
    std::unique_ptr<ActiveDocument> m_active;
    std::unique_ptr<VevozChatStore> m_chat;
    // Declared after the folder, the document and the chat, so it is destroyed before the objects
    // its environment points to.
    std::unique_ptr<ThreadStore> m_store;

    // Asks the store anew at each call, so the path follows m_account. An account must be set:
    // signed out, threadsDirectory() is nullopt and must not be dereferenced.
    QString folder() const { return *m_store->threadsDirectory(); }
    void focusScript(const std::optional<QString>& scriptID) {
        if (!scriptID) {
            m_active->update(std::nullopt);
            return;
        }
        // Only the id of the current script is changed, since that id decides which threads the
        // store shows.
        FolFile file = projectFile();
        file.current.script.id = *scriptID;
        m_active->update(file);
    }
    // Runs the event loop until the store reports no pending write, for at most the macro's
    // default of five seconds. By default a timeout records a failure and leaves this helper, not
    // the test that called it.
    void settle() { QTRY_VERIFY(!m_store->hasPendingWrites()); }
    // Gives an empty object when the file is absent, does not parse or holds something other than
    // an object, so a test has to settle() before it looks up a key.
    JSONValue::Object readFile(const QString& id) {
        QFile file(QDir(folder()).filePath(id + QStringLiteral(".json")));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const auto value = JsonText::parse(QString::fromUtf8(file.readAll()));
        return value && value->asObject() ? *value->asObject() : JSONValue::Object{};
    }
    // Bypasses the store, for file contents it would not produce itself. QFile creates the file
    // but no folders, so the account's folder has to exist already. The data is flushed when the
    // local QFile goes out of scope, before a following reload().
    void writeFile(const QString& name, const QByteArray& data) {
        QFile file(QDir(folder()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

  private slots:
    // Runs once, before the first test. This sign-in belongs to the backend environment; the store
    // sees only m_account, so changing that in a test does not touch the session here.
    void initTestCase() {
        m_env = std::make_unique<test::BackendTestEnvironment>();
        QVERIFY(m_env->signIn({QStringLiteral("uid-threads"), std::nullopt, true}));
    }
    // Runs before each test and each data row. The document and the chat come first because the
    // environment takes their raw pointers, and the chat learns of the store only once the store
    // exists.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_account = QStringLiteral("account-1");
        m_active = std::make_unique<ActiveDocument>();
        m_chat = std::make_unique<VevozChatStore>();
        ThreadStore::Environment environment;
        environment.dataFolder = m_dir->path();
        // Capturing this instead of a copy of the value lets a test switch accounts while the
        // store is running.
        environment.account = [this] { return m_account; };
        environment.activeDocument = m_active.get();
        environment.chat = m_chat.get();
        m_store = std::make_unique<ThreadStore>(std::move(environment));
        m_chat->setThreads(m_store.get());
    }
    // Pending writes finish first, while their folder still exists. Then the chat lets go of the
    // store, the store is destroyed, and the chat goes last because the store holds its pointer.
    // The document and the folder stay until the next init() replaces them.
    void cleanup() {
        if (m_store) {
            settle();
        }
        m_chat->setThreads(nullptr);
        m_store.reset();
        m_chat.reset();
    }

    // A new thread is written at once, with sorted keys, whole-second UTC dates and no
    // "projectId" while no script is focused; a saved conversation reads back equal.
    void threadFileRoundTrip() {
        const ThreadModel made =
            m_store->makeNewThreadModel(QStringLiteral("anthropic"), QStringLiteral("m1"));
        QVERIFY(isCanonicalThreadID(made.id));
        QCOMPARE(m_store->currentThreadID(), made.id);
        settle();
        JSONValue::Object stored = readFile(made.id);
        QCOMPARE(*stored.at(QStringLiteral("title")).asString(), QStringLiteral("New Thread"));
        QVERIFY(!stored.count(QStringLiteral("projectId")));
        // The anchors leave no room for a fraction of a second, which decodeRules() shows would
        // make the file unreadable for the store.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"))
                    .match(*stored.at(QStringLiteral("updatedAt")).asString())
                    .hasMatch());
        // Line breaks and key order show only in the raw bytes, so the same file is read again
        // without parsing.
        QFile raw(QDir(folder()).filePath(made.id + QStringLiteral(".json")));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray text = raw.readAll();
        QVERIFY(text.contains('\n'));  // pretty-printed
        QVERIFY(text.indexOf("\"createdAt\"") < text.indexOf("\"id\""));

        VevozAttachment file{QUuid::createUuid(), QStringLiteral("a.png"),
                             QStringLiteral("image/png"), QStringLiteral("AAAA"), 3};
        m_store->saveCurrentThread({AgentMessage::human(QStringLiteral("Hi"), {file}),
                                    AgentMessage::ai(QStringLiteral("Hello"))});
        settle();
        // A second store on the same folder and account starts with nothing in memory, so what it
        // lists after reload() must come from the file. It gets no chat, which keeps m_chat out of
        // this.
        ThreadStore again(ThreadStore::Environment{
            m_dir->path(), [this] { return m_account; }, m_active.get(), nullptr, {}});
        again.reload();
        QCOMPARE(again.threads().size(), std::size_t(1));
        QCOMPARE(again.threads().front().messages, m_store->threads().front().messages);
    }

    // The refused rows each start from a valid thread and change one thing, so a refusal can be
    // traced to that thing.
    void decodeRules_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("good, no project")
            << threadJSON(idA, QStringLiteral("2026-01-01T00:00:00Z")) << true;
        QTest::newRow("with project") << threadJSON(idA, QStringLiteral("2026-01-01T00:00:00Z"),
                                                    QStringLiteral(R"(,"projectId":"S1")"))
                                      << true;
        QTest::newRow("fractional seconds")
            << threadJSON(idA, QStringLiteral("2026-01-01T00:00:00.5Z")) << false;
        // An id with letters is needed here, since idA would look the same in either case.
        QTest::newRow("lower-case id")
            << threadJSON(QStringLiteral("aaaaaaaa-1111-4111-8111-111111111111"),
                          QStringLiteral("2026-01-01T00:00:00Z"))
            << false;
        // The id is also the file's base name, as readFile() shows, so path parts in it would lead
        // out of the threads folder.
        QTest::newRow("path in id")
            << threadJSON(QStringLiteral("../../x"), QStringLiteral("2026-01-01T00:00:00Z"))
            << false;
        // If the helper's text changed, replace() would find nothing and the row would decode,
        // which fails the test instead of hiding the mismatch.
        QTest::newRow("no temporary flag")
            << threadJSON(idA, QStringLiteral("2026-01-01T00:00:00Z"))
                   .replace("\"isTitleTemporary\":true,", "")
            << false;
        // One message of an unknown kind refuses the whole thread; it is not merely dropped from
        // the list.
        QTest::newRow("unknown message kind")
            << threadJSON(idA, QStringLiteral("2026-01-01T00:00:00Z"))
                   .replace("\"messages\":[]",
                            "\"messages\":[{\"kind\":\"robot\",\"content\":\"\"}]")
            << false;
    }
    // The text has to parse in each row, so a false comes from ThreadModel::fromStored() and not
    // from broken JSON.
    void decodeRules() {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto value = JsonText::parse(QString::fromUtf8(json));
        QVERIFY(value);
        QCOMPARE(ThreadModel::fromStored(*value).has_value(), decodes);
    }

    // Only good ".json" files whose name is their id load; equal dates keep the listing order;
    // the newest visible thread becomes current and is shown.
    void reloadSkipsBadFilesAndKeepsOrder() {
        // The empty list is cut out because the extra text brings its own "messages" key. The
        // single message lets the last check tell this thread from idB, which has none.
        writeFile(idA + QStringLiteral(".json"),
                  threadJSON(idA, QStringLiteral("2026-01-02T00:00:00Z"),
                             QStringLiteral(R"(,"messages":[{"kind":"human","content":"x"}])"))
                      .replace("\"messages\":[],", ""));
        writeFile(idB + QStringLiteral(".json"),
                  threadJSON(idB, QStringLiteral("2026-01-02T00:00:00Z")));
        writeFile(QStringLiteral("broken.json"), "{ not json");
        writeFile(QStringLiteral("notes.txt"),
                  threadJSON(idA, QStringLiteral("2026-01-02T00:00:00Z")));
        // Has to be set before reload(), and the test also fails if this exact warning never
        // arrives.
        QTest::ignoreMessage(QtWarningMsg, "decode failed for broken.json");
        m_store->reload();
        QCOMPARE(m_store->threads().size(), std::size_t(2));
        QCOMPARE(m_store->threads()[0].id, idA);
        QCOMPARE(m_store->threads()[1].id, idB);
        QCOMPARE(m_store->currentThreadID(), idA);
        QCOMPARE(m_chat->messages().size(), std::size_t(1));
    }

    // Threads follow the focused script; a thread of another script is left for the newest of
    // this one, and with none the chat is cleared.
    void restoreFollowsTheFocusedScript() {
        focusScript(QStringLiteral("S1"));
        const ThreadModel older = m_store->makeNewThreadModel({}, {});
        m_store->saveCurrentThread({AgentMessage::human(QStringLiteral("one"))});
        const ThreadModel newer = m_store->makeNewThreadModel({}, {});
        focusScript(QStringLiteral("S2"));
        const ThreadModel other = m_store->makeNewThreadModel({}, {});
        m_store->saveCurrentThread({AgentMessage::human(QStringLiteral("elsewhere"))});
        // Puts known messages into the chat, so that the later checks can see it being replaced.
        m_chat->load({other.id, {AgentMessage::human(QStringLiteral("elsewhere"))}});

        m_store->restoreLatestThread();  // current thread visible: nothing changes
        QCOMPARE(m_store->currentThreadID(), other.id);
        focusScript(QStringLiteral("S1"));
        // S1 has two threads. The newer one is empty while the older holds "one", so an empty chat
        // also shows that the right one was loaded.
        m_store->restoreLatestThread();
        QCOMPARE(m_store->currentThreadID(), newer.id);
        QVERIFY(m_chat->messages().empty());
        QCOMPARE(m_store->visibleThreads().size(), std::size_t(2));
        Q_UNUSED(older);

        // No thread belongs to S3. The chat is filled again first, because the step before left it
        // empty and clearing it would not show.
        focusScript(QStringLiteral("S3"));
        m_chat->load({other.id, {AgentMessage::human(QStringLiteral("shown"))}});
        m_store->restoreLatestThread();
        QCOMPARE(m_store->currentThreadID(), std::nullopt);
        QVERIFY(m_chat->messages().empty());
    }

    // Deleting the current thread makes the newest thread the writer can see current (never one
    // of another script), removes its file, also while its write is still under way.
    void deleteChoosesAVisibleThreadAndRemovesTheFile() {
        focusScript(QStringLiteral("S1"));
        const ThreadModel mine = m_store->makeNewThreadModel({}, {});
        settle();
        focusScript(QStringLiteral("S2"));
        // Made after mine but for another script, so choosing simply the newest remaining thread
        // would pick this one and fail the check below.
        const ThreadModel theirs = m_store->makeNewThreadModel({}, {});
        settle();
        focusScript(QStringLiteral("S1"));
        const ThreadModel current = m_store->makeNewThreadModel({}, {});
        m_store->saveCurrentThread({AgentMessage::human(QStringLiteral("bye"))});
        m_store->deleteThread(current.id);  // its writes may still run
        QCOMPARE(m_store->currentThreadID(), mine.id);
        // Once nothing is pending, a write that was queued before the deletion can no longer bring
        // the file back.
        settle();
        QVERIFY(!QFile::exists(QDir(folder()).filePath(current.id + QStringLiteral(".json"))));
        QVERIFY(QFile::exists(QDir(folder()).filePath(theirs.id + QStringLiteral(".json"))));
        // This was the last thread of S1. The one of S2 still exists but is not visible, so no
        // thread becomes current.
        m_store->deleteThread(mine.id);
        QCOMPARE(m_store->currentThreadID(), std::nullopt);
    }

    // Many saves in a row end with the newest conversation on disk.
    void writesOfOneThreadEndWithTheLatest() {
        m_store->makeNewThreadModel({}, {});
        std::vector<AgentMessage> messages;
        // Save number i carries i + 1 messages, and no settle() separates the saves. The count on
        // disk therefore tells which save landed last: 30 belongs to the final one alone.
        for (int i = 0; i < 30; ++i) {
            messages.push_back(AgentMessage::human(QString::number(i)));
            m_store->saveCurrentThread(messages);
        }
        settle();
        const JSONValue::Object stored = readFile(*m_store->currentThreadID());
        QCOMPARE(stored.at(QStringLiteral("messages")).asArray()->size(), std::size_t(30));
    }

    // Each account has its own threads; signed out, nothing is read or written.
    void threadsBelongToTheirAccount() {
        const ThreadModel first = m_store->makeNewThreadModel({}, {});
        settle();
        const QString firstFolder = folder();
        m_account = QStringLiteral("account-2");
        QVERIFY(folder() != firstFolder);
        // Empties the list in memory but leaves the files, as the reload for account-1 at the end
        // shows.
        m_store->clearThreads();
        m_store->reload();
        QVERIFY(m_store->threads().empty());
        m_account.reset();
        QCOMPARE(m_store->threadsDirectory(), std::nullopt);
        // Signed out, a thread is still made and returned, but no write is queued for it.
        const ThreadModel offline = m_store->makeNewThreadModel({}, {});
        QVERIFY(!m_store->hasPendingWrites());
        m_account = QStringLiteral("account-1");
        m_store->clearThreads();
        m_store->reload();
        // Just the first thread comes back, so the one made while signed out did not reach this
        // account's folder.
        QCOMPARE(m_store->threads().size(), std::size_t(1));
        QCOMPARE(m_store->threads().front().id, first.id);
        Q_UNUSED(offline);
    }

    // The title service is asked once a thread has two messages and a temporary title; its
    // answer without "tempTitle" makes the title final and moves the thread to the front.
    void autoTitleAsksTheService() {
        test::FakeBackendService& service = m_env->production;
        // The service is shared by the tests, so requests left from earlier ones would spoil the
        // counts below.
        service.clearRequests();
        service.setRoute("POST", QStringLiteral("/v1/me/ai/conversation-title"), 200,
                         R"({"title":"Kitchen talk"})");
        const ThreadModel titled = m_store->makeNewThreadModel({}, {});
        // With a single message the call returns without a request.
        m_store->saveCurrentThread({AgentMessage::human(QStringLiteral("only one"))});
        QCoro::waitFor(m_store->autoTitle(titled.id));
        QVERIFY(service.requestsTo(QStringLiteral("/v1/me/ai/conversation-title")).empty());

        // The tool message between the two is left out of the request, while the assistant's empty
        // text is sent as an empty string.
        m_store->saveCurrentThread(
            {AgentMessage::human(QStringLiteral("Hi")),
             AgentMessage::tool(QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("r")),
             AgentMessage::ai(QString())});
        m_store->makeNewThreadModel({}, {});  // now first in the list
        QCoro::waitFor(m_store->autoTitle(titled.id));
        const auto requests = service.requestsTo(QStringLiteral("/v1/me/ai/conversation-title"));
        QCOMPARE(requests.size(), std::size_t(1));
        const auto body = JsonText::parse(QString::fromUtf8(requests.front().body));
        // The whole body is compared, so an additional key or message in the request would fail as
        // well.
        const JSONValue expected(JSONValue::Object{
            {QStringLiteral("messages"),
             JSONValue(JSONValue::Array{
                 JSONValue(JSONValue::Object{
                     {QStringLiteral("role"), JSONValue(QStringLiteral("user"))},
                     {QStringLiteral("content"), JSONValue(QStringLiteral("Hi"))}}),
                 JSONValue(JSONValue::Object{
                     {QStringLiteral("role"), JSONValue(QStringLiteral("assistant"))},
                     {QStringLiteral("content"), JSONValue(QString())}})})}});
        QCOMPARE(body, std::optional(expected));
        QCOMPARE(m_store->threads().front().id, titled.id);
        QCOMPARE(m_store->threads().front().title, QStringLiteral("Kitchen talk"));
        QVERIFY(!m_store->threads().front().isTitleTemporary);
        settle();
        QCOMPARE(*readFile(titled.id).at(QStringLiteral("title")).asString(),
                 QStringLiteral("Kitchen talk"));

        // A failing service leaves the title temporary, which is the condition for asking again
        // later.
        service.setRoute("POST", QStringLiteral("/v1/me/ai/conversation-title"), 500, "{}");
        const ThreadModel failing = m_store->makeNewThreadModel({}, {});
        m_store->saveCurrentThread(
            {AgentMessage::human(QStringLiteral("a")), AgentMessage::ai(QStringLiteral("b"))});
        QCoro::waitFor(m_store->autoTitle(failing.id));
        QVERIFY(m_store->thread(failing.id)->isTitleTemporary);
    }

    // A rename is final and keeps the thread's place in the list.
    void renameKeepsThePlace() {
        const ThreadModel older = m_store->makeNewThreadModel({}, {});
        m_store->makeNewThreadModel({}, {});
        m_store->renameThread(older.id, QStringLiteral("Act two"));
        // New threads go to the front, so the older of the two sits at index 1. Moving it forward,
        // as autoTitle() does, would put it at 0.
        QCOMPARE(m_store->threads()[1].title, QStringLiteral("Act two"));
        QVERIFY(!m_store->threads()[1].isTitleTemporary);
    }
};

// The .moc include that follows is needed because the class with Q_OBJECT is defined in a source
// file and not in a header.
VIVEVOD_REGISTER_TEST(ThreadStoreTest);
#include "ThreadStoreTest.moc"
