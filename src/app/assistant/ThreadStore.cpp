/*
 * Holds the conversations in memory and mirrors them to JSON files. A change follows one path:
 * copy the list, edit the copy, hand it to setThreads, which signals what observers can see, then
 * give the changed thread to persist. From there a per-thread slot carries the value to a pool
 * thread, and writeFinished comes back on the application's thread to start the next write, remove
 * the file or drop the slot. reload goes the other way, from files through fromStored into a
 * sorted list. The worker gets copies only, so m_threads and m_writes need no lock.
 */
#include "assistant/ThreadStore.h"

#include "AuthCoordinator.h"
#include "CloudFunctions.h"
#include "assistant/JsonText.h"
#include "assistant/VevozChatStore.h"
#include "documents/AtomicFileWriter.h"
#include "json/JsonWriter.h"
#include "window/ActiveDocument.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>

namespace vivevod {

Q_LOGGING_CATEGORY(lcThreads, "ziri.roredodaz.vivevod.editor.threads")

namespace {

QString dateText(const QDateTime& date) {
    // The quoted Z is literal text, which is right only because the time is turned into UTC first.
    // Milliseconds are dropped: 12:00:05.750 at +02:00 becomes "10:00:05Z" after the date.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

// An internet date-time without a fractional part.
std::optional<QDateTime> parseDate(const QString& text) {
    // The pattern is checked before Qt parses, because Qt::ISODate also takes a fraction or a
    // missing zone. The pattern judges the shape only: "2024-02-30T10:00:00Z" matches and is
    // turned down by isValid below.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date.toUTC();
}

const JSONValue* member(const JSONValue::Object& object, const char* key) {
    // The result points into the object, so it may be used only while that object lives and is not
    // changed.
    const auto it = object.find(QString::fromLatin1(key));
    return it == object.end() ? nullptr : &it->second;
}

// The backend client's conversation-title call, its failure as the failure's description.
QCoro::Task<std::expected<std::optional<JSONValue>, QString>> serviceTitle(
    JSONValue::Array messages) {
    // Reducing the error to its text gives this call the same result type as Environment::title,
    // so autoTitle can await either one.
    auto reply = co_await CloudFunctions::conversationTitle(std::move(messages));
    if (!reply) {
        co_return std::unexpected(reply.error().description);
    }
    co_return std::move(*reply);
}

// An absent key and a value of another type give the same reason. An empty string passes.
std::expected<QString, QString> requiredString(const JSONValue::Object& object, const char* key) {
    const JSONValue* value = member(object, key);
    if (value == nullptr || value->asString() == nullptr) {
        return std::unexpected(QStringLiteral("missing or ill-typed \"%1\"").arg(key));
    }
    return *value->asString();
}

}  // namespace

bool isCanonicalThreadID(const QString& id) {
    if (id.size() != 36) {
        return false;
    }
    // The round trip does the checking: fromString also reads lower-case text, but then the
    // upper-case text written back differs from the id. The nil UUID is refused as well. The 36
    // characters are 32 hex digits and 4 hyphens, so an accepted id holds no path separator.
    const QUuid uuid = QUuid::fromString(id);
    return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces).toUpper() == id;
}

// The keys and value types here must stay in step with fromStored, otherwise files written by one
// are refused by the other.
JSONValue ThreadModel::toStored() const {
    JSONValue::Object object;
    object[QStringLiteral("id")] = JSONValue(id);
    object[QStringLiteral("title")] = JSONValue(title);
    object[QStringLiteral("isTitleTemporary")] = JSONValue(isTitleTemporary);
    object[QStringLiteral("modelProvider")] = JSONValue(modelProvider);
    object[QStringLiteral("modelId")] = JSONValue(modelId);
    JSONValue::Array list;
    list.reserve(messages.size());
    for (const AgentMessage& message : messages) {
        list.push_back(message.toStored());
    }
    object[QStringLiteral("messages")] = JSONValue(std::move(list));
    // The key is left out when there is no script, since fromStored reads an absent key as none
    // but fails on a value that is not a string.
    if (projectId) {
        object[QStringLiteral("projectId")] = JSONValue(*projectId);
    }
    object[QStringLiteral("createdAt")] = JSONValue(dateText(createdAt));
    object[QStringLiteral("updatedAt")] = JSONValue(dateText(updatedAt));
    return JSONValue(std::move(object));
}

// Fills a local thread and returns it only once every check has passed, so a caller never sees a
// half-read one. The first problem ends the reading; keys not asked for here are ignored.
std::expected<ThreadModel, QString> ThreadModel::fromStored(const JSONValue& value) {
    const JSONValue::Object* object = value.asObject();
    if (object == nullptr) {
        return std::unexpected(QStringLiteral("not an object"));
    }
    ThreadModel thread;
    for (const auto& [key, field] : {std::pair{"id", &thread.id}, std::pair{"title", &thread.title},
                                     std::pair{"modelProvider", &thread.modelProvider},
                                     std::pair{"modelId", &thread.modelId}}) {
        auto text = requiredString(*object, key);
        if (!text) {
            return std::unexpected(text.error());
        }
        *field = *text;
    }
    if (!isCanonicalThreadID(thread.id)) {
        return std::unexpected(QStringLiteral("\"id\" is not a canonical UUID"));
    }
    const JSONValue* temporary = member(*object, "isTitleTemporary");
    if (temporary == nullptr || temporary->asBool() == nullptr) {
        return std::unexpected(QStringLiteral("missing or ill-typed \"isTitleTemporary\""));
    }
    thread.isTitleTemporary = *temporary->asBool();
    const JSONValue* messages = member(*object, "messages");
    if (messages == nullptr || messages->asArray() == nullptr) {
        return std::unexpected(QStringLiteral("missing or ill-typed \"messages\""));
    }
    // One message that does not decode fails the whole thread, and reload then leaves that thread
    // out of the list.
    for (const JSONValue& stored : *messages->asArray()) {
        auto message = AgentMessage::fromStored(stored);
        if (!message) {
            return std::unexpected(message.error());
        }
        thread.messages.push_back(std::move(*message));
    }
    if (const JSONValue* project = member(*object, "projectId")) {
        if (project->asString() == nullptr) {
            return std::unexpected(QStringLiteral("ill-typed \"projectId\""));
        }
        thread.projectId = *project->asString();
    }
    for (const auto& [key, field] :
         {std::pair{"createdAt", &thread.createdAt}, std::pair{"updatedAt", &thread.updatedAt}}) {
        auto text = requiredString(*object, key);
        if (!text) {
            return std::unexpected(text.error());
        }
        const std::optional<QDateTime> date = parseDate(*text);
        if (!date) {
            return std::unexpected(QStringLiteral("\"%1\" is not an internet date-time").arg(key));
        }
        *field = *date;
    }
    return thread;
}

// startWrite calls this on a pool thread, on a copy that belongs to the job, so it must not reach
// for the store or other shared state.
std::optional<QByteArray> ThreadModel::fileData() const {
    json::Writer writer(json::Writer::Style::Pretty);
    toStored().toJson(writer);
    auto bytes = writer.finish();
    if (!bytes) {
        return std::nullopt;
    }
    return *bytes;
}

ThreadStore::ThreadStore(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {}

ThreadStore::~ThreadStore() {
    // Ends the title runs while the members still exist. Writes on the pool are not waited for:
    // their jobs own copies of the thread and path, and the step back to the store is skipped once
    // the QPointer is null.
    m_runs.end();
}

QString ThreadStore::defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

ThreadStore& ThreadStore::shared() {
    // Created on the first call and never deleted, so the reference stays valid until the process
    // ends.
    static ThreadStore* store = [] {
        Environment environment;
        environment.dataFolder = defaultDataFolder();
        // The account is asked for at each use rather than stored, so a sign-in or sign-out
        // changes the folder without building a new store.
        environment.account = []() -> std::optional<QString> {
            const auto& user = AuthCoordinator::shared().user();
            return user ? std::optional<QString>(user->uid) : std::nullopt;
        };
        environment.activeDocument = &ActiveDocument::shared();
        environment.chat = &VevozChatStore::shared();
        auto* created = new ThreadStore(std::move(environment));
        VevozChatStore::shared().setThreads(created);
        return created;
    }();
    return *store;
}

// Every replacement of m_threads passes through here. The comparison goes element by element, so a
// new order alone also sends the signal, while a change to a message's text with the same count
// and update time does not.
void ThreadStore::setThreads(std::vector<ThreadModel> threads) {
    if (threads == m_threads) {
        m_threads = std::move(threads);  // contents the equality ignores may still differ
        return;
    }
    m_threads = std::move(threads);
    emit threadsChanged();
}

// The id is not looked up in the list; selectThread does that. With an id the list lacks,
// currentThreadModel yields none.
void ThreadStore::setCurrentThreadID(const std::optional<QString>& id) {
    if (id == m_currentID) {
        return;
    }
    m_currentID = id;
    emit currentThreadIDChanged();
}

std::optional<QString> ThreadStore::focusedScriptID() const {
    if (m_env.activeDocument == nullptr) {
        return std::nullopt;
    }
    // The shared pointer keeps the snapshot alive while the id is copied out of it.
    const std::shared_ptr<const FolFile> file = m_env.activeDocument->folFileSnapshot();
    if (!file) {
        return std::nullopt;
    }
    return file->current.script.id;
}

// A thread bound to script A shows only while A is focused. With no document open, scriptID is
// none and only the threads without a script remain.
bool ThreadStore::isVisible(const ThreadModel& thread,
                            const std::optional<QString>& scriptID) const {
    return !thread.projectId || (scriptID && *thread.projectId == *scriptID);
}

// Keeps the order of m_threads, which matters because reload, restoreLatestThread and deleteThread
// take the first entry as the new current thread.
std::vector<ThreadModel> ThreadStore::visibleThreads() const {
    const std::optional<QString> scriptID = focusedScriptID();
    std::vector<ThreadModel> visible;
    for (const ThreadModel& thread : m_threads) {
        if (isVisible(thread, scriptID)) {
            visible.push_back(thread);
        }
    }
    return visible;
}

// The pointer leads into m_threads and is invalid after the next setThreads. Copy the thread
// before changing the list or awaiting anything.
const ThreadModel* ThreadStore::thread(const QString& id) const {
    const auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                 [&id](const ThreadModel& t) { return t.id == id; });
    return it == m_threads.end() ? nullptr : &*it;
}

std::optional<ThreadModel> ThreadStore::currentThreadModel() const {
    if (!m_currentID) {
        return std::nullopt;
    }
    const ThreadModel* found = thread(*m_currentID);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<QString> ThreadStore::threadsDirectory() const {
    // None here is what keeps the threads in memory only: persist, reload and the file part of
    // deleteThread all stop on it.
    if (m_env.dataFolder.isEmpty() || !m_env.account) {
        return std::nullopt;
    }
    const std::optional<QString> account = m_env.account();
    if (!account || account->isEmpty()) {
        return std::nullopt;
    }
    // The account id never becomes part of a path as it stands.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(account->toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    // The key is the first 32 of the 64 hex digits of the SHA-256 hash. The same account id gives
    // the same key on each run, so changing how it is derived would cut accounts off from their
    // existing files.
    const QString folder =
        QDir(m_env.dataFolder).filePath(QStringLiteral("Vivevod Editor/threads/") + key);
    // mkpath also succeeds on a folder that exists, so callers need not check first. Merely asking
    // for the directory therefore creates it.
    QDir().mkpath(folder);
    return folder;
}

// Newest first. The sort works on a copy so that setThreads can compare it with the old order and
// stay silent when nothing moved.
void ThreadStore::sortThreads() {
    std::vector<ThreadModel> sorted = m_threads;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ThreadModel& a, const ThreadModel& b) {
        return a.updatedAt > b.updatedAt;
    });
    setThreads(std::move(sorted));
}

