#pragma once

#include "editor/engine/OutlineEntry.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vivevod {

// What the paragraph digests say about the whole text.
struct DigestSummary {
    // Every digest's outline row, then its note rows, in text order.
    std::vector<OutlineEntry> outline;
    // For each outline row, the number of its paragraph in the text (0 for the first).
    std::vector<std::int64_t> outlineParagraphs;
    std::int64_t sceneCount = 0;
    std::int64_t wordCount = 0;
    // Distinct cue names and scene locations, most frequent first, ties in ascending order.
    std::vector<QString> characterCues;
    std::vector<QString> locations;

    friend bool operator==(const DigestSummary&, const DigestSummary&) = default;
};

}  // namespace vivevod
