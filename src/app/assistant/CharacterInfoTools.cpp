/*
 * Gives the model two tools, one that reads a character's codex entry and one that writes it. Both
 * check the name through nameArgument() and answer through characterInfoReport(), so their results
 * have the same shape. Reading looks the upper-cased name up in the map taken from the context;
 * writing collects the passed fields into a CharacterInfo, checks them and sends one editor
 * command. Bad arguments come back as failure results for the model to read, before the document
 * is touched.
 */
#include "assistant/Tools.h"

#include <QRegularExpression>

namespace vivevod {

namespace {

using namespace tool_support;

// Turns blank text into "no value", so "  " counts as absent while " 42 " becomes "42".
std::optional<QString> nonEmptyTrimmed(const QString& text) {
    QString result = trimmed(text);
    return result.isEmpty() ? std::nullopt : std::optional<QString>(result);
}

// An unknown character gives the name and "found": false. For a known one, unset fields are left
// out rather than written as null, and "found" is left out too.
QString characterInfoReport(const QString& name, const std::optional<CharacterInfo>& info) {
    Object report{{key("name"), JSONValue(name)}};
    if (!info) {
        report[key("found")] = JSONValue(false);
    } else {
        const auto put = [&report](const char* field, const std::optional<QString>& value) {
            if (value) {
                report[key(field)] = JSONValue(*value);
            }
        };
        put("gender", info->gender);
        put("age", info->age);
        put("bio", info->bio);
        put("highlight_color", info->highlightColor);
        if (info->aliases) {
            JSONValue::Array aliases;
            for (const QString& alias : *info->aliases) {
                aliases.emplace_back(alias);
            }
            report[key("aliases")] = JSONValue(std::move(aliases));
        }
        if (info->dialogueCount) {
            report[key("dialogue_count")] = JSONValue(*info->dialogueCount);
        }
    }
    return ToolResult::json(report).text;
}

// The trimmed name argument, or the failure to answer.
std::expected<QString, ToolResult> nameArgument(const Object& arguments) {
    const std::optional<QString> value = stringArgument(arguments, "name");
    if (!value) {
        return std::unexpected(ToolResult::failure(QStringLiteral("Missing name.")));
    }
    // Trimming comes before the emptiness check, so a name of spaces alone is refused as empty,
    // with a different message from a missing one.
    const QString name = trimmed(*value);
    if (name.isEmpty()) {
        return std::unexpected(ToolResult::failure(QStringLiteral("Empty name.")));
    }
    return name;
}

JSONValue nameProperty() {
    return property("string", QStringLiteral("Character name. Case-insensitive."));
}

// Reads without changing the document. A character that isn't in the map is still a successful
// result, so the model learns that the name is unknown instead of seeing a tool error.
class GetCharacterInfoTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("get_character_info"); }
    QString description() const override {
        return QStringLiteral(
            "Returns codex info for a character: gender, age, bio, aliases, highlight color, "
            "dialogue count. Use when answering questions about a character or before writing "
            "dialogue for them.");
    }
    const Object& parameters() const override {
        // Built on the first call and kept for the life of the process, which is what makes
        // returning a reference valid.
        static const Object schemaObject =
            schema(Object{{key("name"), nameProperty()}}, std::vector<QString>{key("name")});
        return schemaObject;
    }
    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        const auto name = nameArgument(arguments);
        if (!name) {
            co_return name.error();
        }
        // Upper-casing makes the lookup case-insensitive: "Anna" and "anna" both search for
        // "ANNA". It relies on the map's keys being upper-case.
        const QString lookup = name->toUpper();
        const std::map<QString, CharacterInfo> data = characterData(*context);
        const auto it = data.find(lookup);
        co_return ToolResult::success(characterInfoReport(
            lookup, it == data.end() ? std::nullopt : std::optional<CharacterInfo>(it->second)));
    }
};