void ThreadStore::reload() {
    // Without a folder the list in memory stays as it is, rather than being emptied.
    const std::optional<QString> folder = threadsDirectory();
    if (!folder) {
        return;
    }
    QDir dir(*folder);
    // Reading by name gives the stable sort below a fixed starting order. Files hold whole
    // seconds, so two threads can both carry 10:00:05Z; they then stay in file name order on each
    // load.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    std::vector<ThreadModel> loaded;
    for (const QString& name : names) {
        if (QFileInfo(name).suffix() != QLatin1String("json")) {
            continue;
        }
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const std::optional<JSONValue> value = JsonText::parse(QString::fromUtf8(file.readAll()));
        // A failed parse becomes an error with an empty reason, so both kinds of failure meet in
        // the one check below, which logs the file name.
        auto thread = value ? ThreadModel::fromStored(*value)
                            : std::expected<ThreadModel, QString>(std::unexpected(QString()));
        // A file whose name is not its thread's id would be written under another name.
        if (!thread || name != thread->id + QStringLiteral(".json")) {
            qCWarning(lcThreads, "decode failed for %s", qPrintable(name));
            continue;
        }
        loaded.push_back(std::move(*thread));
    }
    std::stable_sort(loaded.begin(), loaded.end(), [](const ThreadModel& a, const ThreadModel& b) {
        return a.updatedAt > b.updatedAt;
    });
    setThreads(std::move(loaded));
    qCInfo(lcThreads, "loaded %lld threads", qlonglong(m_threads.size()));
    // A current id that is already set is kept, even if no loaded thread has it. In that case
    // there is no current model and the chat store is left alone.
    if (!m_currentID) {
        const std::vector<ThreadModel> visible = visibleThreads();
        if (!visible.empty()) {
            setCurrentThreadID(visible.front().id);
        }
    }
    if (const std::optional<ThreadModel> current = currentThreadModel()) {
        loadIntoChat(*current);
    }
}

