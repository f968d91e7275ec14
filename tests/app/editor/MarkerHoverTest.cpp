/*
 * Drives MarkerHover with simulated mouse and wheel events on a shown, active window, and checks
 * panel placement separately as plain arithmetic. The Hover fixture installs a hit test that knows
 * two fixed markers. Moving onto one sets the cursor at once and starts a delay, seen through
 * isWaiting(), after which panel() returns the open panel. Leaving the marker, leaving the view or
 * turning the wheel closes it. The event tests run in real time, measured in delayMilliseconds.
 */
#include "ViewTestSupport.h"

#include "editor/view/MarkerHover.h"
#include "support/TestRegistry.h"

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Eighty paragraphs, enough to overflow the view: the wheel test needs room to scroll down.
std::vector<ScriptElement> script() {
    std::vector<ScriptElement> elements;
    for (int i = 0; i < 40; ++i) {
        elements.push_back(
            element(ElementType::sceneHeading, QStringLiteral("INT. ROOM %1 - DAY").arg(i)));
        elements.push_back(element(ElementType::action, QStringLiteral("Someone waits.")));
    }
    return elements;
}

// Two margin markers in view points: one that only informs, one that can be clicked.
const QRectF waiting(20, 300, 12, 12);
const QRectF failed(20, 340, 12, 12);

struct Hover : CanvasFixture {
    Hover() : CanvasFixture(script()) {
        // The last field of a hit says whether the marker can be clicked, which selects the
        // pointing hand over the arrow. A nullopt leaves the text's I-beam.
        partsOf(*view).markerHover->setHitTest([](QPointF p) -> std::optional<MarkerHit> {
            if (waiting.contains(p)) {
                return MarkerHit{QStringLiteral("Waiting for a voice"), waiting, false};
            }
            if (failed.contains(p)) {
                return MarkerHit{QStringLiteral("Audio failed. Click to try again."), failed, true};
            }
            return std::nullopt;
        });
        // The focus and activeWindow checks further on need the window to be active first.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }
    MarkerHover& hover() { return *partsOf(*view).markerHover; }
    QWidget* viewport() { return view->viewport(); }
    void moveTo(QPointF viewPoint) { QTest::mouseMove(viewport(), pixel(viewPoint)); }
    Qt::CursorShape cursor() { return viewport()->cursor().shape(); }
};

}  // namespace

class MarkerHoverTest : public QObject {
    Q_OBJECT

  private slots:
    void restingOnAMarkerOpensItsPanelAfterTheDelay() {
        Hover h;
        h.moveTo(QPointF(300, 200));
        QCOMPARE(h.cursor(), Qt::IBeamCursor);
        h.moveTo(waiting.center());
        QCOMPARE(h.cursor(), Qt::ArrowCursor);
        // Half the delay shows that nothing opens early and leaves the other half as slack for a
        // slow run.
        QTest::qWait(MarkerHover::delayMilliseconds / 2);
        QVERIFY(!h.hover().panel());
        QVERIFY(h.hover().isWaiting());
        // Moving within the marker neither restarts the delay nor reopens the panel.
        h.moveTo(waiting.center() + QPointF(2, 1));
        QTRY_VERIFY(h.hover().panel());
        // A QPointer turns null when its widget is destroyed, which is how the test later sees
        // that the old panel is gone.
        QPointer<QWidget> panel = h.hover().panel();
        QVERIFY(panel->isVisible());
        QCOMPARE(h.hover().markHoverText(), std::optional<QString>("Waiting for a voice"));
        h.moveTo(waiting.center() + QPointF(-2, -1));
        QCOMPARE(h.hover().panel(), panel.data());
        QVERIFY(!h.hover().isWaiting());
        // Beside the marker, centred on it.
        const QRect marker(h.viewport()->mapToGlobal(h.pixel(waiting.topLeft())),
                           h.viewport()->mapToGlobal(h.pixel(waiting.bottomRight())));
        // Because marker is built from two corner points, right() is the second corner itself. The
        // window carries a transparent margin, so it starts one margin further left than the
        // visible bubble.
        QCOMPARE(panel->x(), marker.right() + MarkerHover::gap - MarkerHover::margin);
        QVERIFY(std::abs(panel->geometry().center().y() - marker.center().y()) <= 1);
        // It takes neither the focus nor the clicks.
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(h.view->hasFocus());
        QCOMPARE(QApplication::activeWindow(), h.view.get());
        // A clickable marker: the pointing hand, and its own delay.
        h.moveTo(failed.center());
        QCOMPARE(h.cursor(), Qt::PointingHandCursor);
        QVERIFY(h.hover().isWaiting());
        QTRY_COMPARE(h.hover().markHoverText(),
                     std::optional<QString>("Audio failed. Click to try again."));
        QTRY_VERIFY(!panel);  // replaced by the new marker's panel
        QVERIFY(h.hover().panel() && h.hover().panel()->isVisible());
        // Off the markers: closed, and the text's cursor is back.
        h.moveTo(QPointF(300, 200));
        QVERIFY(!h.hover().panel());
        QVERIFY(!h.hover().markHoverText());
        QCOMPARE(h.cursor(), Qt::IBeamCursor);
    }

