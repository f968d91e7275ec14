#include "renderkit/SoftShadow.h"
#include "support/TestRegistry.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

using namespace vivevod;

class SoftShadowTest : public QObject {
    Q_OBJECT

    static int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

  private slots:
    // A 100 × 40 shape with a shadow of black at 18 %, radius 12, 4 points down: the blur keeps
    // all of the shape's ink, the edge of the moved shape is half as dark as its middle, the
    // shadow shows more below than above, is the same on both sides, and ends within its reach,
    // which the margins leave room for.
    void spreadsTheShapeWithoutLosingInk() {
        QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QRectF shape(50, 50, 100, 40);
        QPainterPath path;
        path.addRect(shape);
        const QColor shadow(0, 0, 0, int(0.18 * 255));
        {
            QPainter painter(&image);
            SoftShadow::paint(painter, path, shadow, 12, QPointF(0, 4));
        }
        double ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ink += alphaAt(image, x, y);
            }
        }
        const double expected = 100 * 40 * shadow.alpha();
        QVERIFY2(std::abs(ink - expected) < expected * 0.01, qPrintable(QString::number(ink)));

        const int middle = alphaAt(image, 100, 74);
        QVERIFY(std::abs(middle - shadow.alpha()) <= 1);
        const int edge = alphaAt(image, 100, 94);  // the bottom edge, moved 4 down
        QVERIFY2(std::abs(edge - middle / 2) <= 3, qPrintable(QString::number(edge)));
        QVERIFY(alphaAt(image, 100, 96) > alphaAt(image, 100, 44));  // below beats above
        QCOMPARE(alphaAt(image, 44, 70), alphaAt(image, 155, 70));
        const double reach = SoftShadow::reach(12);
        QCOMPARE(alphaAt(image, 100, int(94 + reach + 1)), 0);
        QCOMPARE(alphaAt(image, int(50 - reach - 1), 70), 0);
        QVERIFY(alphaAt(image, 100, int(94 + 6)) > 0);  // still there one sigma out

        const QMarginsF room = SoftShadow::margins(12, QPointF(0, 4));
        QCOMPARE(room.left(), reach);
        QCOMPARE(room.right(), reach);
        QCOMPARE(room.top(), reach - 4);
        QCOMPARE(room.bottom(), reach + 4);
    }

    // An empty shape or a clear colour draws nothing.
    void nothingToDraw() {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SoftShadow::paint(painter, QPainterPath(), Qt::black, 6, QPointF(0, 2));
        QPainterPath square;
        square.addRect(10, 10, 10, 10);
        SoftShadow::paint(painter, square, Qt::transparent, 6, QPointF(0, 2));
        painter.end();
        QCOMPARE(image.pixel(15, 15), qRgba(0, 0, 0, 0));
    }
};

VIVEVOD_REGISTER_TEST(SoftShadowTest);
#include "SoftShadowTest.moc"