// Unlike reload, this asks that the current thread be visible for the focused script. If the
// current thread belongs to script A and the focus moves to B, the first thread of B or of no
// script takes over, and the chat is cleared when there is none. A current thread that is still
// visible leaves the chat untouched.
void ThreadStore::restoreLatestThread() {
    const std::vector<ThreadModel> visible = visibleThreads();
    if (m_currentID && std::any_of(visible.begin(), visible.end(),
                                   [this](const ThreadModel& t) { return t.id == *m_currentID; })) {
        return;
    }
    setCurrentThreadID(visible.empty() ? std::nullopt : std::optional(visible.front().id));
    if (const std::optional<ThreadModel> current = currentThreadModel()) {
        loadIntoChat(*current);
    } else if (m_env.chat) {
        m_env.chat->clear();
    }
}

// An unknown id changes nothing. Only the current id is set here; showing the messages takes a
// separate loadIntoChat.
void ThreadStore::selectThread(const QString& id) {
    if (thread(id)) {
        setCurrentThreadID(id);
    }
}

void ThreadStore::loadIntoChat(const ThreadModel& thread) {
    if (m_env.chat) {
        m_env.chat->load(chatThread(thread));
    }
}

ThreadModel ThreadStore::makeNewThreadModel(const QString& modelProvider, const QString& modelId) {
    ThreadModel thread;
    // Upper case without braces is the form isCanonicalThreadID accepts; in any other form persist
    // would skip the thread.
    thread.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    thread.modelProvider = modelProvider;
    thread.modelId = modelId;
    thread.projectId = focusedScriptID();
    thread.createdAt = QDateTime::currentDateTimeUtc();
    thread.updatedAt = thread.createdAt;
    std::vector<ThreadModel> threads = m_threads;
    threads.insert(threads.begin(), thread);
    // The list is set before the current id, so that whoever handles currentThreadIDChanged
    // already finds the new thread.
    setThreads(std::move(threads));
    setCurrentThreadID(thread.id);
    persist(thread);
    return thread;
}

