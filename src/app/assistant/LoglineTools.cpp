/*
 * Two tools let the model read and replace the screenplay's logline. Reading asks the context for
 * the live value first and the current file second, and changes nothing. Replacing checks the
 * text, sends it to the editor as a command and waits for the outcome, so success is reported only
 * after the editor has confirmed it.
 */
#include "assistant/Tools.h"

namespace vivevod {

namespace {

using namespace tool_support;

class GetCurrentLoglineTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("get_current_logline"); }
    QString description() const override {
        return QStringLiteral(
            "Returns the screenplay's current logline (one-sentence pitch). Empty string if the "
            "writer hasn't set one yet.");
    }
    const Object& parameters() const override {
        static const Object schemaObject = schema(Object{});
        return schemaObject;
    }
    QCoro::Task<ToolResult> execute(Object, std::shared_ptr<ToolContext> context) const override {
        std::optional<QString> logline = context->currentLogline();
        // Only an absent value leads to the file. A logline that is present but empty is taken as
        // it is, so one the writer has cleared is not replaced by the file's text.
        if (!logline) {
            if (auto file = context->currentFolFile()) {
                logline = file->current.logline;
            }
        }
        // With neither source the reply is still a success, carrying an empty string as the
        // description promises.
        co_return ToolResult::json(
            Object{{key("logline"), JSONValue(logline.value_or(QString()))}});
    }
};

class EditLoglineTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("edit_logline"); }
    QString description() const override {
        return QStringLiteral(
            "Replace the screenplay's logline. Use to set a fresh one or to refine an existing "
            "pitch. Provide a single sentence.");
    }
    const Object& parameters() const override {
        static const Object schemaObject =
            schema(Object{{key("logline"),
                           property("string", QStringLiteral("The new logline. One sentence; aim "
                                                             "for under 50 words."))}},
                   std::vector<QString>{key("logline")});
        return schemaObject;
    }
    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        const std::optional<QString> value = stringArgument(arguments, "logline");
        if (!value) {
            co_return ToolResult::failure(QStringLiteral("Missing logline."));
        }
        const QString logline = trimmed(*value);
        // Tested after trimming, so a logline of blanks alone is refused before any command
        // reaches the editor.
        if (logline.isEmpty()) {
            co_return ToolResult::failure(QStringLiteral("Logline must not be empty."));
        }
        // Awaited: the model is told what the document did, not that the request left.
        // Coroutine arguments are passed as named values: g++ 12 destroys a temporary handed to a
        // coroutine's by-value parameter twice.
        EditorCommand command{EditorCommand::SetLogline{logline}};
        const CommandOutcome outcome = co_await context->performEditorCommand(std::move(command));
        // The editor's own message goes back to the model as the reason for the failure.
        if (!outcome.success) {
            co_return ToolResult::failure(outcome.message);
        }
        // The reply repeats the trimmed text, which is what the command carried, not the raw
        // argument.
        co_return ToolResult::json(
            Object{{key("success"), JSONValue(true)}, {key("logline"), JSONValue(logline)}});
    }
};

}  // namespace

const ToolDefinition& getCurrentLoglineTool() {
    static const GetCurrentLoglineTool tool;
    return tool;
}

const ToolDefinition& editLoglineTool() {
    static const EditLoglineTool tool;
    return tool;
}

}  // namespace vivevod
