#include "editor/view/WaveUnderline.h"
#include "support/TestRegistry.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTest>

#include <functional>

using namespace vivevod;

namespace {

struct Surface {
    QImage::Format format;
    double pixelRatio;
    QColor background;
};

// A 160 x 48 point image of `surface` with `draw` run on a painter zoomed by `zoom` and moved by
// `offset` after it, its pen `colour` 1 point wide, antialiased, as the editor underlines
// misspellings; only the pixels in `paintClip` (device pixels) are painted, when it is given, as
// a window paints a part of itself again.
QImage painted(const Surface& surface, double zoom, QPointF offset, const QColor& colour,
               const std::function<void(QPainter&)>& draw, const QRegion& paintClip = {}) {
    QImage image(QSize(160, 48) * surface.pixelRatio, surface.format);
    image.setDevicePixelRatio(surface.pixelRatio);
    image.fill(surface.background);
    image.paintEngine()->setSystemClip(paintClip);
    QPainter painter(&image);
    painter.scale(zoom, zoom);
    painter.translate(offset);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour);
    pen.setWidthF(1);
    painter.setPen(pen);
    draw(painter);
    painter.end();
    return image;
}

}  // namespace

class WaveUnderlineTest : public QObject {
    Q_OBJECT

  private slots:
    // A wave drawn again at the same place has the pixels its stroke leaves there, whatever its
    // width, its place within a device pixel, the zoom, the pixel ratio, the colour, the
    // device's format and how far the view has scrolled; from its second drawing on it comes
    // from an image, except where the pen is no wider than a device pixel.
    void wavesDrawnAgainHaveTheStrokesPixels() {
        const std::vector<Surface> surfaces = {
            {QImage::Format_ARGB32_Premultiplied, 1, QColor(255, 255, 255)},
            {QImage::Format_RGB32, 1, QColor(30, 30, 30)},
            {QImage::Format_ARGB32_Premultiplied, 2, QColor(244, 236, 216)},
            {QImage::Format_RGB32, 1.5, QColor(255, 255, 255)},
        };
        const std::vector<QColor> colours = {QColor(209, 59, 59), QColor(255, 85, 85),
                                             QColor(220, 50, 50, 160)};
        int imagesMade = 0;
        for (const Surface& surface : surfaces) {
            for (const double zoom : {0.75, 1.0, 1.25, 2.0, 2.34524}) {
                for (const QPointF offset : {QPointF(), QPointF(36.0123, -41416.7)}) {
                    for (const QColor& colour : colours) {
                        for (const double width : {1.5, 3.37, 17.0, 41.26}) {
                            for (const double phase : {0.0, 0.25, 0.5, 0.731}) {
                                const QRectF rect =
                                    QRectF(10 + phase, 3 + phase, width, 14).translated(-offset);
                                const QImage stroked =
                                    painted(surface, zoom, offset, colour, [&](QPainter& painter) {
                                        painter.drawPath(WaveUnderline::path(rect));
                                    });
                                const QString where =
                                    QStringLiteral(
                                        "width %1 phase %2 zoom %3 offset %4 ratio %5 "
                                        "colour %6 format %7")
                                        .arg(width)
                                        .arg(phase)
                                        .arg(zoom)
                                        .arg(offset.y())
                                        .arg(surface.pixelRatio)
                                        .arg(colour.name(QColor::HexArgb))
                                        .arg(int(surface.format));
                                WaveUnderline waves;
                                for (int round = 0; round < 3; ++round) {
                                    const QImage drawn = painted(
                                        surface, zoom, offset, colour,
                                        [&](QPainter& painter) { waves.draw(painter, rect); });
                                    QVERIFY2(drawn == stroked, qPrintable(where));
                                }
                                const bool hairline = zoom * surface.pixelRatio <= 1;
                                QVERIFY2(waves.images() == (hairline ? 0 : 1), qPrintable(where));
                                imagesMade += int(waves.images());
                            }
                        }
                    }
                }
            }
        }
        // Two offsets, three colours, 16 waves; three zooms wider than a device pixel on each
        // surface of ratio 1, all five on the others.
        QCOMPARE(imagesMade, 2 * 3 * 16 * (3 + 3 + 5 + 5));
    }

