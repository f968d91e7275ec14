#pragma once

#include "assistant/ScriptEditValues.h"
#include "json/JSONValue.h"
#include "model/CharacterInfo.h"
#include "model/ScriptElement.h"
#include "project/FolFile.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vivevod {

// A change a tool asks the document to make.
struct EditorCommand {
    struct ReplaceParagraph {
        int index = 0;  // 0-based paragraph number
        QString text;
        std::optional<QString> reason;
    };
    struct JumpToScene {
        int index = 0;
    };
    struct SetLogline {
        QString logline;
    };
    struct SetCharacterInfo {
        QString name;
        CharacterInfo info;
    };
    std::variant<ReplaceParagraph, JumpToScene, SetLogline, SetCharacterInfo> value;
};

// The answer to one document command: success with a payload, or failure with a message.
struct CommandOutcome {
    bool success = false;
    JSONValue::Object payload;
    QString message;

    static CommandOutcome succeeded(JSONValue::Object payload) {
        return {true, std::move(payload), {}};
    }
    static CommandOutcome failed(QString message) { return {false, {}, std::move(message)}; }
};

// What an assistant tool may read and do: the document of the window the turn was started in.
// The readers give a fresh copy on every call (none without a document); the two operations
// act on that same document and are awaited, so a tool learns what really happened.
//
// Tools call it from the turn's task on the main thread.
class ToolContext {
  public:
    virtual ~ToolContext() = default;

    virtual std::optional<FolFile> currentFolFile() const = 0;
    virtual std::optional<std::vector<ScriptElement>> currentElements() const = 0;
    virtual std::optional<std::map<QString, CharacterInfo>> currentCharacterData() const = 0;
    virtual std::optional<QString> currentLogline() const = 0;
    virtual std::optional<QString> currentUserID() const = 0;
    virtual std::optional<QString> currentProjectID() const = 0;

    // Carries out one command on the document and answers its outcome.
    virtual QCoro::Task<CommandOutcome> performEditorCommand(EditorCommand command) = 0;
    // Stages the chunks as proposals in the document's editor and reports each one.
    virtual QCoro::Task<ScriptEditResult> performScriptEdits(
        std::vector<ScriptEditChunk> chunks) = 0;

    // The context without a document: every reader yields none, commands fail with "No active
    // editor" and staging answers ScriptEditResult::noActiveEditor().
    static std::shared_ptr<ToolContext> empty();
};

}  // namespace vivevod
