#pragma once

#include "model/ScriptElement.h"

#include <QString>

#include <functional>
#include <vector>

namespace vivevod {

// The light Fountain reader for pasted text and the built-in sample scripts: one element per
// input line, recognising only scene headings, character cues with the line that follows them,
// parentheticals, transitions, action and blank lines. Every other notation (title page, force
// markers, centred text, sections, synopses, page breaks, lyrics, notes, scene numbers, carets)
// is left in the text of one of those kinds. Only the boneyard is removed.
//
// Files are read by FountainImporter, which understands the whole notation.
//
// No state between calls; safe on any thread.
struct FountainParser {
    FountainParser() = delete;

    // Parses the text. `idGenerator` is called once per scene heading, in document order, on the
    // calling thread, and gives the heading its id; no other element gets one. A blank line
    // becomes an element of kind `none` with no other field. Never fails.
    static std::vector<ScriptElement> parse(const QString& text,
                                            const std::function<QString()>& idGenerator);
};

}  // namespace vivevod
