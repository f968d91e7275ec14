#pragma once

#include "model/ScriptElement.h"

#include <QString>

#include <map>
#include <vector>

namespace vivevod {

// Renders a screenplay and its title page as a Markdown document for reading (there is no
// Markdown reader). Each element becomes a block of one or more lines and blocks are separated
// by one empty line; blank actions and empty `none` elements make no block. Content is written
// as stored: nothing is escaped for Markdown, and notes, inline revision spans and emphasis
// markers stay as they are. Ids, revision and authorship marks, `forced`, `isCentered` and
// `nextElementIsDualDialogue` are not written.
//
// No state; calls may run on any thread and concurrently.
struct MarkdownExporter {
    MarkdownExporter() = delete;

    // The lines joined with line feeds, followed by one final line feed. `metadata` is the title
    // page (lower-case keys to values); of it only the title, credit, author (or authors), draft
    // date and contact are written. Never fails.
    static QString exportDocument(const std::vector<ScriptElement>& elements,
                                  const std::map<QString, QString>& metadata);
};

}  // namespace vivevod
