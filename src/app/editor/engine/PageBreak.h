#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// One page break of the live pagination.
struct PageBreak {
    // Text-container position of the top of the page that starts here.
    double yPosition = 0;
    // Number of the page that starts here.
    std::int64_t pageNumber = 0;
    std::optional<QString> continuingCharacter;

    friend bool operator==(const PageBreak&, const PageBreak&) = default;
};

}  // namespace vivevod