    void leavingWithinTheDelayOpensNothing() {
        Hover h;
        h.moveTo(waiting.center());
        QTest::qWait(MarkerHover::delayMilliseconds / 3);
        h.moveTo(QPointF(300, 200));
        QVERIFY(!h.hover().isWaiting());
        // Twice the full delay, so a timer that survived the move would have fired by now.
        QTest::qWait(MarkerHover::delayMilliseconds * 2);
        QVERIFY(!h.hover().panel());
        // Leaving the view closes an open panel too.
        h.moveTo(waiting.center());
        QTRY_VERIFY(h.hover().panel());
        QTest::mouseMove(h.view.get(), QPoint(h.view->width() - 2, h.view->height() - 2));
        // Sent straight to the viewport and handled before sendEvent returns, so the panel must
        // already be gone on the next check.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(h.viewport(), &leave);
        QVERIFY(!h.hover().panel());
    }

    void theWheelClosesThePanelBeforeScrolling() {
        Hover h;
        h.moveTo(waiting.center());
        QTRY_VERIFY(h.hover().panel());
        const int before = h.view->verticalScrollBar()->value();
        const QPointF at = h.pixel(waiting.center());
        // An angle delta of -120 is one wheel notch towards the user, which scrolls down and
        // raises the scroll bar's value.
        QWheelEvent wheel(at, h.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(h.viewport(), &wheel);
        QVERIFY(!h.hover().panel());
        QVERIFY(h.view->verticalScrollBar()->value() > before);
    }

    void withoutMarkersNothingOpens() {
        // The plain fixture sets no hit test, so the spot where the waiting marker would lie is
        // ordinary text.
        CanvasFixture f(script());
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        QTest::mouseMove(f.view->viewport(), f.pixel(waiting.center()));
        QVERIFY(!partsOf(*f.view).markerHover->isWaiting());
        QVERIFY(f.view->viewport()->cursor().shape() != Qt::PointingHandCursor);
        QTest::qWait(MarkerHover::delayMilliseconds * 2);
        QVERIFY(!partsOf(*f.view).markerHover->panel());
    }

    void panelsStayInsideTheScreen_data() {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QRect>("expected");
        const QSize size(200, 60);
        // Beside the marker: 10 to its right less the 12 of transparent margin, centred.
        QTest::newRow("free") << QRect(100, 300, 12, 12) << true << QRect(QPoint(110, 276), size);
        // The bubble ends 4 inside the right edge (its margin may pass the edge).
        QTest::newRow("right edge")
            << QRect(1900, 300, 12, 12) << true << QRect(QPoint(1920 - 200 + 12 - 4, 276), size);
        // Centred on the marker, the window would run from 1046 to 1106. It is moved up to 1016,
        // ending 4 above the edge with its margin included, unlike at the right edge.
        QTest::newRow("bottom") << QRect(100, 1070, 12, 12) << true
                                << QRect(QPoint(110, 1080 - 60 - 4), size);
        // Centred on y = 2, the window would start at -28. It is held at -12, so only the 12 of
        // margin passes the top.
        QTest::newRow("top") << QRect(100, 0, 4, 4) << true << QRect(QPoint(102, -12), size);
        // Same anchor as the right edge row, but with no screen to limit it x stays at 1900 + 12 +
        // 10 - 12 = 1910.
        QTest::newRow("no screen")
            << QRect(1900, 300, 12, 12) << false << QRect(QPoint(1910, 276), size);
    }
    void panelsStayInsideTheScreen() {
        QFETCH(QRect, anchor);
        QFETCH(bool, screen);
        QFETCH(QRect, expected);
        const std::optional<QRect> frame =
            screen ? std::optional(QRect(0, 0, 1920, 1080)) : std::nullopt;
        QCOMPARE(MarkerHover::panelGeometry(anchor, QSize(200, 60), frame), expected);
    }
};

VIVEVOD_REGISTER_TEST(MarkerHoverTest);
#include "MarkerHoverTest.moc"
