/*
 * Builds an editor host over an engine that already holds a document and checks what the host
 * passes on to its editor: later loads, the zoom, fit to width, content insets, the scrolled state
 * and dropped files. State goes in through applyInputs or the constructor, and the results are
 * read back through the editor's parts. Fitting depends on real widget sizes, so those tests
 * resize, show and process events before they measure. The column container is also tested alone,
 * with plain widgets in place of the editor and the map.
 */
#include "EditorTestSupport.h"

#include "editor/chrome/EditorHost.h"
#include "editor/chrome/PageColumnContainer.h"
#include "editor/engine/EditorController.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/ViewMotion.h"
#include "platform/SettingsSignals.h"
#include "support/TestRegistry.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Fit is off so that the zoom in the inputs is the one that counts; tests of fitting turn it on
// themselves.
EditorHost::Inputs inputs() {
    EditorHost::Inputs in;
    in.zoomFit = false;
    return in;
}

// A document holding one action paragraph, loaded before any view, as a window's session does.
struct Document {
    // The host's editor works on this very engine, not on a copy, so a Document has to be declared
    // before its host and outlive it.
    EditorEngine engine;
    explicit Document(const std::vector<ScriptElement>& elements) {
        engine.style().setSource(&ScreenplayStyleSource::shared());
        engine.loadElements(elements);
    }
    explicit Document(const QString& action = QStringLiteral("x"))
        : Document({element(ElementType::action, action)}) {}
};

}  // namespace

class EditorHostTest : public QObject {
    Q_OBJECT

  private slots:
    // The host's editor shows the document it was given, loaded before the host, and follows
    // the document's later loads; re-applying the window's state loads nothing.
    void editorFollowsTheDocumentsLoads() {
        Document document(QStringLiteral("First."));
        EditorHost host(document.engine, inputs());
        QCOMPARE(partsOf(*host.editor()).document, &document.engine);
        // Reads the storage afresh on each call, so the same lambda shows the text before and
        // after a load. The stored text ends its paragraph with a newline, hence "First.\n".
        const auto text = [&] { return partsOf(*host.editor()).document->textStorage().string(); };
        QCOMPARE(text(), QStringLiteral("First.\n"));
        host.applyInputs(inputs());
        QCOMPARE(text(), QStringLiteral("First.\n"));
        document.engine.loadElements({element(ElementType::action, QStringLiteral("Third."))});
        QCOMPARE(text(), QStringLiteral("Third.\n"));
        // The view's derived state followed the load: the height covers the new text.
        const double before = partsOf(*host.editor()).viewport->viewHeight();
        std::vector<ScriptElement> many;
        for (int i = 0; i < 200; ++i) {
            many.push_back(element(ElementType::action, QStringLiteral("Line %1.").arg(i)));
        }
        document.engine.loadElements(many);
        QVERIFY(partsOf(*host.editor()).viewport->viewHeight() > before);
    }

