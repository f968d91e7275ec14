#pragma once

#include "model/ScriptElement.h"

#include <vector>

namespace vivevod {

// The two passes that finish the elements of a PDF import, in this order: the continuation pass
// undoes what a printed screenplay adds where a speech runs over a page break (the speaker's cue
// repeated with a continued extension) and normalises continued extensions elsewhere; the
// separator pass inserts the empty action paragraphs the editor keeps between paragraphs. Both
// read and write only the elements' type and content.
//
// Pure functions; callable from any thread.
struct ElementCleanup {
    ElementCleanup() = delete;

    static std::vector<ScriptElement> mergeContinuations(
        const std::vector<ScriptElement>& elements);
    static std::vector<ScriptElement> insertBlankSeparators(
        const std::vector<ScriptElement>& elements);
};

}  // namespace vivevod
