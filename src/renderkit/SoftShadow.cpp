/*
 * Paints a path's shadow by rendering its coverage into an off-screen buffer, blurring that with a
 * Gaussian and tinting the result. paint() sizes the buffer with reach(), which must stay at least
 * as wide as the kernel, or the blur would be cut off at the buffer's edge; margins() turns the
 * same reach into widget room. Nothing is kept between calls, so each paint blurs afresh.
 */
#include "renderkit/SoftShadow.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vivevod {

namespace {

// A normalised Gaussian kernel of standard deviation `sigma` (in pixels), 3 sigma each side.
std::vector<float> gaussianKernel(double sigma) {
    // At least one sample each side, however small sigma is. Sigma itself must be above 0, since
    // it divides below; paint() skips the blur for a radius of 0 or less.
    const int half = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(std::size_t(2 * half + 1));
    double sum = 0;
    for (int i = -half; i <= half; ++i) {
        const double w = std::exp(-(double(i) * i) / (2 * sigma * sigma));
        kernel[std::size_t(i + half)] = float(w);
        sum += w;
    }
    // Cutting the tails at 3 sigma leaves a sum that is not exactly 1, so dividing by it keeps the
    // blur from lightening or darkening the shadow.
    for (float& w : kernel) {
        w = float(w / sum);
    }
    return kernel;
}

// Blurs a coverage buffer of `width` × `height` along rows, then along columns. Samples beyond
// the edge count as empty; the buffer leaves room for the whole spread, so nothing is lost.
void blur(std::vector<float>& values, int width, int height, const std::vector<float>& kernel) {
    const int half = int(kernel.size() / 2);
    std::vector<float> pass(values.size(), 0.0f);
    for (int y = 0; y < height; ++y) {
        const float* row = values.data() + std::size_t(y) * std::size_t(width);
        float* out = pass.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const float v = row[x];
            if (v == 0.0f) {
                continue;
            }
            const int from = std::max(0, x - half);
            const int to = std::min(width - 1, x + half);
            for (int t = from; t <= to; ++t) {
                // Each pixel spreads its value over its neighbours, so empty pixels can be
                // skipped. With half = 3 and x = 10, t runs from 7 to 13 and the kernel index from
                // 0 to 6.
                out[t] += v * kernel[std::size_t(t - x + half)];
            }
        }
    }
    std::fill(values.begin(), values.end(), 0.0f);
    for (int y = 0; y < height; ++y) {
        const float* row = pass.data() + std::size_t(y) * std::size_t(width);
        const int from = std::max(0, y - half);
        const int to = std::min(height - 1, y + half);
        for (int x = 0; x < width; ++x) {
            const float v = row[x];
            if (v == 0.0f) {
                continue;
            }
            for (int t = from; t <= to; ++t) {
                values[std::size_t(t) * std::size_t(width) + std::size_t(x)] +=
                    v * kernel[std::size_t(t - y + half)];
            }
        }
    }
}

}  // namespace

// The kernel reaches 3 sigma and sigma is radius / 2, hence 1.5 × radius; the extra point leaves
// room for rounding and antialiasing. Radius 10 gives 16.
double SoftShadow::reach(double radius) {
    return std::ceil(1.5 * std::max(0.0, radius)) + 1;
}

// The offset takes room from one side and adds it to the other: radius 10 moved by (0, 4) needs 16
// left and right, 12 above and 20 below. An offset beyond the reach gives 0, not a negative
// margin.
QMarginsF SoftShadow::margins(double radius, QPointF offset) {
    const double r = reach(radius);
    return QMarginsF(std::max(0.0, r - offset.x()), std::max(0.0, r - offset.y()),
                     std::max(0.0, r + offset.x()), std::max(0.0, r + offset.y()));
}

void SoftShadow::paint(QPainter& painter, const QPainterPath& shape, const QColor& colour,
                       double radius, QPointF offset) {
    const QRectF bounds = shape.boundingRect();
    if (bounds.isEmpty() || colour.alpha() == 0 || !std::isfinite(radius)) {
        return;
    }
    const double scale =
        painter.device() ? std::max(1.0, painter.device()->devicePixelRatioF()) : 1.0;
    const double r = reach(radius);
    const QRectF area = bounds.adjusted(-r, -r, r, r);
    const int width = int(std::ceil(area.width() * scale));
    const int height = int(std::ceil(area.height() * scale));
    // A buffer of more than 16,777,216 pixels (4096 × 4096) draws no shadow at all. The product is
    // taken in 64 bits so that it cannot overflow int.
    if (width <= 0 || height <= 0 || qint64(width) * height > 16 * 1024 * 1024) {
        return;
    }
    // The shape's coverage, antialiased.
    QImage coverage(width, height, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        // The inner scope ends this painter before the pixels are read. Translation applies before
        // scaling, so the area's top left corner lands on pixel (0, 0).
        QPainter fill(&coverage);
        fill.setRenderHint(QPainter::Antialiasing);
        fill.scale(scale, scale);
        fill.translate(-area.topLeft());
        fill.fillPath(shape, Qt::black);
    }
    std::vector<float> values(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        // Rows are fetched one by one because QImage pads its scan lines, while `values` is
        // packed.
        const uchar* line = coverage.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            values[std::size_t(y) * std::size_t(width) + std::size_t(x)] = line[x] / 255.0f;
        }
    }
    if (radius > 0) {
        blur(values, width, height, gaussianKernel(radius / 2 * scale));
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    const float red = float(colour.redF());
    const float green = float(colour.greenF());
    const float blue = float(colour.blueF());
    const float alpha = float(colour.alphaF());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The format is premultiplied, so the colour channels carry the alpha too: full red at
            // alpha 0.5 over coverage 0.5 stores 64 in both red and alpha.
            const float a = std::clamp(values[std::size_t(y) * std::size_t(width) + std::size_t(x)],
                                       0.0f, 1.0f) *
                            alpha;
            line[x] = qRgba(int(std::lround(red * a * 255)), int(std::lround(green * a * 255)),
                            int(std::lround(blue * a * 255)), int(std::lround(a * 255)));
        }
    }
    // Makes the image measure in points again; the offset is applied only here, so the buffer need
    // not allow for it.
    image.setDevicePixelRatio(scale);
    painter.drawImage(area.topLeft() + offset, image);
}

}  // namespace vivevod
