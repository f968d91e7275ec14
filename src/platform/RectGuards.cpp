/*
 * Builds two sentinel rectangles and tests geometry before it is used. The rectangle checks stack:
 * finite comes first, then a positive size, then edges within the coordinate limit, so a rectangle
 * passing the last has passed all three. Nothing here holds state.
 */
#include "platform/RectGuards.h"

#include <cmath>
#include <limits>

namespace vivevod::rect_guards {

namespace {
constexpr double kCoordinateLimit = 1e9;
constexpr double kMovementThreshold = 0.01;
}  // namespace

QRectF nullRect() {
    const double inf = std::numeric_limits<double>::infinity();
    return QRectF(inf, inf, 0, 0);
}

QRectF infiniteRect() {
    const double max = std::numeric_limits<double>::max();
    return QRectF(-max / 2, -max / 2, max, max);
}

bool isFiniteRect(const QRectF& rect) {
    const double inf = std::numeric_limits<double>::infinity();
    if (rect.x() == inf && rect.y() == inf) {
        return false;
    }
    // Each component of this sentinel is finite, so the isfinite tests below would let it through;
    // it has to be recognised by value.
    const QRectF infinite = infiniteRect();
    if (rect.x() == infinite.x() && rect.y() == infinite.y() && rect.width() == infinite.width() &&
        rect.height() == infinite.height()) {
        return false;
    }
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width())) {
        return false;
    }
    return std::isfinite(rect.height());
}

bool hasRenderableSize(const QRectF& rect) {
    return isFiniteRect(rect) && rect.width() > 0 && rect.height() > 0;
}

bool isRenderableRect(const QRectF& rect) {
    if (!hasRenderableSize(rect)) {
        return false;
    }
    for (const double edge :
         {rect.x(), rect.x() + rect.width(), rect.y(), rect.y() + rect.height()}) {
        // Finite origin and size can still sum past the limit: x = 9e8 with width 2e8 puts the
        // right edge at 1.1e9, which fails.
        if (!(std::abs(edge) < kCoordinateLimit)) {
            return false;
        }
    }
    return true;
}

bool pointMovedNoticeably(const QPointF& from, const QPointF& to) {
    for (const double v : {from.x(), from.y(), to.x(), to.y()}) {
        if (!std::isfinite(v) || std::abs(v) >= kCoordinateLimit) {
            return false;
        }
    }
    return std::abs(from.x() - to.x()) > kMovementThreshold ||
           std::abs(from.y() - to.y()) > kMovementThreshold;
}

}  // namespace vivevod::rect_guards
