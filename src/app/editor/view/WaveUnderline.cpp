#include "editor/view/WaveUnderline.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// The pixels of `painter`'s device that the paint may change, in device pixels: the device
// within the paint's clip; none while the painter has a clip of its own, or on a device other
// than an image of 32-bit pixels. A wave's image blended there, cut to them as a stroke is, has
// the pixels the stroke leaves.
QRegion paintableArea(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || painter.hasClipping() || device->devType() != QInternal::Image) {
        return {};
    }
    // The formats whose blend of an image is that of a stroke's spans, pixel for pixel.
    const QImage::Format format = static_cast<const QImage*>(device)->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) {
        return {};
    }
    QRegion area(QRect(0, 0, device->width(), device->height()));
    if (const QRegion system = engine->systemClip(); !system.isEmpty()) {
        area &= system;
    }
    return area;
}

}  // namespace

QPainterPath WaveUnderline::path(const QRectF& rect) {
    const double y = rect.bottom() - amplitude - 0.5;
    QPainterPath wave(QPointF(rect.left(), y));
    bool up = true;
    for (double x = rect.left() + pitch; x < rect.right() + pitch; x += pitch) {
        wave.lineTo(std::min(x, rect.right()), y + (up ? -amplitude : amplitude));
        up = !up;
    }
    return wave;
}

std::size_t WaveUnderline::images() const {
    return std::size_t(std::count_if(m_waves.begin(), m_waves.end(),
                                     [](const auto& wave) { return !wave.second.image.isNull(); }));
}

void WaveUnderline::draw(QPainter& painter, const QRectF& rect) {
    const QPainterPath wave = path(rect);
    const QTransform toDevice = painter.deviceTransform();
    const QPen pen = painter.pen();
    // A pen a device pixel wide or less is drawn as a hairline, which blends the pixels where
    // two steps meet twice; an image of it would blend them once.
    const bool plain = toDevice.type() <= QTransform::TxScale &&
                       pen.widthF() * std::min(toDevice.m11(), toDevice.m22()) > 1 &&
                       painter.opacity() == 1 &&
                       painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
                       pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern &&
                       !pen.isCosmetic();
    if (!plain) {
        painter.drawPath(wave);
        return;
    }
    // Whatever the stroke reaches, and a pixel of antialiasing more each way.
    const double margin = pen.widthF() * std::max(toDevice.m11(), toDevice.m22()) + 2;
    const QRect reach = toDevice.mapRect(wave.boundingRect())
                            .adjusted(-margin, -margin, margin, margin)
                            .toAlignedRect();
    // A wave the paint's clip or the device's edge cuts is blended cut as its stroke would be.
    if (!paintableArea(painter).intersects(reach)) {
        painter.drawPath(wave);
        return;
    }
    const Key key{rect, toDevice, pen.widthF(), pen.color().rgba(), int(painter.renderHints())};
    auto found = m_waves.find(key);
    if (found == m_waves.end()) {
        // Drawn once: most waves are not drawn at the same place again.
        if (m_waves.size() >= cacheLimit) {
            m_waves.clear();
        }
        m_waves.emplace(key, Wave{});
        painter.drawPath(wave);
        return;
    }
    // The image goes onto the device pixel for pixel: the world transform is undone down to a
    // whole-pixel offset on the device (the device's own scale undone too), or the wave is
    // stroked.
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(QTransform());
    QTransform blit = painter.deviceTransform();
    if (blit.type() == QTransform::TxScale) {
        painter.setWorldTransform(QTransform::fromScale(1 / blit.m11(), 1 / blit.m22()));
        blit = painter.deviceTransform();
    }
    if (blit.type() > QTransform::TxTranslate || blit.dx() != std::round(blit.dx()) ||
        blit.dy() != std::round(blit.dy())) {
        painter.setWorldTransform(world);
        painter.drawPath(wave);
        return;
    }
    Wave& kept = found->second;
    if (kept.image.isNull()) {
        QImage image(reach.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter stroke(&image);
        stroke.setRenderHints(painter.renderHints());
        stroke.setPen(pen);
        stroke.setBrush(Qt::NoBrush);
        stroke.setTransform(toDevice * QTransform::fromTranslate(-reach.left(), -reach.top()));
        stroke.drawPath(wave);
        stroke.end();
        kept = Wave{image, reach.topLeft()};
    }
    painter.drawImage(kept.at - QPoint(int(std::lround(blit.dx())), int(std::lround(blit.dy()))),
                      kept.image);
    painter.setWorldTransform(world);
}

}  // namespace vivevod
