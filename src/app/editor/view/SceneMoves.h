#pragma once

#include "editor/engine/TextRange.h"

#include <QUuid>

#include <optional>

namespace vivevod {

class EditorCanvas;

// Where a dragged outline block goes relative to the row it is dropped on.
enum class OutlineDropPosition { before, after };

// Moving blocks of the script, as the outline drawer and the beat board ask: a scene with
// everything up to the next outline row, or a section with everything up to the next section
// of the same or a higher level. A move is two replacements through the editor's replace
// operation, one undo step named "Reorder Outline". The outline is refreshed from the current
// text first, and a block whose edges are not paragraph starts of the current text is refused,
// so a move never cuts a paragraph.
struct SceneMoves {
    SceneMoves() = delete;

    static std::optional<TextRange> outlineBlockRange(EditorCanvas& view, const QUuid& forEntryId);
    static std::optional<qsizetype> outlineInsertionLocation(EditorCanvas& view,
                                                             const QUuid& forEntryId,
                                                             OutlineDropPosition position);
    // True when the block moved; false, with nothing changed, when the move is refused.
    static bool moveOutlineBlock(EditorCanvas& view, const QUuid& sourceEntryId,
                                 const QUuid& targetEntryId, OutlineDropPosition position);
};

}  // namespace vivevod
