#pragma once

#include "editor/engine/TextRange.h"

#include <QUuid>

#include <optional>

namespace vivevod {

class EditorEngine;

// Where a dragged outline block goes relative to the row it is dropped on.
enum class OutlineDropPosition { before, after };

// How far the block of a scene heading runs: to the next outline row of any kind (the outline
// drawer, whose synopsis and note rows move on their own), or over the whole scene, to the next
// scene heading or section (the beat board, whose cards carry their synopses).
enum class OutlineBlockExtent { entry, scene };

// Moving blocks of the script, as the outline drawer and the beat board ask: a scene with
// everything up to the next outline row, or a section with everything up to the next section
// of the same or a higher level. A move is two replacements through the document's replace
// operation, one undo step named "Reorder Outline"; no view is needed. The outline is refreshed
// from the current text first, and a block whose edges are not paragraph starts of the current text
// is refused, so a move never cuts a paragraph.
struct SceneMoves {
    SceneMoves() = delete;

    static std::optional<TextRange> outlineBlockRange(
        EditorEngine& document, const QUuid& forEntryId,
        OutlineBlockExtent extent = OutlineBlockExtent::entry);
    static std::optional<qsizetype> outlineInsertionLocation(
        EditorEngine& document, const QUuid& forEntryId, OutlineDropPosition position,
        OutlineBlockExtent extent = OutlineBlockExtent::entry);
    // True when the block moved; false, with nothing changed, when the move is refused.
    static bool moveOutlineBlock(EditorEngine& document, const QUuid& sourceEntryId,
                                 const QUuid& targetEntryId, OutlineDropPosition position,
                                 OutlineBlockExtent extent = OutlineBlockExtent::entry);
};

}  // namespace vivevod