std::optional<QString> ThreadStore::currentThreadID() const {
    return m_currentID;
}

ChatThreads::Thread ThreadStore::chatThread(const ThreadModel& model) {
    return Thread{model.id, model.messages};
}

std::optional<ChatThreads::Thread> ThreadStore::currentThread() const {
    const std::optional<ThreadModel> current = currentThreadModel();
    return current ? std::optional(chatThread(*current)) : std::nullopt;
}

// The messages go to whichever thread is current at the time of the call. Without one, or with an
// id the list lacks, they are dropped.
void ThreadStore::saveCurrentThread(const std::vector<AgentMessage>& messages) {
    if (!m_currentID) {
        return;
    }
    std::vector<ThreadModel> threads = m_threads;
    const auto it = std::find_if(threads.begin(), threads.end(),
                                 [this](const ThreadModel& t) { return t.id == *m_currentID; });
    if (it == threads.end()) {
        return;
    }
    it->messages = messages;
    it->updatedAt = QDateTime::currentDateTimeUtc();
    // Copied now because the iterator leads into the vector that is moved away on the next line.
    const ThreadModel copy = *it;
    setThreads(std::move(threads));
    // The new update time usually brings the thread to the front: with threads at 9:00 and 8:00,
    // saving the second at 9:30 puts it first.
    sortThreads();
    persist(copy);
}

