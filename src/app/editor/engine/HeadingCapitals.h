#pragma once

#include "editor/engine/AttributedString.h"
#include "model/ElementType.h"

#include <QString>

#include <utility>
#include <vector>

namespace vivevod {

// The capitals of scene headings, transitions and cues. What the writer types in such a
// paragraph shows in capitals, and so does the text of a paragraph that becomes one; a paragraph
// re-typed from one of these kinds to another keeps its letters (ElementStyling), so that a name
// the writer kept in lower case ("@McCLANE") stays so. A letter shown in capitals is replaced by
// its capital (full case mapping: "ß" shows as "SS") and flagged
// (TextAttributeKey::shownInCapitals), so that the writer's own case comes back when the
// paragraph becomes another kind. A letter whose capital has the same length is flagged true; a
// capital that is longer carries the writer's letter on its first unit and an empty text on the
// units after it. Pure.
struct HeadingCapitals {
    HeadingCapitals() = delete;

    // How showing or restoring capitals moved the offsets of a text: at each old offset, the
    // units added (positive) or taken away (negative), in order.
    struct OffsetShift {
        std::vector<std::pair<qsizetype, qsizetype>> changes;
        // The new offset of the old offset `old`.
        qsizetype map(qsizetype old) const;
    };

    // Scene headings, transitions and cues (of either column).
    static bool showsCapitals(ElementType type);
    // Shows the first `end` code units of `text` in capitals.
    static OffsetShift show(AttributedString& text, qsizetype end);
    // Gives the flagged letters of `text` their own case back.
    static OffsetShift restore(AttributedString& text);
    // The writer's own text of `range` of `from` (the flagged letters as typed).
    static QString ownCase(const AttributedText& from, TextRange range);
};

}  // namespace vivevod
