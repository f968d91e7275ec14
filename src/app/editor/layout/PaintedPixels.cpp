/*
 * Captures the painter's device transform and system clip once, then tests rectangles in device
 * pixels, with an empty region accepting them all.
 */
#include "editor/layout/PaintedPixels.h"

#include <QPaintEngine>
#include <QPainter>

namespace vivevod {

PaintedPixels::PaintedPixels(const QPainter& painter) : m_toDevice(painter.deviceTransform()) {
    if (const QPaintEngine* engine = painter.paintEngine()) {
        m_region = engine->systemClip();
    }
}

bool PaintedPixels::reach(const QRectF& rect, int margin) const {
    // toAlignedRect() rounds outward, so a partly covered pixel counts.
    return m_region.isEmpty() ||
           m_region.intersects(
               m_toDevice.mapRect(rect).toAlignedRect().adjusted(-margin, -margin, margin, margin));
}

}  // namespace vivevod
