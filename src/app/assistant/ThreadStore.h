#pragma once

#include "account/ConversationThreadStore.h"
#include "assistant/AgentMessage.h"
#include "assistant/ChatThreads.h"
#include "json/JSONValue.h"
#include "platform/RunScope.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vivevod {

class ActiveDocument;
class VevozChatStore;

// One conversation with the assistant and the content of its thread file.
struct ThreadModel {
    QString id;  // canonical upper-case UUID text; the stem of the file name
    QString title = QStringLiteral("New Thread");
    bool isTitleTemporary = true;
    QString modelProvider;
    QString modelId;
    std::vector<AgentMessage> messages;
    // The script the thread was made for; none: shown with every script.
    std::optional<QString> projectId;
    QDateTime createdAt;
    QDateTime updatedAt;

    // The file's JSON object (dates in whole seconds, UTC, "Z").
    JSONValue toStored() const;
    // Fails with a reason on a missing or ill-typed key, an id that is not a canonical UUID, a
    // message that does not decode, or a date that is not an internet date-time without
    // fractional seconds.
    static std::expected<ThreadModel, QString> fromStored(const JSONValue& value);
    // Pretty-printed JSON text with sorted keys; none when it cannot be written.
    std::optional<QByteArray> fileData() const;

    // Compares what the lists show: id, title, temporary flag, provider, model, the number of
    // messages and the update time.
    friend bool operator==(const ThreadModel& a, const ThreadModel& b) {
        return a.id == b.id && a.title == b.title && a.isTitleTemporary == b.isTitleTemporary &&
               a.modelProvider == b.modelProvider && a.modelId == b.modelId &&
               a.messages.size() == b.messages.size() && a.updatedAt == b.updatedAt;
    }
};

// True for the canonical 36-character upper-case text of a UUID (the only ids that become file
// names).
bool isCanonicalThreadID(const QString& id);

// Every conversation of the signed-in account, one JSON file each in the account's threads
// folder ("<data>/threads/<account key>/<id>.json", the key derived from the account id so that
// no account id reaches a path), which thread the assistant panel shows, and the titles the
// service gives them. The list the writer sees holds the threads of the focused script and
// those of no script. Without a data folder or a signed-in account the threads live in memory
// only.
//
// Writes run on a worker thread, one at a time per thread file: a change made while that file
// is being written waits and only the newest value is written after it; a deleted thread's file
// is removed again once a write in flight has finished.
//
// It is the chat store's thread service and the sign-in observers' thread store. One per
// process (shared()); main thread.
class ThreadStore : public QObject, public ChatThreads, public ConversationThreadStore {
    Q_OBJECT
  public:
    // The title call: the conversation as {"role", "content"} objects; the service's JSON answer
    // (none for an empty body) or the failure's description.
    using TitleOperation =
        std::function<QCoro::Task<std::expected<std::optional<JSONValue>, QString>>(
            JSONValue::Array messages)>;

    struct Environment {
        // The application's data folder ("Vivevod Editor" is appended); empty: none.
        QString dataFolder;
        // The signed-in account's id; none while nobody is signed in.
        std::function<std::optional<QString>()> account;
        ActiveDocument* activeDocument = nullptr;
        // The chat store that shows the current thread; none leaves it alone.
        VevozChatStore* chat = nullptr;
        // None: the backend client's conversation-title call.
        TitleOperation title;
    };

    explicit ThreadStore(Environment environment, QObject* parent = nullptr);
    ~ThreadStore() override;
    // The process-wide store, bound to the process-wide chat store (which saves through it).
    static ThreadStore& shared();
    static QString defaultDataFolder();

    const std::vector<ThreadModel>& threads() const { return m_threads; }
    void setThreads(std::vector<ThreadModel> threads);
    const std::optional<QString>& currentThreadIDValue() const { return m_currentID; }
    void setCurrentThreadID(const std::optional<QString>& id);
    // The threads of the focused script and of no script, in list order.
    std::vector<ThreadModel> visibleThreads() const;
    std::optional<ThreadModel> currentThreadModel() const;
    const ThreadModel* thread(const QString& id) const;

    // The signed-in account's folder; none without a data folder or an account.
    std::optional<QString> threadsDirectory() const;

    void reload();
    void restoreLatestThread();
    void selectThread(const QString& id);
    ThreadModel makeNewThreadModel(const QString& modelProvider, const QString& modelId);
    QCoro::Task<> autoTitle(QString threadID);
    void renameThread(const QString& id, const QString& title);
    // Loads the thread into the chat store (when there is one).
    void loadIntoChat(const ThreadModel& thread);

    // Whether a thread file is being written or waits to be.
    bool hasPendingWrites() const { return !m_writes.empty(); }

    // ChatThreads
    std::optional<QString> currentThreadID() const override;
    std::optional<Thread> currentThread() const override;
    void saveCurrentThread(const std::vector<AgentMessage>& messages) override;
    Thread makeNewThread(const QString& modelProvider, const QString& modelId) override;
    // The newest thread the writer can see becomes current (none when there is none).
    void deleteThread(const QString& id) override;
    QCoro::Task<> autoTitleIfNeeded(QString threadID) override;

    // ConversationThreadStore
    void loadThreads() override { reload(); }
    void clearThreads() override;

  signals:
    void threadsChanged();
    void currentThreadIDChanged();
    // A write finished (successfully or not) and none waits.
    void writesFinished();

  private:
    struct WriteSlot {
        bool running = false;
        std::optional<ThreadModel> next;
        QString path;
        // Set when the thread was deleted: nothing more is written and the file goes once the
        // running write is over.
        bool deleted = false;
    };

    std::optional<QString> focusedScriptID() const;
    bool isVisible(const ThreadModel& thread, const std::optional<QString>& scriptID) const;
    void sortThreads();
    void persist(const ThreadModel& thread);
    void startWrite(const QString& id);
    void writeFinished(const QString& id, const std::optional<QString>& error);
    void removeFile(const QString& path);
    static Thread chatThread(const ThreadModel& model);

    Environment m_env;
    std::vector<ThreadModel> m_threads;
    std::optional<QString> m_currentID;
    std::map<QString, WriteSlot> m_writes;
    // The title calls waiting on the service (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod
