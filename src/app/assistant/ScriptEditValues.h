#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// What to do at the matched paragraph or paragraphs of a proposed edit.
enum class ScriptEditAction { replace, insertBefore, insertAfter, delete_ };

// "replace", "insertBefore", "insertAfter", "delete".
QString rawValue(ScriptEditAction action);
// The action of a raw value; none for any other text.
std::optional<ScriptEditAction> scriptEditActionFromRaw(const QString& raw);

// One self-contained edit proposal: the exact text to match (one or several consecutive lines
// of the script as the read tool printed them), the replacement or inserted text in Fountain,
// whether every match is edited, the action and the 0-based element index where the single
// match must land.
struct ScriptEditChunk {
    std::optional<QString> oldContent;
    std::optional<QString> newContent;
    bool allowMultiple = false;
    ScriptEditAction action = ScriptEditAction::replace;
    std::optional<int> expectedLine;

    friend bool operator==(const ScriptEditChunk&, const ScriptEditChunk&) = default;
};

// What became of one chunk.
struct ScriptEditChunkOutcome {
    bool success = false;
    int matchCount = 0;
    std::optional<QString> message;
    std::vector<int> linesModified;

    friend bool operator==(const ScriptEditChunkOutcome&, const ScriptEditChunkOutcome&) = default;
};

// What became of one staging request: one outcome per chunk, in chunk order.
struct ScriptEditResult {
    bool success = false;
    std::optional<QString> message;
    int editsApplied = 0;
    int elementsAdded = 0;
    int elementsRemoved = 0;
    std::vector<ScriptEditChunkOutcome> perChunk;

    // success false, "No active editor", no counts, no outcomes.
    static const ScriptEditResult& noActiveEditor();

    friend bool operator==(const ScriptEditResult&, const ScriptEditResult&) = default;
};

}  // namespace vivevod
