/*
 * Works out where the floating prompter goes: which screen, the island's plate at the top edge,
 * and the overlay's panel. The functions keep no state and report an unusable input or result as
 * an empty optional, or a null screen, so callers must check before placing a window. An overlay
 * position, remembered or default, passes through the clamp last, which fits it to the chosen
 * display.
 */
#include "prompter/PrompterGeometry.h"

#include "casting/VoiceDefaults.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

bool isFinite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

}  // namespace

// The id is an index into Qt's current screen list, so it can mean another screen once the list
// changes. A negative or too large index falls back to the primary screen; null comes back only
// when there is no screen at all.
QScreen* PrompterGeometry::screen(std::optional<int> displayId) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (displayId && *displayId >= 0 && *displayId < screens.size()) {
        return screens[*displayId];
    }
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        return primary;
    }
    return screens.isEmpty() ? nullptr : screens.front();
}

std::optional<PrompterGeometry::Island> PrompterGeometry::island(
    const QRectF& frame, bool expanded, const std::optional<Housing>& housing) {
    if (!isRenderableRect(frame)) {
        return std::nullopt;
    }
    const double w = frame.width();
    const double h = frame.height();
    double notchWidth = 0;
    double notchHeight = 0;
    double centre = frame.center().x();
    if (housing && std::isfinite(housing->leftWidth) && std::isfinite(housing->rightWidth) &&
        housing->leftWidth > 1 && housing->rightWidth > 1) {
        // The housing is what lies between the two side areas: a frame 1512 wide with 656 on each
        // side leaves a gap of 200, centred at 756 from the left. A gap of a third of the width or
        // more, or a height of a quarter of the frame or more, is ignored and the island is laid
        // out as on a plain screen.
        const double gap = w - housing->leftWidth - housing->rightWidth;
        if (gap > 1 && gap < w / 3 && std::isfinite(housing->height) && housing->height > 1 &&
            h * 0.25 > housing->height) {
            notchWidth = gap;
            notchHeight = housing->height;
            centre = frame.left() + housing->leftWidth + gap / 2;
        }
    }
    // Keeps 12 free on each side, so a frame narrower than 184 gets no island.
    const double available = w - 24;
    if (available < 160) {
        return std::nullopt;
    }
    double width = 0;
    double height = 0;
    if (notchWidth > 0) {
        width = std::min(available, 460 + notchWidth);
        height = 58 + notchHeight + (expanded ? 54 : 0);
    } else {
        width = std::min(available, 620.0);
        height = expanded ? 110 : 56;
    }
    Island island;
    island.expanded = expanded;
    if (notchWidth > 0 && width > notchWidth + 2) {
        island.notchWidth = notchWidth;
        island.notchHeight = notchHeight;
    }
    double x = std::max(centre - width / 2, frame.left() + 12);
    x = std::min(x, frame.right() - 12 - width);
    island.frame = QRectF(x, frame.top(), width, height);
    if (!isRenderableRect(island.frame) || width < 160 || height < 28) {
        return std::nullopt;
    }
    return island;
}

std::optional<QRectF> PrompterGeometry::clamp(const QRectF& rect, const QRectF& bounds) {
    if (!isRenderableRect(bounds) || !isFinite(rect)) {
        return std::nullopt;
    }
    // The minimum size is applied before the bounds, so the bounds win; bounds narrower than 320
    // then fail the check below, whose half unit absorbs rounding.
    const double width = std::min(bounds.width(), std::max(320.0, rect.width()));
    const double height = std::min(bounds.height(), std::max(120.0, rect.height()));
    const double x = std::min(bounds.right() - width, std::max(rect.left(), bounds.left()));
    const double y = std::min(bounds.bottom() - height, std::max(rect.top(), bounds.top()));
    const QRectF result(x, y, width, height);
    if (!isRenderableRect(result) || width < 319.5 || height < 119.5) {
        return std::nullopt;
    }
    return result;
}

double PrompterGeometry::coveredArea(const QRectF& rect) {
    if (!std::isfinite(rect.width()) || !std::isfinite(rect.height())) {
        return 0;
    }
    // Each side is floored at zero first, since two negative sides would multiply to a positive
    // area.
    return std::max(rect.width(), 0.0) * std::max(rect.height(), 0.0);
}

std::optional<QRectF> PrompterGeometry::overlayFrame(const std::optional<QRectF>& remembered,
                                                     const std::optional<QRectF>& preferred,
                                                     const std::vector<QRectF>& displays) {
    std::vector<QRectF> candidates;
    std::copy_if(displays.begin(), displays.end(), std::back_inserter(candidates),
                 [](const QRectF& r) { return isRenderableRect(r); });
    std::optional<QRectF> base;
    if (preferred && isRenderableRect(*preferred)) {
        base = preferred;
    } else if (!candidates.empty()) {
        base = candidates.front();
    }
    if (!base) {
        return std::nullopt;
    }
    if (remembered && isRenderableRect(*remembered) && remembered->width() >= 320 &&
        remembered->height() >= 120) {
        QRectF best = *base;
        double bestArea = coveredArea(best.intersected(*remembered));
        for (const QRectF& candidate : candidates) {
            const double area = coveredArea(candidate.intersected(*remembered));
            // Strictly greater, so on a tie the base display is kept.
            if (area > bestArea) {
                best = candidate;
                bestArea = area;
            }
        }
        // At least 35% of the remembered panel must lie on one display: 560 by 220 needs 43120 of
        // its 123200. Below that, the default place is used.
        if (bestArea >= 0.35 * remembered->width() * remembered->height()) {
            return clamp(*remembered, best);
        }
    }
    const double width = std::min(base->width(), 560.0);
    const double height = std::min(base->height(), 220.0);
    return clamp(QRectF(base->center().x() - width / 2, base->top() + 12, width, height), *base);
}

}  // namespace vivevod
