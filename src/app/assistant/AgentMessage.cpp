/*
 * Converts conversation messages between the in-memory variant (human, AI or tool), the stored
 * JSON object and the dictionary sent to the model. toStored() and fromStored() mirror each other
 * and must change together, while wireDictionary() goes one way and leaves some fields out.
 * Reading goes through small helpers that return either a value or an error text, and a failed
 * part fails the whole message. Nothing here keeps state between calls.
 */
#include "assistant/AgentMessage.h"

namespace vivevod {

namespace {

using Object = JSONValue::Object;

// Serves for member names and for fixed values such as "user"; the text must be Latin-1.
QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The pointer refers into `object` and is valid only while that object lives and the entry stays
// in it; null means the member is absent.
const JSONValue* member(const Object& object, const char* name) {
    const auto it = object.find(key(name));
    return it == object.end() ? nullptr : &it->second;
}

// A missing member and one of another kind give the same error text.
std::expected<QString, QString> requiredString(const Object& object, const char* name) {
    const JSONValue* value = member(object, name);
    if (value == nullptr || value->asString() == nullptr) {
        return std::unexpected(QStringLiteral("\"%1\" must be a string").arg(key(name)));
    }
    return *value->asString();
}

// The two layers mean different things: an absent member succeeds with an empty optional, while a
// member that is present but not a string is an error.
std::expected<std::optional<QString>, QString> optionalString(const Object& object,
                                                              const char* name) {
    const JSONValue* value = member(object, name);
    if (value == nullptr) {
        return std::optional<QString>();
    }
    if (value->asString() == nullptr) {
        return std::unexpected(QStringLiteral("\"%1\" must be a string").arg(key(name)));
    }
    return std::optional<QString>(*value->asString());
}

std::expected<QUuid, QString> uuidValue(const JSONValue& value) {
    const QString* text = value.asString();
    const QUuid id = text ? QUuid::fromString(*text) : QUuid();
    // When the value is not a string, `id` is null and the test stops before `text` is
    // dereferenced. The length check leaves only the plain hyphenated form: QUuid also parses the
    // braced one, which has 38 characters and is refused.
    if (id.isNull() || text->size() != 36) {
        return std::unexpected(QStringLiteral("\"id\" must be a UUID"));
    }
    return id;
}

// A message without "id" gets a fresh one.
std::expected<QUuid, QString> readId(const Object& object) {
    const JSONValue* value = member(object, "id");
    // Only absence leads to a new id; a malformed one is an error and is not replaced.
    return value == nullptr ? QUuid::createUuid() : uuidValue(*value);
}

// An attachment's "id" is required.
std::expected<QUuid, QString> requiredId(const Object& object) {
    const JSONValue* value = member(object, "id");
    if (value == nullptr) {
        return std::unexpected(QStringLiteral("\"id\" is missing"));
    }
    return uuidValue(*value);
}

// The arguments stay the string they arrived as and are not parsed, so they read back character
// for character.
JSONValue toolCallStored(const ToolCall& call) {
    return JSONValue(Object{{key("id"), JSONValue(call.id)},
                            {key("name"), JSONValue(call.name)},
                            {key("argumentsJSON"), JSONValue(call.argumentsJSON)}});
}

std::expected<ToolCall, QString> toolCallFromStored(const JSONValue& value) {
    const Object* object = value.asObject();
    if (object == nullptr) {
        return std::unexpected(QStringLiteral("a tool call must be an object"));
    }
    auto id = requiredString(*object, "id");
    auto name = requiredString(*object, "name");
    auto arguments = requiredString(*object, "argumentsJSON");
    if (!id || !name || !arguments) {
        // With several bad members, the first in the order id, name, arguments is reported.
        return std::unexpected(!id ? id.error() : !name ? name.error() : arguments.error());
    }
    return ToolCall{*id, *name, *arguments};
}

}  // namespace

// Gives the 36-character form that uuidValue() accepts, so ids written by toStored() can be read
// again; the braces must stay off.
QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

JSONValue VevozAttachment::messageContentBlock() const {
    // The prefix test is case-sensitive and everything else counts as a document: "image/png"
    // gives an image block, "application/pdf" a document block. The file name and byte count are
    // not part of the block.
    const bool image = mediaType.startsWith(QLatin1String("image/"));
    return JSONValue(
        Object{{key("type"), JSONValue(image ? key("image") : key("document"))},
               {key("source"), JSONValue(Object{{key("type"), JSONValue(key("base64"))},
                                                {key("media_type"), JSONValue(mediaType)},
                                                {key("data"), JSONValue(base64Data)}})}});
}

JSONValue VevozAttachment::toStored() const {
    return JSONValue(Object{{key("id"), JSONValue(uuidText(id))},
                            {key("filename"), JSONValue(filename)},
                            {key("mediaType"), JSONValue(mediaType)},
                            {key("base64Data"), JSONValue(base64Data)},
                            {key("byteCount"), JSONValue(byteCount)}});
}

std::expected<VevozAttachment, QString> VevozAttachment::fromStored(const JSONValue& value) {
    const Object* object = value.asObject();
    if (object == nullptr) {
        return std::unexpected(QStringLiteral("an attachment must be an object"));
    }
    auto id = requiredId(*object);
    auto filename = requiredString(*object, "filename");
    auto mediaType = requiredString(*object, "mediaType");
    auto data = requiredString(*object, "base64Data");
    const JSONValue* count = member(*object, "byteCount");
    // `count` is tested for null before asInt() is called on it. The members' own error texts are
    // dropped here for one general message. The byte count is taken as stored and not compared
    // with the length of the data.
    if (!id || !filename || !mediaType || !data || count == nullptr || !count->asInt()) {
        return std::unexpected(QStringLiteral("an attachment lacks a member"));
    }
    return VevozAttachment{*id, *filename, *mediaType, *data, *count->asInt()};
}

// This factory and the two after it move their arguments into the matching alternative of the
// variant. The id is kept as given, which lets fromStored() restore a message under its stored id.
AgentMessage AgentMessage::human(QString content, std::vector<VevozAttachment> attachments,
                                 QUuid id) {
    return {Human{std::move(content), std::move(attachments), id}};
}

AgentMessage AgentMessage::ai(QString content, std::vector<ToolCall> toolCalls,
                              std::optional<QString> thoughts, std::optional<QString> thinkingBlock,
                              QUuid id) {
    return {AI{std::move(content), std::move(toolCalls), std::move(thoughts),
               std::move(thinkingBlock), id}};
}

AgentMessage AgentMessage::tool(QString toolCallId, QString name, QString content, QUuid id) {
    return {Tool{std::move(toolCallId), std::move(name), std::move(content), id}};
}

QUuid AgentMessage::id() const {
    // The generic lambda needs a member `id` in each alternative; a new kind of message without
    // one would not compile.
    return std::visit([](const auto& entry) { return entry.id; }, value);
}

// Picks the shape by kind, with Tool as what remains after the first two tests. A further
// alternative needs its own branch before that, or std::get<Tool> would throw.
JSONValue AgentMessage::wireDictionary() const {
    if (const Human* h = asHuman()) {
        // Without attachments the content is a plain string; with them it becomes an array of
        // blocks.
        if (h->attachments.empty()) {
            return JSONValue(Object{{key("role"), JSONValue(key("user"))},
                                    {key("content"), JSONValue(h->content)}});
        }
        JSONValue::Array blocks;
        for (const VevozAttachment& attachment : h->attachments) {
            blocks.push_back(attachment.messageContentBlock());
        }
        // The text follows the attachments, and an empty text adds no block: two attachments with
        // "Hi" make three blocks, with no text only two.
        if (!h->content.isEmpty()) {
            blocks.push_back(JSONValue(Object{{key("type"), JSONValue(key("text"))},
                                              {key("text"), JSONValue(h->content)}}));
        }
        return JSONValue(Object{{key("role"), JSONValue(key("user"))},
                                {key("content"), JSONValue(std::move(blocks))}});
    }
    if (const AI* a = asAI()) {
        // Thoughts and the thinking block are not copied, so they exist only in memory and in the
        // stored form.
        Object object{{key("role"), JSONValue(key("assistant"))},
                      {key("content"), JSONValue(a->content)}};
        // The member is left out when there are no calls, rather than sent as an empty array.
        if (!a->toolCalls.empty()) {
            JSONValue::Array calls;
            for (const ToolCall& call : a->toolCalls) {
                calls.push_back(JSONValue(Object{
                    {key("id"), JSONValue(call.id)},
                    {key("type"), JSONValue(key("function"))},
                    {key("function"),
                     JSONValue(Object{{key("name"), JSONValue(call.name)},
                                      {key("arguments"), JSONValue(call.argumentsJSON)}})}}));
            }
            object[key("tool_calls")] = JSONValue(std::move(calls));
        }
        return JSONValue(std::move(object));
    }
    const Tool& t = std::get<Tool>(value);
    return JSONValue(Object{{key("role"), JSONValue(key("tool"))},
                            {key("content"), JSONValue(t.content)},
                            {key("tool_call_id"), JSONValue(t.toolCallId)},
                            {key("name"), JSONValue(t.name)}});
}

// Empty lists and absent optionals are not written; fromStored() reads a missing member as empty,
// so the round trip holds.
JSONValue AgentMessage::toStored() const {
    Object object{{key("id"), JSONValue(uuidText(id()))}};
    if (const Human* h = asHuman()) {
        object[key("kind")] = JSONValue(key("human"));
        object[key("content")] = JSONValue(h->content);
        if (!h->attachments.empty()) {
            JSONValue::Array attachments;
            for (const VevozAttachment& attachment : h->attachments) {
                attachments.push_back(attachment.toStored());
            }
            object[key("attachments")] = JSONValue(std::move(attachments));
        }
    } else if (const AI* a = asAI()) {
        object[key("kind")] = JSONValue(key("ai"));
        object[key("content")] = JSONValue(a->content);
        if (!a->toolCalls.empty()) {
            JSONValue::Array calls;
            for (const ToolCall& call : a->toolCalls) {
                calls.push_back(toolCallStored(call));
            }
            object[key("toolCalls")] = JSONValue(std::move(calls));
        }
        // Tests for presence, not for content: an empty string that is set is written and comes
        // back set.
        if (a->thoughts) {
            object[key("thoughts")] = JSONValue(*a->thoughts);
        }
        if (a->thinkingBlock) {
            object[key("thinkingBlock")] = JSONValue(*a->thinkingBlock);
        }
    } else {
        const Tool& t = std::get<Tool>(value);
        object[key("kind")] = JSONValue(key("tool"));
        object[key("toolCallId")] = JSONValue(t.toolCallId);
        object[key("name")] = JSONValue(t.name);
        object[key("content")] = JSONValue(t.content);
    }
    return JSONValue(std::move(object));
}

// Checks run in a fixed order, first the object, then its kind and id, then the members of that
// kind, and the first failure is returned. Members it does not look for are ignored.
std::expected<AgentMessage, QString> AgentMessage::fromStored(const JSONValue& value) {
    const Object* object = value.asObject();
    if (object == nullptr) {
        return std::unexpected(QStringLiteral("a message must be an object"));
    }
    auto kind = requiredString(*object, "kind");
    if (!kind) {
        return std::unexpected(kind.error());
    }
    // A message stored without an id gets a different one on each read until it is written back
    // with toStored().
    auto id = readId(*object);
    if (!id) {
        return std::unexpected(id.error());
    }
    // The result is kept unchecked until the kind is known, so an unknown kind is reported as such
    // even when the content is missing too.
    auto content = requiredString(*object, "content");
    if (*kind == QLatin1String("human")) {
        if (!content) {
            return std::unexpected(content.error());
        }
        std::vector<VevozAttachment> attachments;
        // An absent list means no attachments; a present member of another kind is an error.
        if (const JSONValue* list = member(*object, "attachments")) {
            if (list->asArray() == nullptr) {
                return std::unexpected(QStringLiteral("\"attachments\" must be an array"));
            }
            for (const JSONValue& entry : *list->asArray()) {
                auto attachment = VevozAttachment::fromStored(entry);
                // One unreadable attachment rejects the message; none is skipped, so a message is
                // never returned with part of its attachments.
                if (!attachment) {
                    return std::unexpected(attachment.error());
                }
                attachments.push_back(std::move(*attachment));
            }
        }
        return human(*content, std::move(attachments), *id);
    }
    if (*kind == QLatin1String("ai")) {
        if (!content) {
            return std::unexpected(content.error());
        }
        std::vector<ToolCall> calls;
        if (const JSONValue* list = member(*object, "toolCalls")) {
            if (list->asArray() == nullptr) {
                return std::unexpected(QStringLiteral("\"toolCalls\" must be an array"));
            }
            for (const JSONValue& entry : *list->asArray()) {
                auto call = toolCallFromStored(entry);
                // Tool calls follow the same rule as attachments: one bad entry rejects the
                // message.
                if (!call) {
                    return std::unexpected(call.error());
                }
                calls.push_back(std::move(*call));
            }
        }
        auto thoughts = optionalString(*object, "thoughts");
        auto thinkingBlock = optionalString(*object, "thinkingBlock");
        if (!thoughts || !thinkingBlock) {
            return std::unexpected(!thoughts ? thoughts.error() : thinkingBlock.error());
        }
        // Dereferencing `thoughts` and `thinkingBlock` removes only the error layer; what is
        // passed on is still an optional, empty when the member was absent.
        return ai(*content, std::move(calls), *thoughts, *thinkingBlock, *id);
    }
    if (*kind == QLatin1String("tool")) {
        auto callId = requiredString(*object, "toolCallId");
        auto name = requiredString(*object, "name");
        // Here the content error comes last, after those of the call id and the name.
        if (!callId || !name || !content) {
            return std::unexpected(!callId ? callId.error()
                                   : !name ? name.error()
                                           : content.error());
        }
        return tool(*callId, *name, *content, *id);
    }
    // Kinds are compared case-sensitively, so "AI" ends up here as well.
    return std::unexpected(QStringLiteral("unknown message kind"));
}

}  // namespace vivevod
