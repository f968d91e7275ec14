#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QRgb>
#include <QTransform>

#include <map>
#include <tuple>

class QPainter;
class QPainterPath;

namespace vivevod {

// The wavy line under a misspelled word: 2-point steps of 1 point up and down along the foot of
// the word's line box. A wave drawn a second time at the same place on the device (the same
// rectangle under the same transform, pen and render hints) is stroked into an image there and
// that image is blended onto the device from then on: a frame that draws a word's line again
// draws its wave without stroking it. The image has the pixels the stroke leaves: it is taken
// only where the stroke blends each pixel once (a pen wider than a device pixel, under a scale
// and no more), and a wave drawn with an opacity, a composition mode other than source-over, a
// clip of the painter's own, or on a device other than an image of 32-bit pixels, or one wholly
// outside the paint's clip or the device, is stroked where it lies. A wave the paint's clip or
// the device's edge cuts is blended from its image cut there as its stroke would be: a paint of
// a part of a window (the text below an edit, say) draws the waves that cross its edge from their
// images too.
//
// Same thread as its painters.
class WaveUnderline {
  public:
    static constexpr double pitch = 2;
    static constexpr double amplitude = 1;
    // How many waves it keeps before it starts again.
    static constexpr std::size_t cacheLimit = 256;

    // The wave under `rect` (a line box's part, in the painter's coordinates).
    static QPainterPath path(const QRectF& rect);

    // Draws the wave under `rect` with `painter`'s pen and render hints.
    void draw(QPainter& painter, const QRectF& rect);

    // How many waves are kept as images.
    std::size_t images() const;

  private:
    // Where a wave lies and how it is drawn.
    struct Key {
        QRectF rect;
        QTransform toDevice;
        double penWidth = 0;
        QRgb colour = 0;
        int hints = 0;
        auto tie() const {
            return std::make_tuple(rect.x(), rect.y(), rect.width(), rect.height(), toDevice.m11(),
                                   toDevice.m22(), toDevice.dx(), toDevice.dy(), penWidth, colour,
                                   hints);
        }
        bool operator<(const Key& other) const { return tie() < other.tie(); }
    };
    struct Wave {
        // Empty until the wave is drawn a second time.
        QImage image;
        // The image's top-left corner on the device.
        QPoint at;
    };

    std::map<Key, Wave> m_waves;
};

}  // namespace vivevod
