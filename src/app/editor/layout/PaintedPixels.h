#pragma once

#include <QRectF>
#include <QRegion>
#include <QTransform>

class QPainter;

namespace vivevod {

// The pixels a paint may change, as its device reports them (the paint engine's system clip). A
// repaint of two bands far apart (an edit and the strip at the viewport's foot that the text
// moving up left) has a clip rectangle around both that spans the viewport; what lies between
// the bands is not painted again, and drawing it is work for nothing.
//
// Same thread as the painter, for one paint.
class PaintedPixels {
  public:
    explicit PaintedPixels(const QPainter& painter);

    // Whether `rect` (in the painter's coordinates), grown by `margin` device pixels each way for
    // what reaches past it (glyphs, underlines), covers a pixel this paint may change. True when
    // the device does not say which pixels those are.
    bool reach(const QRectF& rect, int margin) const;

  private:
    QRegion m_region;
    QTransform m_toDevice;
};

}  // namespace vivevod
