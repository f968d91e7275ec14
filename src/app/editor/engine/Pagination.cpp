/*
 * Turns a vertical position into breaks passed plus a fraction of the page: with breaks at 100 and
 * 200 and content height 80, position 240 gives 2.5.
 */
#include "editor/engine/Pagination.h"

#include <algorithm>
#include <cmath>

namespace vivevod {

double Pagination::pagePosition(double of, const std::vector<PageBreak>& breaks,
                                double contentHeight) {
    // The negated test also turns away a NaN height.
    if (!(contentHeight > 0)) {
        return 0;
    }
    std::size_t count = 0;
    double top = 0;
    for (const PageBreak& b : breaks) {
        if (b.yPosition <= of) {
            ++count;
            top = b.yPosition;
        }
    }
    double fraction = (of - top) / contentHeight;
    if (std::isnan(fraction)) {
        fraction = 0;
    }
    return double(count) + std::clamp(fraction, 0.0, 1.0);
}

}  // namespace vivevod