ChatThreads::Thread ThreadStore::makeNewThread(const QString& modelProvider,
                                               const QString& modelId) {
    return chatThread(makeNewThreadModel(modelProvider, modelId));
}

void ThreadStore::deleteThread(const QString& id) {
    if (!thread(id)) {
        return;
    }
    std::vector<ThreadModel> threads = m_threads;
    std::erase_if(threads, [&id](const ThreadModel& t) { return t.id == id; });
    // The thread leaves the list before a new current one is picked, so it cannot be picked again.
    setThreads(std::move(threads));
    if (m_currentID == id) {
        // The next turn goes to a thread the writer can see in the list.
        const std::vector<ThreadModel> visible = visibleThreads();
        setCurrentThreadID(visible.empty() ? std::nullopt : std::optional(visible.front().id));
    }
    const std::optional<QString> folder = threadsDirectory();
    if (!folder || !isCanonicalThreadID(id)) {
        return;
    }
    const QString path = QDir(*folder).filePath(id + QStringLiteral(".json"));
    // A slot exists only from persist until its last write is over, so finding one means a write
    // is running. Removing the file now could be undone by that write; the mark leaves the removal
    // to writeFinished, and the waiting value is dropped so that it is not written either.
    const auto slot = m_writes.find(id);
    if (slot != m_writes.end()) {
        slot->second.deleted = true;
        slot->second.next.reset();
        slot->second.path = path;
        return;  // removed once the running write is over
    }
    removeFile(path);
}

void ThreadStore::removeFile(const QString& path) {
    // The result is not looked at: a thread that was never written has no file to remove.
    QFile::remove(path);
}

QCoro::Task<> ThreadStore::autoTitleIfNeeded(QString threadID) {
    return autoTitle(std::move(threadID));
}

// The id is taken by value because the coroutine needs it after the await, when a caller's string
// may be gone. Only a temporary title and at least two messages lead to a request.
QCoro::Task<> ThreadStore::autoTitle(QString threadID) {
    const ThreadModel* found = thread(threadID);
    if (!found || !found->isTitleTemporary || found->messages.size() < 2) {
        co_return;
    }
    JSONValue::Array request;
    for (const AgentMessage& message : found->messages) {
        QString role;
        QString content;
        if (const auto* human = message.asHuman()) {
            role = QStringLiteral("user");
            content = human->content;
        } else if (const auto* ai = message.asAI()) {
            role = QStringLiteral("assistant");
            content = ai->content;
        } else {
            // Messages that are neither human nor assistant text are left out, so the request can
            // be shorter than the thread.
            continue;
        }
        request.push_back(
            JSONValue(JSONValue::Object{{QStringLiteral("role"), JSONValue(role)},
                                        {QStringLiteral("content"), JSONValue(content)}}));
    }
    auto asking = m_env.title ? m_env.title(std::move(request)) : serviceTitle(std::move(request));
    // An empty result leaves before any member is touched, because the destructor ends these runs
    // and the store may be going away.
    const auto settled = co_await m_runs.settle(std::move(asking));
    if (!settled) {
        co_return;
    }
    const std::expected<std::optional<JSONValue>, QString>& answer = *settled;
    if (!answer) {
        qCWarning(lcThreads, "autoTitle failed: %s", qPrintable(answer.error()));
        co_return;
    }
    const JSONValue::Object* object = *answer ? (*answer)->asObject() : nullptr;
    const JSONValue* title = object ? member(*object, "title") : nullptr;
    // An answer without a body or a title string leaves the title temporary, so a later call asks
    // again.
    if (title == nullptr || title->asString() == nullptr) {
        co_return;
    }
    const JSONValue* temporary = member(*object, "tempTitle");
    // An absent or ill-typed "tempTitle" counts as final. {"title": "Heist"} settles the title and
    // stops further requests, while adding "tempTitle": true keeps them possible.
    const bool stillTemporary = temporary && temporary->asBool() && *temporary->asBool();
    std::vector<ThreadModel> threads = m_threads;
    // The thread is looked up afresh by id, since the list may have changed during the await and
    // the earlier pointer can be invalid. A thread deleted meanwhile is not brought back.
    const auto it = std::find_if(threads.begin(), threads.end(),
                                 [&threadID](const ThreadModel& t) { return t.id == threadID; });
    if (it == threads.end()) {
        co_return;
    }
    it->title = *title->asString();
    it->isTitleTemporary = stillTemporary;
    it->updatedAt = QDateTime::currentDateTimeUtc();
    const ThreadModel copy = *it;
    setThreads(std::move(threads));
    sortThreads();
    persist(copy);
}

