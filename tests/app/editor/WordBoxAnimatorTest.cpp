#include "editor/view/WordBoxAnimator.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace vivevod;

namespace {

// A box shown and settled on `rect`.
WordBoxAnimator settledOn(const QRectF& rect) {
    WordBoxAnimator a;
    a.retarget(rect, false);
    return a;
}

}  // namespace

class WordBoxAnimatorTest : public QObject {
    Q_OBJECT

  private slots:
    void invalidTargetsSendTheBoxAway_data() {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("present");
        QTest::newRow("none") << QRectF() << false;
        QTest::newRow("zero width") << QRectF(10, 10, 0, 12) << true;
        QTest::newRow("negative height") << QRectF(10, 10, 20, -1) << true;
        QTest::newRow("infinite origin") << QRectF(inf, 10, 20, 12) << true;
        QTest::newRow("nan width") << QRectF(10, 10, nan, 12) << true;
    }
    void invalidTargetsSendTheBoxAway() {
        QFETCH(QRectF, rect);
        QFETCH(bool, present);
        const std::optional<QRectF> target = present ? std::optional(rect) : std::nullopt;
        // Not animated: gone at once; the axes stay where they were.
        WordBoxAnimator snap = settledOn(QRectF(100, 50, 40, 14));
        snap.retarget(target, false);
        QVERIFY(!snap.target);
        QCOMPARE(snap.alpha, 0.0);
        QCOMPARE(snap.alphaTarget, 0.0);
        QCOMPARE(snap.x.value, 100.0);
        QVERIFY(!snap.sanitizedRect());
        // Animated: it fades out through the steps.
        WordBoxAnimator fade = settledOn(QRectF(100, 50, 40, 14));
        fade.retarget(target, true);
        QCOMPARE(fade.alpha, 1.0);
        QVERIFY(fade.isAnimating());
        fade.step(1.0 / 60);
        QVERIFY(fade.alpha < 1.0 && fade.alpha > 0.5);
        QCOMPARE(fade.x.value, 100.0);
        while (fade.step(1.0 / 60)) {
        }
        QCOMPARE(fade.alpha, 0.0);
        QVERIFY(!fade.sanitizedRect());
    }

    void sameLineGlidesNewLineRestarts() {
        WordBoxAnimator a = settledOn(QRectF(100, 50, 40, 14));
        a.retarget(QRectF(150, 50, 30, 14), true);
        a.step(0.01);
        const WordBoxAnimator moving = a;
        QVERIFY(moving.x.velocity > 0);
        // Same line (centre within half the height): only the targets change.
        a.retarget(QRectF(190, 55, 36, 14), true);
        QCOMPARE(a.x.value, moving.x.value);
        QCOMPARE(a.x.velocity, moving.x.velocity);
        QCOMPARE(a.x.target, 190.0);
        QCOMPARE(a.h.target, 14.0);
        QCOMPARE(a.alpha, moving.alpha);
        QCOMPARE(a.alphaTarget, 1.0);
        // Next line: restarts from 86 % of the word, transparent, at rest.
        a.retarget(QRectF(100, 80, 50, 10), true);
        QCOMPARE(a.x.value, 103.5);
        QCOMPARE(a.y.value, 80.7);
        QCOMPARE(a.w.value, 43.0);
        QCOMPARE(a.h.value, 8.6);
        QCOMPARE(a.x.velocity, 0.0);
        QCOMPARE(a.alpha, 0.0);
        QCOMPARE(a.alphaTarget, 1.0);
        QVERIFY(!a.sanitizedRect());  // nothing to draw until it fades in
        // A box that shows too faintly restarts too, even on the same line.
        WordBoxAnimator faint = settledOn(QRectF(100, 50, 40, 14));
        faint.alpha = 0.04;
        faint.retarget(QRectF(150, 50, 30, 14), true);
        QCOMPARE(faint.alpha, 0.0);
        QCOMPARE(faint.x.value, 152.1);
    }

    void stepsFollowTheSpringAndSettleExactly() {
        WordBoxAnimator a;
        a.retarget(QRectF(100, 50, 40, 14), true);
        // The exact critically damped solution over one step from rest.
        const double t = 0.02;
        const double e = a.x.value - 100;
        const double d = std::exp(-WordBoxAnimator::omega * t);
        WordBoxAnimator b = a;
        QVERIFY(b.step(t));
        QVERIFY(qFuzzyCompare(b.x.value, (e + t * e * WordBoxAnimator::omega) * d + 100));
        QVERIFY(qFuzzyCompare(b.alpha, 1 - std::exp(-t / 0.07)));
        // Steps are clamped: 1 s advances as 0.25 s, a negative step as none.
        WordBoxAnimator big = a;
        WordBoxAnimator quarter = a;
        big.step(1.0);
        quarter.step(0.25);
        QCOMPARE(big, quarter);
        WordBoxAnimator still = a;
        QVERIFY(still.step(-1));
        QCOMPARE(still, a);
        // Enough steps: false, and every value exactly on its target.
        int frames = 0;
        while (a.step(1.0 / 60)) {
            QVERIFY(++frames < 120);
        }
        QVERIFY(!a.isAnimating());
        QCOMPARE(a.sanitizedRect(), std::optional(QRectF(100, 50, 40, 14)));
        QCOMPARE(a.x.velocity, 0.0);
        QCOMPARE(a.alpha, 1.0);
        QVERIFY(!a.step(1.0 / 60));
    }

    void equalityComparesTargetsAsRectangles() {
        WordBoxAnimator a;
        WordBoxAnimator b;
        QCOMPARE(a, b);
        QVERIFY(!a.sanitizedRect());  // a zero animator draws nothing
        a.target = QRectF(0, 0, 1, 1);
        QVERIFY(a != b);
        b.target = QRectF(0, 0, 1, 1);
        QCOMPARE(a, b);
    }
};

VIVEVOD_REGISTER_TEST(WordBoxAnimatorTest);
#include "WordBoxAnimatorTest.moc"