    // Finite positive zooms are clamped to 0.5 through 2.5. Zero, negative and infinite ones are
    // not clamped but dropped, so infinity leaves 1.25 in place instead of giving 2.5.
    void zoomIsSanitised_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("expected");
        QTest::newRow("clamped high") << 3.0 << 2.5;
        QTest::newRow("clamped low") << 0.2 << 0.5;
        QTest::newRow("zero ignored") << 0.0 << 1.25;
        QTest::newRow("negative ignored") << -1.0 << 1.25;
        QTest::newRow("not finite ignored") << qInf() << 1.25;
    }
    void zoomIsSanitised() {
        QFETCH(double, zoom);
        QFETCH(double, expected);
        Document document;
        EditorHost::Inputs in = inputs();
        in.zoom = 1.25;
        EditorHost host(document.engine, in);
        // The spy is attached after the host was built with 1.25, so it counts only what the
        // second applyInputs causes.
        QSignalSpy zoomed(host.editorParts().motion, &ViewMotion::zoomChanged);
        in.zoom = zoom;
        host.applyInputs(in);
        QCOMPARE(partsOf(*host.editor()).viewport->geometry().zoom(), expected);
        // What follows the page column hears of a zoom that changed, once, and of no other.
        QCOMPARE(zoomed.size(), expected == 1.25 ? 0 : 1);
        if (!zoomed.isEmpty()) {
            QCOMPARE(zoomed.at(0).at(0).toDouble(), expected);
        }
    }

    // The parts handed out are the editor's own, and none of them is usable once it is gone.
    void partsAreTheEditorsAndDieWithIt() {
        Document document;
        auto host = std::make_unique<EditorHost>(document.engine, inputs());
        // Taken before the host is destroyed and kept past it, so the same object can be asked
        // whether it is live on both sides of the reset.
        const EditorViewParts parts = host->editorParts();
        QVERIFY(parts.isLive());
        QCOMPARE(parts.view.data(), static_cast<QAbstractScrollArea*>(host->editor()));
        QCOMPARE(parts.document, &document.engine);
        QCOMPARE(parts.viewport, partsOf(*host->editor()).viewport);
        // select takes two positions while TextRange holds a location and a length: (0, 1) selects
        // one character, and (1, 1) below is a caret, the range {1, 0}.
        partsOf(*host->editor()).select(0, 1);
        QCOMPARE(parts.selection->range(), (TextRange{0, 1}));
        // Selecting through the parts moves this view's selection.
        parts.select(1, 1);
        QCOMPARE(partsOf(*host->editor()).selection->range(), (TextRange{1, 0}));
        host.reset();
        QVERIFY(!parts.isLive());
        QVERIFY(!parts);
    }

    // A view of 1008 fits at 2.0, so the page column is 504 wide at zoom 1. 2000 / 504 is about
    // 3.97 and is capped at 2.5; 200 / 504 is about 0.4 and is raised to 0.5.
    void fitToWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("expected");
        QTest::newRow("double") << 1008 << 2.0;
        QTest::newRow("capped") << 2000 << 2.5;
        QTest::newRow("floored") << 200 << 0.5;
    }
    void fitToWidth() {
        QFETCH(int, width);
        QFETCH(double, expected);
        Document document;
        EditorHost::Inputs in = inputs();
        EditorHost host(document.engine, in);
        // The editor's scroll area gets `width`, the map's column the rest.
        host.resize(width + int(EditorHost::scrollMapColumnWidth), 700);
        // The host gets its real size before fit is switched on, so the fit is computed from the
        // width set above.
        host.show();
        QCoreApplication::processEvents();
        in.zoomFit = true;
        host.applyInputs(in);
        QCOMPARE(partsOf(*host.editor()).viewport->geometry().zoom(), expected);
    }

    // The fit a host is built with waits for the host's first size; inputs that turn fit off
    // before then win, and the host keeps their zoom through its first show and resizes.
    void fitTurnedOffBeforeTheFirstSizeKeepsTheZoom() {
        Document document;
        EditorHost::Inputs in = inputs();
        in.zoomFit = true;
        EditorHost host(document.engine, in);
        in.zoomFit = false;
        // 0.909 is no fit for either size used below (1008 would give 2.0 and 800 about 1.59), so
        // a fit that still ran would show.
        in.zoom = 0.909;
        host.applyInputs(in);
        host.resize(1008 + int(EditorHost::scrollMapColumnWidth), 700);
        host.show();
        QCoreApplication::processEvents();
        QCOMPARE(partsOf(*host.editor()).viewport->geometry().zoom(), 0.909);
        host.resize(800, 700);
        QCoreApplication::processEvents();
        QCOMPARE(partsOf(*host.editor()).viewport->geometry().zoom(), 0.909);
    }

    // A view too narrow for the page at the writer's zoom (the assistant's column opened beside
    // it) shows the whole page at the zoom that fits; with room again the writer's zoom comes
    // back.
    void aNarrowerViewShowsTheWholePage() {
        Document document;
        EditorHost::Inputs in = inputs();
        // At 1.5 the 504-wide column needs 756. It has room in 900 but not in 600, where the zoom
        // drops to 600 / 504, about 1.19.
        in.zoom = 1.5;
        EditorHost host(document.engine, in);
        const int map = int(EditorHost::scrollMapColumnWidth);
        host.resize(900 + map, 600);
        host.show();
        QCoreApplication::processEvents();
        // A reference to the live viewport, so the checks after each resize read the current
        // geometry.
        const EditorViewport& viewport = *partsOf(*host.editor()).viewport;
        QCOMPARE(viewport.geometry().zoom(), 1.5);
        // Whole: both edges of the page column inside the view.
        const auto whole = [&] {
            const double left = viewport.mapFromView(QPointF(0, 0)).x();
            const double right =
                viewport.mapFromView(QPointF(EditorPageGeometry::viewWidth, 0)).x();
            return left >= 0 && right <= host.editor()->viewport()->width() + 0.5;
        };
        QVERIFY(whole());
        host.resize(600 + map, 600);
        QCoreApplication::processEvents();
        QCOMPARE(viewport.geometry().zoom(), 600 / EditorPageGeometry::viewWidth);
        QVERIFY(whole());
        host.resize(900 + map, 600);
        QCoreApplication::processEvents();
        QCOMPARE(viewport.geometry().zoom(), 1.5);
        QVERIFY(whole());
    }

    // A page wider than the window at the least zoom has no horizontal scroller, yet still
    // scrolls sideways.
    void widePageScrollsSidewaysWithoutAScroller() {
        Document document;
        EditorHost::Inputs in = inputs();
        in.zoom = 2.5;
        EditorHost host(document.engine, in);
        // Even at the least zoom, 0.5, the 504-wide column needs 252, more than the whole host
        // has.
        host.resize(200, 500);
        host.show();
        QCoreApplication::processEvents();
        QScrollBar* sideways = host.editor()->horizontalScrollBar();
        QVERIFY(!sideways->isVisible());
        QVERIFY(sideways->maximum() > 0);
        const QPoint middle = host.editor()->viewport()->rect().center();
        // Sent to the scroll area's viewport, where wheel events arrive. The angle is purely
        // horizontal and negative, which moves the content left and so raises the bar's value; the
        // hidden bar must still have a range for that.
        QWheelEvent wheel(middle, host.editor()->viewport()->mapToGlobal(middle), QPoint(),
                          QPoint(-120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(host.editor()->viewport(), &wheel);
        QVERIFY(sideways->value() > 0);
    }

    void contentInsetsFollowTypewriterScrolling() {
        Document document;
        EditorHost host(document.engine, inputs());
        host.resize(800, 600);
        bool typewriter = false;
        // The host asks this callback for the setting instead of storing a value. Changing the
        // local variable alone therefore does nothing; the shared signal below makes the host ask
        // again.
        host.setTypewriterScrollingSource([&] { return typewriter; });
        host.applyContentInsets(0);
        QCOMPARE(partsOf(*host.editor()).viewport->geometry().topInset(), 38);
        QCOMPARE(partsOf(*host.editor()).viewport->geometry().bottomInset(), 32);
        typewriter = true;
        emit SettingsSignals::shared().typewriterScrollingChanged();
        const int half = host.editor()->viewport()->height() / 2;
        // Typewriter scrolling adds half the view's height to both plain insets, 38 above and 32
        // below, so the first and last lines can reach the middle.
        QCOMPARE(partsOf(*host.editor()).viewport->geometry().topInset(), 38 + half);
        QCOMPARE(partsOf(*host.editor()).viewport->geometry().bottomInset(), 32 + half);
    }

    // An offset of 1 still counts as unscrolled and 2 as scrolled. The signal marks the change of
    // state, not each movement, so going on to 50 and 80 adds no write and the return to 0 adds
    // the second.
    void scrolledStateFlipsOnce() {
        std::vector<ScriptElement> many;
        for (int i = 0; i < 200; ++i) {
            many.push_back(element(ElementType::action, QStringLiteral("Line %1.").arg(i)));
        }
        Document document(many);
        EditorHost host(document.engine, inputs());
        host.resize(800, 500);
        int writes = 0;
        connect(&host, &EditorHost::editorScrolledChanged, this, [&] { ++writes; });
        QScrollBar* bar = host.editor()->verticalScrollBar();
        bar->setValue(1);
        QVERIFY(!host.editorScrolled());
        bar->setValue(2);
        QVERIFY(host.editorScrolled());
        bar->setValue(50);
        bar->setValue(80);
        QCOMPARE(writes, 1);
        bar->setValue(0);
        QVERIFY(!host.editorScrolled());
        QCOMPARE(writes, 2);
    }

    void containerLaysOutTheMapColumn() {
        auto* scroll = new QWidget;
        auto* map = new QWidget;
        PageColumnContainer container(scroll, map, 18);
        container.setMapTopInset(96);
        container.setMapBottomInset(0);
        container.resize(1000, 700);
        container.show();
        QCoreApplication::processEvents();
        // The map keeps its 18 and the editor gets the rest, 1000 - 18 = 982. The top inset moves
        // the map down only, leaving it 700 - 96 - 0 = 604 high.
        QCOMPARE(scroll->geometry(), QRect(0, 0, 982, 700));
        QCOMPARE(map->geometry(), QRect(982, 96, 18, 604));
        container.resize(10, 700);
        QCoreApplication::processEvents();
        // With 10 available and 18 taken by the map the remainder would be -8; the width stops at
        // 0.
        QCOMPARE(scroll->width(), 0);
    }

    // The extension alone decides, in any letter case. No file has to exist at these paths, since
    // the callback receives just the path.
    void droppedFilesOpenByExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("opens");
        QTest::newRow("fol") << QStringLiteral("/tmp/a.fol") << true;
        QTest::newRow("capital FOUNTAIN") << QStringLiteral("/tmp/a.FOUNTAIN") << true;
        QTest::newRow("capital PDF") << QStringLiteral("/tmp/a.PDF") << true;
        QTest::newRow("text") << QStringLiteral("/tmp/a.txt") << false;
        QTest::newRow("no url") << QString() << false;
    }
    void droppedFilesOpenByExtension() {
        QFETCH(QString, path);
        QFETCH(bool, opens);
        QString opened;
        EditorHost::openDroppedFile(path, [&](const QString& p) { opened = p; });
        // The callback may arrive through the event loop, so pending events run before the result
        // is read. A refused path leaves opened empty.
        QCoreApplication::processEvents();
        QCOMPARE(!opened.isEmpty(), opens);
    }
};

VIVEVOD_REGISTER_TEST(EditorHostTest);
#include "EditorHostTest.moc"
