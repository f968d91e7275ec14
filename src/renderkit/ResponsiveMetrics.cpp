/*
 * Chooses the screenplay view's side margin and indent scale from the width available, in one
 * function without state.
 */
#include "renderkit/ResponsiveMetrics.h"

#include "renderkit/ScreenplayLayout.h"

#include <algorithm>
#include <cmath>

namespace vivevod {

ResponsiveMetrics ResponsiveMetrics::forWidth(qreal width) {
    if (width >= ScreenplayLayout::pageWidthPoints) {
        return ResponsiveMetrics{ScreenplayLayout::leftMarginPoints, 1};
    }
    constexpr qreal narrowMargin = 16;
    constexpr qreal minimumScale = 0.35;
    const qreal column = width - 2 * narrowMargin;
    // NaN fails the comparison above and ends here; a width of 30 leaves a column of -2 and takes
    // the same floor.
    if (std::isnan(column) || column < 1) {
        return ResponsiveMetrics{narrowMargin, minimumScale};
    }
    const qreal ratio = column / ScreenplayLayout::contentWidthPoints;
    return ResponsiveMetrics{narrowMargin, ratio >= 1 ? 1 : std::max(ratio, minimumScale)};
}

}  // namespace vivevod
