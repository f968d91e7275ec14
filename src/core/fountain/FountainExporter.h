#pragma once

#include "model/ScriptElement.h"

#include <QString>

#include <map>
#include <vector>

namespace vivevod {

// Writes a screenplay as Fountain text: the title page, then exactly one line per element in
// element order. Blank lines come from blank actions (an `action` with empty content); the only
// line the writer adds of its own is an empty one before the cue of a right-hand dual-dialogue
// speaker that does not already follow one.
//
// The text is written so that FountainImporter reads each paragraph back as the kind it was:
// headings, cues, actions and transitions that do not look like themselves get their force
// marker ("." "@" "!" ">"), a line of dialogue that would read as something else (".45 calibre",
// "#1 fan", "INT. is...", "===", "~", "(aside)" as speech, an empty line) is escaped with a
// leading backslash, a cue whose next line cannot be its speech is forced, and a first line that
// would open a title page is forced. Paragraphs that Fountain cannot place (dialogue or a
// parenthetical with no cue before it) are written as they stand.
//
// Ids, revision and authorship marks, `forced` and `nextElementIsDualDialogue` are not written;
// notes, inline revision spans and emphasis inside the content are written as they stand.
//
// No state; calls may run on any thread and concurrently.
struct FountainExporter {
    FountainExporter() = delete;

    // The lines joined with one line feed between them; no line feed after the last line.
    // `metadata` is the title page (lower-case keys to values) and may be empty. Never fails.
    static QString exportDocument(const std::vector<ScriptElement>& elements,
                                  const std::map<QString, QString>& metadata);
};

}  // namespace vivevod
