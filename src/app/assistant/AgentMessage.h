#pragma once

#include "assistant/ChatParts.h"
#include "json/JSONValue.h"

#include <QString>
#include <QUuid>

#include <expected>
#include <optional>
#include <variant>
#include <vector>

namespace vivevod {

// One tool invocation the model asked for: the stream's call id, the tool's name (may be empty)
// and the arguments as the text of one JSON object.
struct ToolCall {
    QString id;
    QString name;
    QString argumentsJSON;

    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// One entry of the assistant's conversation history: the writer's message, one model response
// or one tool result. It has two serial forms: the stored form (every field, keyed; the thread
// files) and the request form (role-based, only what the model needs; one element of a chat
// request's "messages").
struct AgentMessage {
    struct Human {
        QString content;
        std::vector<VevozAttachment> attachments;
        QUuid id;
        friend bool operator==(const Human&, const Human&) = default;
    };
    struct AI {
        QString content;
        std::vector<ToolCall> toolCalls;
        std::optional<QString> thoughts;
        std::optional<QString> thinkingBlock;
        QUuid id;
        friend bool operator==(const AI&, const AI&) = default;
    };
    struct Tool {
        QString toolCallId;
        QString name;
        QString content;
        QUuid id;
        friend bool operator==(const Tool&, const Tool&) = default;
    };

    std::variant<Human, AI, Tool> value;

    static AgentMessage human(QString content, std::vector<VevozAttachment> attachments = {},
                              QUuid id = QUuid::createUuid());
    static AgentMessage ai(QString content, std::vector<ToolCall> toolCalls = {},
                           std::optional<QString> thoughts = {},
                           std::optional<QString> thinkingBlock = {},
                           QUuid id = QUuid::createUuid());
    static AgentMessage tool(QString toolCallId, QString name, QString content,
                             QUuid id = QUuid::createUuid());

    QUuid id() const;
    const Human* asHuman() const { return std::get_if<Human>(&value); }
    const AI* asAI() const { return std::get_if<AI>(&value); }
    const Tool* asTool() const { return std::get_if<Tool>(&value); }

    // The request form.
    JSONValue wireDictionary() const;

    // The stored form: "id" (upper-case UUID), "kind" ("human", "ai", "tool"), "content", and
    // per kind "attachments" / "toolCalls" (only when non-empty), "thoughts" and "thinkingBlock"
    // (only when present), "toolCallId" and "name". Reading takes a fresh id when "id" is absent
    // and fails (with a reason) on a missing or ill-typed member of the selected kind.
    JSONValue toStored() const;
    static std::expected<AgentMessage, QString> fromStored(const JSONValue& value);

    friend bool operator==(const AgentMessage&, const AgentMessage&) = default;
};

// The history of the conversation on show and the settings of the current turn.
struct PlannerState {
    static constexpr int defaultCapacity = 12;

    std::vector<AgentMessage> messages;
    // Model responses with tool calls the loop may still act on in this turn.
    int capacity = defaultCapacity;
    QString modelProvider = QStringLiteral("anthropic");
    QString modelId = QStringLiteral("claude-opus-4-7");
    std::optional<QString> threadId;
};

}  // namespace vivevod
