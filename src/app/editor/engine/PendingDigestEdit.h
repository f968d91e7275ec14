#pragma once

#include <cstdint>

namespace vivevod {

// One replacement of the editor text, queued for the paragraph digest update. Locations and
// lengths are UTF-16 units of the text as it was just before this replacement.
struct PendingDigestEdit {
    std::int64_t location = 0;
    std::int64_t oldLength = 0;
    std::int64_t newLength = 0;
    // The replaced text or the replacement contains a line feed.
    bool containedNewline = false;

    friend bool operator==(const PendingDigestEdit&, const PendingDigestEdit&) = default;
};

}  // namespace vivevod
