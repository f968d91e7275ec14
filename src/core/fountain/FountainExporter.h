#pragma once

#include "model/ScriptElement.h"

#include <QString>

#include <map>
#include <vector>

namespace vivevod {

// Writes a screenplay as Fountain text: the title page and an empty line after it, then one line
// per element in element order. Blank lines come from blank actions (an `action` with empty
// content); the only lines the exporter adds of its own are empty ones before a cue (of either
// column) or a transition that would otherwise follow a line with text, since readers take a
// line right under text as action (a cue or transition written as centred text needs none).
//
// The text is written so that FountainImporter reads each paragraph back as the kind it was:
// headings, cues, actions and transitions that do not look like themselves get their force
// marker ("." "@" "!" ">"), a line of dialogue that would read as something else (".45 calibre",
// "#1 fan", "INT. is...", "===", "~", "(aside)" as speech, an empty line) is escaped with a
// leading backslash, a cue whose next line cannot be its speech is forced, and a first line that
// would open a title page is forced. Paragraphs that Fountain cannot place (dialogue or a
// parenthetical with no cue before it) are written as they stand. A centred paragraph is written
// as centred text ("> THE END <"), except a centred line of a speech: Fountain cannot centre a
// line inside a speech (centred text there reads as centred action and ends the speech), so it is
// written as a line of its speech without its centring.
//
// Ids, revision and authorship marks, `forced` and `nextElementIsDualDialogue` are not written
// (a force marker is written where the text needs one, whether or not the element was forced);
// notes, inline revision spans and emphasis inside the content are written as they stand.
//
// No state; calls may run on any thread and concurrently.
struct FountainExporter {
    FountainExporter() = delete;

    // The lines joined with one line feed between them; no line feed after the last line unless
    // that line is empty (a line feed only ends the line before it).
    // `metadata` is the title page (lower-case keys to values) and may be empty. Never fails.
    static QString exportDocument(const std::vector<ScriptElement>& elements,
                                  const std::map<QString, QString>& metadata);

    // The same text, with what the export had to leave out.
    struct Export {
        QString text;
        // The title page had something to write and is not written: no order of its entries
        // begins with one that opens a title page and keeps its text free of a boneyard ("/*"
        // up to "*/"), so Fountain would not read it back as a title page.
        bool titlePageLeftOut = false;
    };
    static Export exportScript(const std::vector<ScriptElement>& elements,
                               const std::map<QString, QString>& metadata);

    // Whether an action line with this text is written with its "!": one that starts with a
    // marker, or is written in capitals (which readers may take for a cue). It is written so
    // also when the plain text would not read back as action.
    static bool actionWrittenForced(const QString& content);
};

}  // namespace vivevod
