/*
 * Describes a tool as a JSON function definition and gives tools their shared helpers. These read
 * loosely typed arguments, build parameter schemas, fetch the document's content with the live
 * editor ahead of the file, and measure text in characters as a reader sees them.
 */
#include "assistant/ToolDefinition.h"

#include "assistant/JsonText.h"

#include <QTextBoundaryFinder>

namespace vivevod {

ToolResult ToolResult::json(const JSONValue::Object& object) {
    // If the object cannot be encoded, the result is still a success, with an empty object as its
    // text.
    return success(JsonText::compactOr(JSONValue(object), QStringLiteral("{}")));
}

JSONValue ToolDefinition::definition() const {
    return JSONValue(
        JSONValue::Object{{QStringLiteral("type"), JSONValue(QStringLiteral("function"))},
                          {QStringLiteral("name"), JSONValue(name())},
                          {QStringLiteral("description"), JSONValue(description())},
                          {QStringLiteral("parameters"), JSONValue(parameters())},
                          {QStringLiteral("strict"), JSONValue(true)}});
}

namespace tool_support {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The pointer leads into arguments and lasts only as long as they do.
const JSONValue* argument(const Object& arguments, const char* name) {
    const auto it = arguments.find(key(name));
    return it == arguments.end() ? nullptr : &it->second;
}

std::optional<QString> stringArgument(const Object& arguments, const char* name) {
    const JSONValue* value = argument(arguments, name);
    if (value == nullptr || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

std::optional<std::int64_t> numberAsInteger(const Object& arguments, const char* name) {
    const JSONValue* value = argument(arguments, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const auto* i = value->asInt()) {
        return *i;
    }
    if (const auto* u = value->asUInt()) {
        // Values above the signed range are held at INT64_MAX instead of wrapping to negative
        // ones.
        return std::int64_t(std::min<std::uint64_t>(*u, std::uint64_t(INT64_MAX)));
    }
    if (const auto* d = value->asDouble()) {
        // Converting NaN, an infinity or a value out of range to an integer is undefined, so the
        // limit sits just below 2^63, about 9.22e18. What passes is cut toward zero: 3.9 gives 3
        // and -3.9 gives -3.
        if (!std::isfinite(*d) || std::abs(*d) >= 9.2e18) {
            return std::nullopt;
        }
        return std::int64_t(*d);
    }
    return std::nullopt;
}

Object schema(Object properties, std::optional<std::vector<QString>> required) {
    Object object{{key("type"), JSONValue(key("object"))},
                  {key("properties"), JSONValue(std::move(properties))},
                  {key("additionalProperties"), JSONValue(false)}};
    // None leaves the key out, while an empty list writes an empty array.
    if (required) {
        JSONValue::Array names;
        for (const QString& name : *required) {
            names.emplace_back(name);
        }
        object[key("required")] = JSONValue(std::move(names));
    }
    return object;
}

JSONValue property(const char* type, const QString& description) {
    Object object{{key("type"), JSONValue(key(type))}};
    if (!description.isEmpty()) {
        object[key("description")] = JSONValue(description);
    }
    return JSONValue(std::move(object));
}

std::vector<ScriptElement> elements(const ToolContext& context, bool* fromEditor) {
    // A live list wins even when it is empty; the file is read only if there is no live list at
    // all. fromEditor may be null.
    if (auto live = context.currentElements()) {
        if (fromEditor) {
            *fromEditor = true;
        }
        return std::move(*live);
    }
    if (fromEditor) {
        *fromEditor = false;
    }
    if (auto file = context.currentFolFile()) {
        return std::move(file->current.script.elements);
    }
    return {};
}

std::map<QString, CharacterInfo> characterData(const ToolContext& context) {
    if (auto live = context.currentCharacterData()) {
        return std::move(*live);
    }
    if (auto file = context.currentFolFile()) {
        // A file without character data gives an empty map, the same as no document.
        return file->current.characterData.value_or(std::map<QString, CharacterInfo>{});
    }
    return {};
}

QString trimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start).isSpace())) {
        ++start;
    }
    // The bound on start stops this loop for text that is all spaces, which yields an empty
    // string.
    while (end > start && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.mid(start, end - start);
}

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each step passes one grapheme, so "e" followed by a combining accent counts as 1 although it
    // is two code units. Empty text gives 0.
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

// Cuts only at grapheme boundaries, so no surrogate pair or accent is split. A count beyond the
// end returns the whole text, and zero or less returns an empty string.
QString leadingCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    qsizetype position = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) {
            break;
        }
        position = next;
        ++taken;
    }
    return text.left(position);
}

}  // namespace tool_support

}  // namespace vivevod
