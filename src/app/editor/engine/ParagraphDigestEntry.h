#pragma once

#include "editor/engine/OutlineEntry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

// The summary of one paragraph of the editor text.
struct ParagraphDigestEntry {
    std::int64_t location = 0;  // first code unit of the paragraph
    std::int64_t length = 0;    // line feed included
    // The row of a scene heading, section or synopsis.
    std::optional<OutlineEntry> outlineEntry;
    // One row per "[[...]]" note, in text order.
    std::vector<OutlineEntry> noteEntries;
    // Words of an action or dialogue paragraph; 0 otherwise.
    std::int64_t wordCount = 0;
    // The name of a cue, ordinary or right-hand (CueParagraph::editorName()).
    std::optional<QString> characterCue;
    std::optional<QString> sceneLocation;
    bool isSceneHeading = false;

    std::int64_t end() const { return location + length; }

    friend bool operator==(const ParagraphDigestEntry&, const ParagraphDigestEntry&) = default;
};

}  // namespace vivevod
