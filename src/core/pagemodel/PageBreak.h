#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// One page break of a paginated script: where the new page begins, its number and the speaker
// whose speech runs on across it. A plain value; any thread.
struct PageBreak {
    // Top of the first paragraph of the new page, in the coordinates of the measurements.
    double yPosition = 0;
    // Number of the page that begins here; pages count from 1, so the first break carries 2.
    std::int64_t pageNumber = 0;
    // The speaker whose speech runs on across this break; absent outside a speech.
    std::optional<QString> continuingCharacter;

    friend bool operator==(const PageBreak&, const PageBreak&) = default;
};

// Hashes yPosition (both zeros alike), pageNumber, then a presence flag and the name.
size_t qHash(const PageBreak& value, size_t seed = 0);

}  // namespace vivevod