// Writes the passed fields through the editor's command path. An unset member of the CharacterInfo
// means "not passed", so arguments must not be turned into empty values on the way.
class SetCharacterInfoTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("set_character_info"); }
    QString description() const override {
        return QStringLiteral(
            "Update codex info for a character. Only the fields you pass are written; existing "
            "fields are preserved. Use when the writer establishes a new fact about someone (age, "
            "backstory, alias, etc).");
    }
    const Object& parameters() const override {
        static const Object schemaObject = [] {
            Object aliases{{key("type"), JSONValue(key("array"))},
                           {key("items"), property("string")},
                           {key("description"),
                            JSONValue(QStringLiteral(
                                "All names this character also goes by. Replaces prior list."))}};
            return schema(
                Object{{key("name"), nameProperty()},
                       {key("gender"), property("string")},
                       {key("age"), property("string")},
                       {key("bio"),
                        property("string",
                                 QStringLiteral("Short prose biography. Replace, don't append."))},
                       {key("aliases"), JSONValue(std::move(aliases))},
                       {key("highlight_color"),
                        property("string", QStringLiteral("Hex color (e.g. \"#7AC1FF\") used to "
                                                          "tint cue blocks."))}},
                std::vector<QString>{key("name")});
        }();
        return schemaObject;
    }
    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        const auto name = nameArgument(arguments);
        if (!name) {
            co_return name.error();
        }
        CharacterInfo info;
        // A blank string counts as not passed, so a text field can't be cleared by sending "".
        const auto text = [&arguments](const char* field) -> std::optional<QString> {
            const auto value = stringArgument(arguments, field);
            return value ? nonEmptyTrimmed(*value) : std::nullopt;
        };
        info.gender = text("gender");
        info.age = text("age");
        info.bio = text("bio");
        info.highlightColor = text("highlight_color");
        if (info.highlightColor) {
            // The pattern is anchored at both ends and wants six digits: "#7AC1FF" passes, "#7AC"
            // and "7AC1FF" fail. One bad colour fails the whole call, and the other fields aren't
            // written either.
            static const QRegularExpression hexColour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
            if (!hexColour.match(*info.highlightColor).hasMatch()) {
                co_return ToolResult::failure(QStringLiteral(
                    "highlight_color must be a hex colour in the form #RRGGBB, e.g. #7AC1FF."));
            }
        }
        // Blank names are skipped, but one item that isn't a string leaves the aliases unset as a
        // whole, so a partial list doesn't replace the earlier one. An empty array is kept as an
        // empty list and counts as a passed field.
        if (const JSONValue* value = argument(arguments, "aliases")) {
            if (const auto* list = value->asArray()) {
                std::vector<QString> aliases;
                bool allStrings = true;
                for (const JSONValue& item : *list) {
                    if (item.asString() == nullptr) {
                        allStrings = false;
                        break;
                    }
                    if (auto alias = nonEmptyTrimmed(*item.asString())) {
                        aliases.push_back(*alias);
                    }
                }
                if (allStrings) {
                    info.aliases = std::move(aliases);
                }
            }
        }
        // Tested after normalising, so a call whose fields were blank or ill-typed ends here too
        // and sends no command.
        if (!info.gender && !info.age && !info.bio && !info.aliases && !info.highlightColor) {
            co_return ToolResult::failure(QStringLiteral("Provide at least one field to update."));
        }
        // The command gets its own copy of info, because the report below still reads it after the
        // command has run.
        EditorCommand command{EditorCommand::SetCharacterInfo{*name, info}};
        const CommandOutcome outcome = co_await context->performEditorCommand(std::move(command));
        if (!outcome.success) {
            co_return ToolResult::failure(outcome.message);
        }
        // Echoes the fields written by this call, not the character's full entry.
        co_return ToolResult::success(characterInfoReport(name->toUpper(), info));
    }
};

}  // namespace

// The tools hold no state, so one constant instance serves all callers, and the reference stays
// valid until the process ends.
const ToolDefinition& getCharacterInfoTool() {
    static const GetCharacterInfoTool tool;
    return tool;
}

const ToolDefinition& setCharacterInfoTool() {
    static const SetCharacterInfoTool tool;
    return tool;
}

}  // namespace vivevod
