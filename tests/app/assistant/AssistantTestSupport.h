/*
 * Test doubles held in memory, plus small builders and readers for what a chat turn sends and
 * receives. The two structs implement the assistant's interfaces with public fields: a test fills
 * the fields the readers return, runs the code under test, then inspects what was recorded. For
 * the service side, stream() builds the events the fake service will send, and chatBodies()
 * collects the requests it received. messagesOf(), member() and everyCallAnswered() then take
 * those bodies apart, treating a missing message list or string member as empty.
 */
#pragma once

#include "FakeBackendService.h"
#include "assistant/ChatThreads.h"
#include "assistant/JsonText.h"
#include "assistant/ToolContext.h"
#include "model/ScriptElement.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace vivevod::assistanttest {

// Conversation threads kept in memory, as the panel's store keeps them in files.
struct MemoryThreads : ChatThreads {
    // Newest first: makeNewThread() inserts at the front, and deleteThread() falls back to the
    // front.
    std::vector<Thread> threads;
    // Matched by id against the list; an id with no thread there counts as no current thread.
    std::optional<QString> current;
    // Counts only saves that found the current thread, so a save with none leaves it unchanged.
    int saves = 0;
    QStringList titled;

    std::optional<QString> currentThreadID() const override { return current; }
    // Returns a copy, so later saves don't show in a thread fetched earlier.
    std::optional<Thread> currentThread() const override {
        for (const Thread& thread : threads) {
            if (current && thread.id == *current) {
                return thread;
            }
        }
        return std::nullopt;
    }
    void saveCurrentThread(const std::vector<AgentMessage>& messages) override {
        for (Thread& thread : threads) {
            if (current && thread.id == *current) {
                thread.messages = messages;
                ++saves;
            }
        }
    }
    // Both arguments are ignored; the new thread gets a fresh id and no messages, and becomes
    // current.
    Thread makeNewThread(const QString&, const QString&) override {
        Thread thread{QUuid::createUuid().toString(QUuid::WithoutBraces), {}};
        threads.insert(threads.begin(), thread);
        current = thread.id;
        return thread;
    }
    // Deleting another thread leaves the current one alone. Deleting the current one moves to the
    // first that remains, or to none when the list is empty.
    void deleteThread(const QString& id) override {
        std::erase_if(threads, [&id](const Thread& t) { return t.id == id; });
        if (current == id) {
            current = threads.empty() ? std::nullopt : std::optional(threads.front().id);
        }
    }
    // Records the request only; no title is set on the thread.
    QCoro::Task<> autoTitleIfNeeded(QString threadID) override {
        titled << threadID;
        co_return;
    }
    // Needs a current thread that is in the list.
    std::vector<AgentMessage> saved() const { return currentThread()->messages; }
};

// A document for the tools: fixed readers, recorded commands with a chosen answer, recorded
// staging with a chosen result.
struct ScriptedContext : ToolContext {
    // The readers return these four fields as they are, so one left unset reads as absent.
    std::optional<FolFile> file;
    std::optional<std::vector<ScriptElement>> elements;
    std::optional<std::map<QString, CharacterInfo>> characters;
    std::optional<QString> logline;
    std::vector<EditorCommand> commands;
    // Given to each command until the test changes it.
    CommandOutcome answer = CommandOutcome::succeeded({});
    std::vector<std::vector<ScriptEditChunk>> staged;
    // Staging reports no active editor by default; a test of successful staging must set this
    // first.
    ScriptEditResult stagingResult = ScriptEditResult::noActiveEditor();

