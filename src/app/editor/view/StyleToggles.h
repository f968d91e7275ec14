#pragma once

#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextRange.h"

#include <QString>

#include <utility>
#include <vector>

namespace vivevod {

struct EditTarget;
class TextStorage;

enum class StyleToggle { bold, italic, underline };

// Bold, italic and underline over the selection, or over the word at the caret when nothing is
// selected: the first character decides whether the style goes on or off for the whole range;
// each run keeps its other traits. One undo step named after the style ("Bold", or "Remove Bold"
// when it goes off) that restores the exact attributes of every run, and redo re-applies them;
// the change, its undo and its redo each mark the document dirty.
//
// GUI thread only.
struct StyleToggles {
    StyleToggles() = delete;

    using AttributeRuns = std::vector<std::pair<TextRange, TextAttributes>>;

    // The word around `at`: ASCII letters, digits, "-" and "'"; every other character (letters
    // outside ASCII included) ends it. Empty between two such characters.
    static TextRange wordRange(const TextStorage& storage, qsizetype at);
    // Toggles `style` in the target's document (nothing for an empty text).
    static void toggle(const EditTarget& target, StyleToggle style);
    // The runs of `range` with their attributes.
    static AttributeRuns runs(const TextStorage& storage, TextRange range);
    // Sets every run's attributes on its range (clipped to the text; runs outside it skipped).
    static void applyRuns(TextStorage& storage, const AttributeRuns& runs);
};

}  // namespace vivevod
