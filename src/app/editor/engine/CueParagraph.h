#pragma once

#include "editor/engine/TextRange.h"

#include <QString>

namespace vivevod {

class AttributedText;

// The name of a cue paragraph of the editor's text, as every reader of that text takes it: the
// characters tab, completion, the find bar's filters, the character colours, the navigator, the
// sides and cue-script pickers and plans. Each names the cue from cueNameText()
// (model/CueNameRules.h) with the flag of the paragraph's first character, so that a forced
// cue's "@" is never part of a name; which name rule follows is the reader's own.
//
// Whether a paragraph is a cue at all is isAnyCharacterCue() of its kind: an ordinary cue and
// the right-hand cue of dual dialogue both name a speaker.
//
// Pure functions; same thread as the text.
struct CueParagraph {
    CueParagraph() = delete;

    // The text the paragraph `paragraph` of `text` is named from: its text without its leading
    // force marker, trimmed of white space and line breaks.
    static QString nameText(const AttributedText& text, TextRange paragraph);
    // Its name by the editor's rule (editorCueName()).
    static QString editorName(const AttributedText& text, TextRange paragraph);
    // Its canonical name (canonicalCueName()), as sides and cue scripts compare names.
    static QString canonicalName(const AttributedText& text, TextRange paragraph);
};

}  // namespace vivevod
