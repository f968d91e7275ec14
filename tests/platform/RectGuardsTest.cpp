/*
 * Pins the exact limits of the rectangle and point guards: three rectangle checks that grow
 * stricter in turn, and a test of whether a point has moved far enough to notice.
 */
#include "support/TestRegistry.h"

#include "platform/RectGuards.h"

#include <QTest>

#include <limits>

using namespace vivevod::rect_guards;

class RectGuardsTest : public QObject {
    Q_OBJECT

  private slots:
    void rectangles() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        struct Row {
            QRectF rect;
            bool finite;
            bool sized;
            bool renderable;
        };
        // The rows with coordinates near 1e9 pin the limit, which applies to the far edge too:
        // 999999999 + 0.5 stays below 1e9 and passes, while 999999999 + 1 reaches it and fails.
        const Row rows[] = {
            {nullRect(), false, false, false},
            {infiniteRect(), false, false, false},
            {QRectF(nan, 0, 10, 10), false, false, false},
            {QRectF(0, 0, 10, nan), false, false, false},
            {QRectF(0, 0, 0, 10), true, false, false},
            {QRectF(0, 0, 10, -1), true, false, false},
            {QRectF(1e9, 0, 10, 10), true, true, false},
            {QRectF(0, -1e9 + 1, 10, 10), true, true, true},
            {QRectF(999999999, 0, 0.5, 10), true, true, true},
            {QRectF(999999999, 0, 1, 10), true, true, false},
            {QRectF(20, 30, 400, 300), true, true, true},
        };
        for (const Row& row : rows) {
            QCOMPARE(isFiniteRect(row.rect), row.finite);
            QCOMPARE(hasRenderableSize(row.rect), row.sized);
            QCOMPARE(isRenderableRect(row.rect), row.renderable);
        }
    }

    void points() {
        const double inf = std::numeric_limits<double>::infinity();
        // A move of exactly 0.01 is still too small; the distance must exceed it, in either
        // direction.
        QVERIFY(!pointMovedNoticeably({0, 0}, {0.01, 0}));
        QVERIFY(pointMovedNoticeably({0, 0}, {0.0101, 0}));
        QVERIFY(pointMovedNoticeably({0, 0}, {0, -0.02}));
        // A coordinate of 1e9, infinity or NaN answers false, however far the point seems to have
        // gone.
        QVERIFY(!pointMovedNoticeably({0, 0}, {1e9, 0}));
        QVERIFY(!pointMovedNoticeably({inf, 0}, {5, 0}));
        QVERIFY(!pointMovedNoticeably({0, 0}, {0, std::numeric_limits<double>::quiet_NaN()}));
    }
};

VIVEVOD_REGISTER_TEST(RectGuardsTest);
#include "RectGuardsTest.moc"
