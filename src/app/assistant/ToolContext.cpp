/*
 * Provides the context for turns without a document, so that tools can call one interface and get
 * an ordinary failure instead of having to test for a missing context.
 */
#include "assistant/ToolContext.h"

namespace vivevod {

namespace {

class EmptyToolContext final : public ToolContext {
  public:
    std::optional<FolFile> currentFolFile() const override { return std::nullopt; }
    std::optional<std::vector<ScriptElement>> currentElements() const override {
        return std::nullopt;
    }
    std::optional<std::map<QString, CharacterInfo>> currentCharacterData() const override {
        return std::nullopt;
    }
    std::optional<QString> currentLogline() const override { return std::nullopt; }
    std::optional<QString> currentUserID() const override { return std::nullopt; }
    std::optional<QString> currentProjectID() const override { return std::nullopt; }
    // The answer is ready without any waiting, yet as a coroutine it is awaited like that of a
    // real editor.
    QCoro::Task<CommandOutcome> performEditorCommand(EditorCommand) override {
        co_return CommandOutcome::failed(QStringLiteral("No active editor"));
    }
    QCoro::Task<ScriptEditResult> performScriptEdits(std::vector<ScriptEditChunk>) override {
        co_return ScriptEditResult::noActiveEditor();
    }
};

}  // namespace

std::shared_ptr<ToolContext> ToolContext::empty() {
    // One object can serve all callers because it has no state, and the static pointer keeps it
    // alive between uses.
    static const std::shared_ptr<ToolContext> context = std::make_shared<EmptyToolContext>();
    return context;
}

}  // namespace vivevod
