#include "editor/view/EditorPageGeometry.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

class EditorPageGeometryTest : public QObject {
    Q_OBJECT

  private slots:
    // The editor's page numbers come from the screenplay page: a 504-point column (the 432-point
    // text and 36 on either side), one 792-point page at least, the text 92 points down (the
    // sheet's 20-point offset and the 72-point top margin), a page further with the title page.
    void pageNumbersDeriveFromThePage() {
        QCOMPARE(EditorPageGeometry::viewWidth, 504.0);
        QCOMPARE(EditorPageGeometry::textColumnWidth + 2 * EditorPageGeometry::horizontalInset,
                 EditorPageGeometry::viewWidth);
        QCOMPARE(EditorPageGeometry::minimumViewHeight, 792.0);
        QCOMPARE(EditorPageGeometry::bodyVerticalInset, 92.0);
        QCOMPARE(EditorPageGeometry::titlePageVerticalInset, 884.0);
        QCOMPARE(EditorPageGeometry::titlePageAreaHeight, 812.0);
        EditorPageGeometry geometry;
        QCOMPARE(geometry.sheetHeight(100), 792.0);
        QCOMPARE(geometry.sheetHeight(1000), 1000 + 2 * 92.0);
        QVERIFY(geometry.setTitlePageShown(true));
        QVERIFY(!geometry.setTitlePageShown(true));
        QCOMPARE(geometry.containerOrigin(), QPointF(36, 884));
        QCOMPARE(geometry.sheetHeight(0), 2 * 884.0);
    }

    void zoomIsSanitised_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("expected");
        QTest::newRow("in range") << 1.5 << 1.5;
        QTest::newRow("clamped high") << 3.0 << 2.5;
        QTest::newRow("clamped low") << 0.1 << 0.5;
        QTest::newRow("zero ignored") << 0.0 << 1.0;
        QTest::newRow("negative ignored") << -2.0 << 1.0;
        QTest::newRow("not a number ignored") << qQNaN() << 1.0;
        QTest::newRow("infinite ignored") << qInf() << 1.0;
    }
    void zoomIsSanitised() {
        QFETCH(double, zoom);
        QFETCH(double, expected);
        EditorPageGeometry geometry;
        geometry.setZoom(zoom);
        QCOMPARE(geometry.zoom(), expected);
    }

    // A viewport wider than the page centres it; a narrower one scrolls it sideways. Points map
    // to pixels and back through zoom, top inset and scrolling.
    void viewAndViewportMapBothWays() {
        EditorPageGeometry geometry;
        geometry.setZoom(2.0);
        geometry.setContentInsets(38, 32);
        const EditorPageGeometry::Viewport wide{QSizeF(1200, 700), 0, 100};
        QCOMPARE(geometry.pageOffsetX(wide), 96.0);  // (1200 - 1008) / 2
        const QPointF pixel = geometry.mapFromView(wide, QPointF(10, 50));
        QCOMPARE(pixel, QPointF(96 + 20, 38 - 100 + 100));
        QCOMPARE(geometry.mapToView(wide, pixel), QPointF(10, 50));
        const EditorPageGeometry::Viewport narrow{QSizeF(600, 700), 40, 0};
        QCOMPARE(geometry.pageOffsetX(narrow), -40.0);
        QCOMPARE(geometry.contentSize(792), QSize(1008, 38 + 1584 + 32));
        QCOMPARE(geometry.scrollValueForViewY(12.3), 25);
        QCOMPARE(geometry.viewYForScrollValue(25), 12.5);
        QVERIFY(!geometry.setContentInsets(38, 32));
        QVERIFY(geometry.setContentInsets(-5, 0));
        QCOMPARE(geometry.topInset(), 0);
    }
};

VIVEVOD_REGISTER_TEST(EditorPageGeometryTest);
#include "EditorPageGeometryTest.moc"
