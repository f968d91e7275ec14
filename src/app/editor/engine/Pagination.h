#pragma once

#include "editor/engine/PageBreak.h"

#include <vector>

namespace vivevod {

struct Pagination {
    Pagination() = delete;

    // A fractional page position from 0: the number of breaks at or above `y`, plus the distance
    // from the last of them (from 0 without one) divided by the content height, clamped to
    // 0 ... 1. 0 when the content height is not positive. `breaks` ascend in yPosition.
    static double pagePosition(double of, const std::vector<PageBreak>& breaks,
                               double contentHeight);
};

}  // namespace vivevod