    // A wave the device's edge or the paint's clip (the part of a window being painted again)
    // cuts has, from its second drawing on, its image cut where its stroke is: the same pixels.
    // The painter's own clip is the painter's to apply: a wave under it is stroked each time.
    void cutWavesHaveTheStrokesPixels() {
        const Surface surface{QImage::Format_ARGB32_Premultiplied, 1, QColor(255, 255, 255)};
        const QColor colour(209, 59, 59);
        // The paint's clip: two bands that cut the waves across and along, 160 x 48 pixels.
        const QRegion paintClip = QRegion(0, 0, 160, 11) + QRegion(0, 30, 47, 18);
        enum Cut { paintsClip, paintersClip, none };
        for (const Cut cut : {paintsClip, paintersClip, none}) {
            // Cut by the device's left edge; by its right and bottom edges, and outside the paint's
            // clip; whole on the device; cut along by the device's top edge and the paint's clip
            // (80 x 24 points on the device at zoom 2).
            for (const auto& [area, insidePaintsClip] :
                 std::vector<std::pair<QRectF, bool>>{{QRectF(-5.3, 2, 40, 14), true},
                                                      {QRectF(60.4, 9.5, 40, 14), false},
                                                      {QRectF(20.2, 2, 40, 14), true},
                                                      {QRectF(2.3, -7, 40, 14), true}}) {
                const QString where = QStringLiteral("cut %1 wave at %2, %3")
                                          .arg(int(cut))
                                          .arg(area.x())
                                          .arg(area.y());
                WaveUnderline waves;
                const auto paintWith = [&](const std::function<void(QPainter&)>& draw) {
                    return painted(
                        surface, 2, QPointF(), colour,
                        [&](QPainter& p) {
                            if (cut == paintersClip) {
                                p.setClipRect(QRectF(0, 0, 50, 48));
                            }
                            draw(p);
                        },
                        cut == paintsClip ? paintClip : QRegion());
                };
                const QImage stroked =
                    paintWith([&](QPainter& p) { p.drawPath(WaveUnderline::path(area)); });
                for (int round = 0; round < 3; ++round) {
                    const QImage drawn = paintWith([&](QPainter& p) { waves.draw(p, area); });
                    QVERIFY2(drawn == stroked, qPrintable(where));
                }
                // Kept as an image where the paint may show it.
                const bool shown = cut == none || (cut == paintsClip && insidePaintsClip);
                QVERIFY2(waves.images() == std::size_t(shown ? 1 : 0), qPrintable(where));
                // The clip was applied: the waves were cut.
                if (cut == paintsClip) {
                    QVERIFY2(stroked != painted(surface, 2, QPointF(), colour,
                                                [&](QPainter& p) {
                                                    p.drawPath(WaveUnderline::path(area));
                                                }),
                             qPrintable(where));
                }
            }
        }
    }

    // On a device of other pixels the waves are stroked each time.
    void wavesOnOtherDevicesAreStroked() {
        for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGBA8888}) {
            const Surface surface{format, 1, QColor(255, 255, 255)};
            const QRectF area(20.2, 2, 40, 14);
            WaveUnderline waves;
            const QImage stroked =
                painted(surface, 2, QPointF(), QColor(209, 59, 59),
                        [&](QPainter& p) { p.drawPath(WaveUnderline::path(area)); });
            for (int round = 0; round < 2; ++round) {
                QCOMPARE(painted(surface, 2, QPointF(), QColor(209, 59, 59),
                                 [&](QPainter& p) { waves.draw(p, area); }),
                         stroked);
            }
            QCOMPARE(waves.images(), std::size_t(0));
        }
    }
};

VIVEVOD_REGISTER_TEST(WaveUnderlineTest);
#include "WaveUnderlineTest.moc"
