#pragma once

#include "editor/engine/TextRange.h"

#include <QString>

#include <utility>
#include <vector>

namespace vivevod {

class EditorEngine;

// Text that a command puts in place of a range of the script (Find's Replace and Replace All),
// put there as the writer's keys would put it, through the document's input actions and their
// refresh sequence, so that the line shows what it holds and a save reopens as shown:
// - a marker that the range takes away takes its role with it, as Backspace over it does: a force
//   marker the line's forcing (the line takes the kind its text reads as), a centred line's mark
//   the centring and the other mark, a right-hand cue's caret the right-hand kind;
// - a force marker that the new text puts where the line's text starts forces the line's kind,
//   as one typed there does; a ">" or "<" that stands where the centred line's mark it replaces
//   stood is that mark again; a "<" that ends a line opened by ">", or a "^" that ends a cue, is
//   read as typed there (a centred line, a right-hand cue);
// - text that holds a line break, or a range that crosses one, goes in as typed text.
// The caret ends after the new text. Each call is as many undo steps as input actions: call it
// inside an undo group (and outside the writer's typing run) to make one step of it.
//
// GUI thread only.
struct TypedReplacement {
    TypedReplacement() = delete;

    static void apply(EditorEngine& engine, TextRange range, const QString& text);
    // Every pair, from the last range to the first; each range still to be replaced follows the
    // text as the replacements after it change it (a marker put at or taken from the start of
    // its line). A range that overlaps one already replaced, or among whose characters a
    // replacement inserted or deleted text, is left as it is. The number replaced.
    static qsizetype applyAll(EditorEngine& engine,
                              const std::vector<std::pair<TextRange, QString>>& pairs);
};

}  // namespace vivevod