void ThreadStore::renameThread(const QString& id, const QString& title) {
    std::vector<ThreadModel> threads = m_threads;
    const auto it = std::find_if(threads.begin(), threads.end(),
                                 [&id](const ThreadModel& t) { return t.id == id; });
    if (it == threads.end()) {
        return;
    }
    it->title = title;
    // A title given by hand is final: autoTitle starts no request for this thread from now on.
    it->isTitleTemporary = false;
    it->updatedAt = QDateTime::currentDateTimeUtc();
    const ThreadModel copy = *it;
    setThreads(std::move(threads));
    persist(copy);
}

// Empties memory only. The files stay, so a later reload for the same account brings the threads
// back, and writes under way run to their end.
void ThreadStore::clearThreads() {
    setThreads({});
    setCurrentThreadID(std::nullopt);
}

void ThreadStore::persist(const ThreadModel& thread) {
    const std::optional<QString> folder = threadsDirectory();
    if (!folder || !isCanonicalThreadID(thread.id)) {
        return;
    }
    // The slot holds one waiting value, and a newer one replaces it. If B, C and D arrive while A
    // is being written, only D follows A.
    WriteSlot& slot = m_writes[thread.id];
    slot.next = thread;
    // Persisting again takes back an earlier deletion, so the running write's end no longer
    // removes the file.
    slot.deleted = false;
    // The path is settled here and not when the write starts, so a waiting value still goes to the
    // folder of the account it was saved under.
    slot.path = QDir(*folder).filePath(thread.id + QStringLiteral(".json"));
    if (!slot.running) {
        startWrite(thread.id);
    }
}

// The slot must hold a value in next, which is read without a check. persist sets it just before
// calling and writeFinished tests it.
void ThreadStore::startWrite(const QString& id) {
    WriteSlot& slot = m_writes[id];
    slot.running = true;
    ThreadModel copy = std::move(*slot.next);
    // next must be empty while the write runs, since writeFinished takes a filled one as a sign
    // that a newer value has arrived.
    slot.next.reset();
    const QString path = slot.path;
    // The worker only carries this pointer. It is tested on the application's thread, where the
    // store lives, so the store cannot vanish between the test and the call.
    QPointer<ThreadStore> self(this);
    QThreadPool::globalInstance()->start([self, copy = std::move(copy), path, id]() {
        std::optional<QString> error;
        if (const std::optional<QByteArray> data = copy.fileData()) {
            if (auto written = AtomicFileWriter::write(path, *data); !written) {
                error = written.error().description;
            }
        } else {
            error = QStringLiteral("the thread could not be encoded");
        }
        // The result is posted to the application object because the store may be gone by now. It
        // is handled when that thread's event loop runs; until then the slot stays and
        // hasPendingWrites is true.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, error] {
                if (self) {
                    self->writeFinished(id, error);
                }
            },
            Qt::QueuedConnection);
    });
}

// A failed write is logged and not tried again; the slot moves on just as after a success.
void ThreadStore::writeFinished(const QString& id, const std::optional<QString>& error) {
    if (error) {
        qCWarning(lcThreads, "persist failed: %s", qPrintable(*error));
    }
    const auto it = m_writes.find(id);
    if (it == m_writes.end()) {
        return;
    }
    // deleted and next are never both set: deleteThread clears the waiting value and persist
    // clears the mark.
    if (it->second.deleted) {
        removeFile(it->second.path);
        m_writes.erase(it);
    } else if (it->second.next) {
        startWrite(id);
        return;
    } else {
        m_writes.erase(it);
    }
    // The signal waits for the slots of all threads. With two files being written, only the end of
    // the second sends it.
    if (m_writes.empty()) {
        emit writesFinished();
    }
}

}  // namespace vivevod
