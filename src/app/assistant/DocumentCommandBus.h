#pragma once

#include "assistant/ScriptEditValues.h"
#include "assistant/ToolContext.h"
#include "model/CharacterInfo.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace vivevod {

class EditorController;
class EditorEngine;
class PendingScriptEditsStore;
class ScriptProposals;

// A document command of the assistant.
struct DocumentCommand {
    struct EditLogline {
        QString logline;
    };
    struct SetCharacterInfo {
        QString name;
        CharacterInfo info;
    };
    struct ReplaceParagraph {
        int index = 0;
        QString text;
        std::optional<QString> reason;
    };
    struct StageScriptEdit {
        ScriptEditChunk chunk;
    };
    std::variant<EditLogline, SetCharacterInfo, ReplaceParagraph, StageScriptEdit> value;

    // "editLogline", "setCharacterInfo", "replaceParagraph", "stageScriptEdit".
    QString label() const;
};

// Carries out the assistant's document commands on one document: the logline and character
// records of its editing model, its text, and its proposals. Every change is one undo step of
// the document (undoable and redoable) and marks it edited; each command answers success with a
// payload or failure with a message and never throws; a failed command changes nothing.
// Main thread.
struct DocumentCommandBus {
    struct Target {
        EditorController* controller = nullptr;
        EditorEngine* document = nullptr;
        ScriptProposals* proposals = nullptr;
        PendingScriptEditsStore* pending = nullptr;
        // Called after each change of the logline or the character records (and their undo),
        // so that the focused-document snapshot follows.
        std::function<void()> modelChanged;
    };

    DocumentCommandBus() = delete;
    static CommandOutcome dispatch(const DocumentCommand& command, const Target& target);
};

}  // namespace vivevod
