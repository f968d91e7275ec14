#pragma once

#include "assistant/ToolContext.h"
#include "json/JSONValue.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vivevod {

// What a tool answers: the text the model receives and whether it is a failure (a short plain
// sentence, which the agent loop wraps into its failure object).
struct ToolResult {
    QString text;
    bool isFailure = false;

    static ToolResult success(QString text) { return {std::move(text), false}; }
    static ToolResult failure(QString text) { return {std::move(text), true}; }
    // The compact text of `object`, or "{}" when it cannot be written.
    static ToolResult json(const JSONValue::Object& object);
};

// One assistant tool: its name, description and argument schema as the model sees them, and
// what it does when called. Tools keep no state; each is one process-wide instance.
class ToolDefinition {
  public:
    virtual ~ToolDefinition() = default;

    virtual QString name() const = 0;
    virtual QString description() const = 0;
    // The JSON Schema of the arguments ({"type": "object", "properties": ...,
    // "additionalProperties": false}); built once.
    virtual const JSONValue::Object& parameters() const = 0;
    // Runs the tool with the decoded arguments against the turn's context. May throw; the loop
    // reports that to the model as a failure.
    virtual QCoro::Task<ToolResult> execute(JSONValue::Object arguments,
                                            std::shared_ptr<ToolContext> context) const = 0;

    // {"type": "function", "name", "description", "parameters", "strict": true}.
    JSONValue definition() const;
};

// The tools in the order the chat request lists them.
struct ToolRegistry {
    ToolRegistry() = delete;

    static const std::vector<const ToolDefinition*>& all();
    // The tool of exactly this name (case-sensitive); none for any other.
    static const ToolDefinition* tool(const QString& name);
    // One definition object per tool, in registry order.
    static JSONValue::Array definitions();
};

// Helpers the tools share for reading their arguments and the document.
namespace tool_support {

using Object = JSONValue::Object;

QString key(const char* name);
const JSONValue* argument(const Object& arguments, const char* name);
// A string argument; none when absent or not a string.
std::optional<QString> stringArgument(const Object& arguments, const char* name);
// An integer argument: an integer, or any other number truncated toward zero; none otherwise
// (strings and Booleans included).
std::optional<std::int64_t> numberAsInteger(const Object& arguments, const char* name);

// {"type": "object", "properties": ..., "additionalProperties": false} with a "required" list
// when `required` is given.
Object schema(Object properties, std::optional<std::vector<QString>> required = std::nullopt);
// {"type": type} with a "description" when one is given.
JSONValue property(const char* type, const QString& description = {});

// The editor's live elements, else the project file's, else an empty list; `fromEditor` tells
// which.
std::vector<ScriptElement> elements(const ToolContext& context, bool* fromEditor = nullptr);
// The live character records, else the project file's, else none.
std::map<QString, CharacterInfo> characterData(const ToolContext& context);

// Trims white space and line breaks (Unicode), as the tools trim their arguments.
QString trimmed(const QString& text);
// Grapheme clusters of `text`.
qsizetype characterCount(const QString& text);
// The first `count` grapheme clusters of `text`.
QString leadingCharacters(const QString& text, qsizetype count);

}  // namespace tool_support

}  // namespace vivevod
