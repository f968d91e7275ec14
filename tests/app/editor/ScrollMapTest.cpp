#include "ViewTestSupport.h"

#include "editor/chrome/EditorHost.h"
#include "editor/chrome/PageColumnContainer.h"
#include "editor/chrome/ScrollMapView.h"
#include "editor/view/EditorNavigator.h"
#include "support/TestRegistry.h"

#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

std::vector<ScriptElement> longScript(int scenes) {
    std::vector<ScriptElement> elements;
    for (int i = 0; i < scenes; ++i) {
        const std::vector<ScriptElement> s = scene(QStringLiteral("INT. ROOM %1 - DAY").arg(i + 1));
        elements.insert(elements.end(), s.begin(), s.end());
    }
    return elements;
}

struct HostFixture {
    EditorController controller;
    EditorEngine script;
    std::unique_ptr<EditorHost> host;
    explicit HostFixture(bool alwaysVisible = true) {
        EditorHost::Inputs in;
        in.controller = &controller;
        in.zoomFit = false;
        in.scrollMapEnabled = true;
        in.scrollMapAlwaysVisible = alwaysVisible;
        host = std::make_unique<EditorHost>(script, in, nullptr);
        script.loadElements(longScript(40));
        host->resize(800, 658);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QCoreApplication::processEvents();
    }
    EditorCanvas& editor() const { return *host->editor(); }
    ScrollMapView& map() const { return *host->scrollMap(); }
    int scroll() const { return editor().verticalScrollBar()->value(); }
    // The scroll value that a jump to `mapY` gives.
    int expectedScroll(double mapY) const {
        const double height = map().height();
        const double document = partsOf(editor()).viewport->viewHeight();
        const double visible =
            editor().viewport()->height() / partsOf(editor()).viewport->geometry().zoom();
        const double fraction = std::clamp(mapY / height, 0.0, 1.0);
        const double target = fraction * std::max(0.0, document - visible);
        return std::min(editor().verticalScrollBar()->maximum(),
                        int(std::lround(target * partsOf(editor()).viewport->geometry().zoom() +
                                        partsOf(editor()).viewport->geometry().topInset())));
    }
    // The handle's top and height in map pixels.
    std::pair<double, double> handle() const {
        const double height = map().height();
        const double document = partsOf(editor()).viewport->viewHeight();
        const QRectF shown = partsOf(editor()).viewport->viewToViewport().inverted().mapRect(
            QRectF(QPointF(0, 0), QSizeF(editor().viewport()->size())));
        return {shown.top() / document * height,
                std::max(ScrollMapView::smallestHandle, shown.height() / document * height)};
    }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// The map's pixels as painted so far, piece by piece.
QImage shownMap(const ScrollMapView& map) {
    QCoreApplication::processEvents();
    const QPoint origin = map.mapTo(map.window(), QPoint(0, 0));
    return map.screen()
        ->grabWindow(map.window()->winId(), origin.x(), origin.y(), map.width(), map.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Whether the map on screen is what a fresh paint of all of it shows, once the editor's
// typewriter scroll has come to rest (on a loaded machine it is still gliding between the two
// grabs, and the second then shows a later scroll than the first).
bool showsFreshPaint(ScrollMapView& map, EditorCanvas& editor) {
    // A glide that ends may schedule the next one (a deferred scroll): wait out a few.
    for (int glide = 0; glide < 3; ++glide) {
        QCoreApplication::processEvents();
        if (!QTest::qWaitFor([&] { return !partsOf(editor).navigator->isTypewriterAnimating(); },
                             5000)) {
            return false;
        }
    }
    const QImage shown = shownMap(map);
    map.update();
    return shown == shownMap(map);
}

}  // namespace

class ScrollMapTest : public QObject {
    Q_OBJECT

  private slots:
    // The map replaces the scroller: 18 points at the right edge, 58 points below the top.
    void mapTakesTheScrollersPlace() {
        HostFixture f;
        QCOMPARE(f.map().geometry(), QRect(782, 58, 18, 600));
        QCOMPARE(f.editor().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EditorHost::Inputs off;
        off.controller = &f.controller;
        off.zoomFit = false;
        off.scrollMapEnabled = false;
        f.host->applyInputs(off);
        QVERIFY(f.map().isHidden());
        QCOMPARE(f.host->container()->mapWidth(), 0.0);
        QCOMPARE(f.editor().verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    // Real clicks: beside the handle the editor jumps so that the handle centres on the click,
    // recorded once in the navigation history; on the handle nothing moves; a drag follows the
    // pointer; the wheel scrolls twice its distance.
    void clicksDragsAndWheelMoveTheEditor() {
        HostFixture f;
        ScrollMapView& map = f.map();
        const auto [top, height] = f.handle();
        QVERIFY(top + height < 300);
        QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, QPoint(9, 300));
        QCOMPARE(f.scroll(), f.expectedScroll(300 - height / 2));
        QCOMPARE(partsOf(f.editor()).navigator->navigationHistory().backStack().size(),
                 std::size_t(1));
        QCOMPARE(partsOf(f.editor()).navigator->navigationHistory().backStack().back().scrollY,
                 0.0);

        const int before = f.scroll();
        const auto [handleTop, handleHeight] = f.handle();
        const QPoint onHandle(9, int(handleTop + handleHeight / 2));
        QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, onHandle);
        QCOMPARE(f.scroll(), before);
        QCOMPARE(partsOf(f.editor()).navigator->navigationHistory().backStack().size(),
                 std::size_t(1));

        QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, onHandle);
        QMouseEvent move(QEvent::MouseMove, QPointF(9, onHandle.y() + 100),
                         map.mapToGlobal(QPointF(9, onHandle.y() + 100)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&map, &move);
        QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, QPoint(9, onHandle.y() + 100));
        QCOMPARE(f.scroll(), f.expectedScroll(handleTop + 100));
        // Far below the map: the last screen of the column (the space below it stays out).
        QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier,
                          QPoint(9, int(f.handle().first + 2)));
        QMouseEvent down(QEvent::MouseMove, QPointF(9, 2000), map.mapToGlobal(QPointF(9, 2000)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&map, &down);
        QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, QPoint(9, 2000));
        QCOMPARE(f.scroll(), f.expectedScroll(f.map().height()));

        const int bottom = f.scroll();
        QWheelEvent wheel(QPointF(9, 100), map.mapToGlobal(QPointF(9, 100)), QPoint(0, 10),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&map, &wheel);
        QCOMPARE(f.scroll(), bottom - 20);
    }

    // Real keys: the map repaints only where its picture changed. A letter inside a line moves
    // nothing the map shows and paints nothing of it; after new lines, a jump into another scene
    // (the wider marker and its band move) and a scroll, the map shows what a fresh paint does.
    void repaintsOnlyWhereThePictureChanged() {
        HostFixture f;
        EditorCanvas& editor = f.editor();
        ScrollMapView& map = f.map();
        editor.activateWindow();
        editor.setFocus();
        const QString text = partsOf(editor).document->textStorage().string();
        const qsizetype inScene3 = text.indexOf(QStringLiteral("INT. ROOM 3 - DAY"));
        const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), inScene3 + 30);
        QVERIFY(inScene3 > 0 && lineBreak > 0);
        partsOf(editor).select(lineBreak, lineBreak);
        QCoreApplication::processEvents();
        QVERIFY(showsFreshPaint(map, editor));

