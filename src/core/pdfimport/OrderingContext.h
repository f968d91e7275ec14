#pragma once

#include "pdfimport/Token.h"

#include <optional>
#include <vector>

namespace vivevod {

// The dual-dialogue group and side the reading order gave one token.
struct DualAssignment {
    int group = 0;
    DualSide side = DualSide::left;

    friend bool operator==(const DualAssignment&, const DualAssignment&) = default;
};

// The statistics of one page that its reading order works with, and what the ordering records
// while it cuts the page (see PDFImporter::orderingContext and PDFImporter::orderTokens). Built
// per page, passed by reference through the recursive cuts, dropped afterwards; used by one
// thread at a time.
struct OrderingContext {
    // The page's tokens in extraction order; the ordering works on indices into it.
    std::vector<Token> tokens;
    // max(0.5 x median token height, 3) over heights above 0; 4.5 without any.
    double rowTolerance = 4.5;
    // max(1.5 x median character width, 10) over tokens with a width above 0 and text; 10.8
    // without any.
    double gapThreshold = 10.8;
    // Per token index: its dual-dialogue group and side, when a column cut gave it one.
    std::vector<std::optional<DualAssignment>> dualAssignments;
    // The number the next dual-dialogue group gets.
    int dualGroupCounter = 0;
};

}  // namespace vivevod
