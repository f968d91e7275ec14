#pragma once

#include "editor/engine/AttributedString.h"

#include <QString>

namespace vivevod {

// The capitals of scene headings and transitions. A heading shows its text in capitals; the
// letters the writer typed in lower case are replaced by their capitals and flagged
// (TextAttributeKey::shownInCapitals), so that the writer's own case comes back when the
// paragraph becomes another kind. A text whose capitals would change its length stays as it
// is. Pure.
struct HeadingCapitals {
    HeadingCapitals() = delete;

    // Shows the first `end` code units of `text` in capitals.
    static void show(AttributedString& text, qsizetype end);
    // Gives the flagged letters of `text` their own case back.
    static void restore(AttributedString& text);
    // The writer's own text of `range` of `from` (the flagged letters in lower case).
    static QString ownCase(const AttributedText& from, TextRange range);
};

}  // namespace vivevod