        PaintCounter counter;
        map.installEventFilter(&counter);
        QTest::keyClicks(&editor, QStringLiteral("ab"));
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);

        const auto caretScene = [&] {
            return partsOf(editor)
                .document->textStorage()
                .string()
                .left(partsOf(editor).document->selection().range().location)
                .count(QStringLiteral("INT. ROOM"));
        };
        QTest::keyClick(&editor, Qt::Key_Return);
        QTest::keyClicks(&editor, QStringLiteral("A new line of action"));
        QTest::keyClick(&editor, Qt::Key_Return);
        QVERIFY(showsFreshPaint(map, editor));
        QVERIFY(counter.paints > 0);

        const qsizetype inScene9 = text.indexOf(QStringLiteral("INT. ROOM 9 - DAY")) + 40;
        partsOf(editor).select(inScene9, inScene9);
        QCOMPARE(caretScene(), 9);
        QTest::keyClicks(&editor, QStringLiteral("cd"));
        QVERIFY(showsFreshPaint(map, editor));
        QTest::keyClick(&editor, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(&editor, Qt::Key_PageDown);
        QVERIFY(showsFreshPaint(map, editor));
        editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum() / 2);
        QVERIFY(showsFreshPaint(map, editor));
        map.removeEventFilter(&counter);
    }

    // The map's rounded corners clip the handle as they clip the track: with the handle at the
    // top (or the foot) of the map, the corner pixel shows what it shows with the handle
    // elsewhere, while the handle's own row beside it changes.
    void roundedCornersClipTheHandle() {
        HostFixture f;
        ScrollMapView& map = f.map();
        QScrollBar& scroller = *f.editor().verticalScrollBar();
        const int w = map.width();
        const int h = map.height();
        const auto shownAt = [&](int value) {
            scroller.setValue(value);
            return shownMap(map);
        };
        const QImage middle = shownAt(scroller.maximum() / 2);
        const QImage top = shownAt(0);
        const QImage foot = shownAt(scroller.maximum());
        QVERIFY(top.pixel(w / 2, 6) != middle.pixel(w / 2, 6));
        QCOMPARE(top.pixel(0, 0), middle.pixel(0, 0));
        QCOMPARE(top.pixel(w - 1, 0), middle.pixel(w - 1, 0));
        QVERIFY(foot.pixel(w / 2, h - 7) != middle.pixel(w / 2, h - 7));
        QCOMPARE(foot.pixel(0, h - 1), middle.pixel(0, h - 1));
        QCOMPARE(foot.pixel(w - 1, h - 1), middle.pixel(w - 1, h - 1));
    }

    // The track (the map's background and divider) follows the map's opacity and height: shown
    // at the right edge, where only the track, the caret's line and the handle reach, as the
    // map fades in, gone again once it has faded out, and down to the foot of a taller map.
    void trackFollowsOpacityAndHeight() {
        HostFixture f(false);
        ScrollMapView& map = f.map();
        const auto trackPixel = [&] {
            return shownMap(map).pixel(map.width() - 1, map.height() - 20);
        };
        const QRgb hidden = trackPixel();
        f.editor().verticalScrollBar()->setValue(200);
        QTRY_COMPARE_WITH_TIMEOUT(map.mapOpacity(), 1.0, 1000);
        const QRgb shown = trackPixel();
        QVERIFY(shown != hidden);
        QTRY_COMPARE_WITH_TIMEOUT(map.mapOpacity(), 0.0, 3000);
        QCOMPARE(trackPixel(), hidden);

        map.setAlwaysVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(map.mapOpacity(), 1.0, 1000);
        QCOMPARE(trackPixel(), shown);
        const int height = map.height();
        f.host->resize(800, 758);
        QTRY_VERIFY(map.height() > height + 50);
        QCOMPARE(trackPixel(), shown);
    }

    // Not always visible: transparent until the editor scrolls, then shown and faded out again
    // after its pause; the pointer over the map keeps it.
    void fadesInOnActivityAndOutAfterAPause() {
        HostFixture f(false);
        ScrollMapView& map = f.map();
        QCOMPARE(map.mapOpacity(), 0.0);
        f.editor().verticalScrollBar()->setValue(200);
        QTRY_COMPARE_WITH_TIMEOUT(map.mapOpacity(), 1.0, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(map.mapOpacity(), 0.0, 3000);

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), map.mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(&map, &enter);
        QTRY_COMPARE_WITH_TIMEOUT(map.mapOpacity(), 1.0, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(map.handleOpacity(), ScrollMapView::hoveredHandleOpacity, 1000);
        QTest::qWait(ScrollMapView::hideDelayMs + 300);
        QCOMPARE(map.mapOpacity(), 1.0);  // held while the pointer is over it
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&map, &leave);
        QTRY_COMPARE_WITH_TIMEOUT(map.handleOpacity(), ScrollMapView::restingHandleOpacity, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(map.mapOpacity(), 0.0, 3000);

        map.setAlwaysVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(map.mapOpacity(), 1.0, 1000);
    }
};

VIVEVOD_REGISTER_TEST(ScrollMapTest);
#include "ScrollMapTest.moc"