    std::optional<FolFile> currentFolFile() const override { return file; }
    std::optional<std::vector<ScriptElement>> currentElements() const override { return elements; }
    std::optional<std::map<QString, CharacterInfo>> currentCharacterData() const override {
        return characters;
    }
    std::optional<QString> currentLogline() const override { return logline; }
    std::optional<QString> currentUserID() const override { return std::nullopt; }
    std::optional<QString> currentProjectID() const override { return std::nullopt; }
    QCoro::Task<CommandOutcome> performEditorCommand(EditorCommand command) override {
        commands.push_back(command);
        co_return answer;
    }
    QCoro::Task<ScriptEditResult> performScriptEdits(std::vector<ScriptEditChunk> chunks) override {
        staged.push_back(chunks);
        co_return stagingResult;
    }
};

inline FolFile projectFile(const std::vector<ScriptElement>& elements = {}) {
    CompleteScriptData current;
    current.script.elements = elements;
    FileMetadata metadata;
    metadata.projectId = QStringLiteral("project-1");
    return FolFile(FolFile::supportedSchemaVersion, current, {}, metadata);
}

inline ScriptElement paragraph(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

// One event of the chat stream.
inline QByteArray sse(const QString& payload) {
    // The blank line ends the event: "v:2" becomes "data: v:2" and two newlines. Keep the payload
    // on one line, as only the first gets the "data: " prefix.
    return "data: " + payload.toUtf8() + "\n\n";
}

// The JSON bodies of the chat requests the service received, in order.
inline std::vector<JSONValue::Object> chatBodies(const test::FakeBackendService& service) {
    std::vector<JSONValue::Object> bodies;
    for (const auto& request : service.requestsTo(QStringLiteral("/v1/me/ai/chat"))) {
        const auto value = JsonText::parse(QString::fromUtf8(request.body));
        // A body that isn't a JSON object still adds an empty one, so indexes keep matching the
        // requests.
        bodies.push_back(value && value->asObject() ? *value->asObject() : JSONValue::Object{});
    }
    return bodies;
}

// Returns a reference into the body, which must outlive it; the static empty array gives the
// fallback a lasting address.
inline const JSONValue::Array& messagesOf(const JSONValue::Object& body) {
    static const JSONValue::Array none;
    const auto it = body.find(QStringLiteral("messages"));
    return it != body.end() && it->second.asArray() ? *it->second.asArray() : none;
}

inline QString member(const JSONValue& object, const char* name) {
    const auto* o = object.asObject();
    if (o == nullptr) {
        return {};
    }
    const auto it = o->find(QString::fromLatin1(name));
    return it != o->end() && it->second.asString() ? *it->second.asString() : QString();
}

// True when every assistant message with tool calls is followed by one tool message per call,
// with the calls' ids in order: the history a model accepts.
inline bool everyCallAnswered(const JSONValue::Array& messages) {
    // Tool messages themselves carry no calls and are passed over; an empty history is accepted.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto* o = messages[i].asObject();
        const auto calls =
            o ? o->find(QStringLiteral("tool_calls")) : JSONValue::Object::const_iterator();
        // The null test comes first because the iterators can't be compared without an object.
        if (!o || calls == o->end()) {
            continue;
        }
        // For calls "a" and "b" at index 3, index 4 must answer "a" and index 5 "b"; swapped
        // answers or a history ending at 4 return false.
        std::size_t next = i + 1;
        for (const JSONValue& call : *calls->second.asArray()) {
            if (next >= messages.size() ||
                member(messages[next], "role") != QLatin1String("tool") ||
                member(messages[next], "tool_call_id") != member(call, "id")) {
                return false;
            }
            ++next;
        }
    }
    return true;
}

// A chat stream of the fake service: the version line, then each payload as an event, `gap` apart.
inline std::vector<test::FakeBackendService::StreamPiece> stream(
    const QStringList& payloads, std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
    // The gap applies to the payloads only: two payloads at 10 ms give three pieces, the first
    // without a delay.
    std::vector<test::FakeBackendService::StreamPiece> pieces{{sse(QStringLiteral("v:2")), {}}};
    for (const QString& payload : payloads) {
        pieces.push_back({sse(payload), gap});
    }
    return pieces;
}

}  // namespace vivevod::assistanttest
