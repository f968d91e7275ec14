/*
 * Checks two window helpers by their effect: a bridge that keeps the window holding it on top
 * while clicks pass through, and a painted backdrop whose pixels are read back from an image.
 */
#include "support/TestRegistry.h"
#include "windowing/FloatingWindowBridge.h"
#include "windowing/GlassBackground.h"

#include <QImage>
#include <QPushButton>
#include <QTest>

using namespace vivevod;

class WindowHelpersTest : public QObject {
    Q_OBJECT

  private slots:
    void bridgeFloatsItsWindowAndLetsClicksThrough() {
        QWidget window;
        window.resize(200, 120);
        auto* button = new QPushButton(QStringLiteral("Under"), &window);
        button->setGeometry(0, 0, 200, 120);
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        // Created after the button and covering the same 200 by 120 area, the bridge lies above
        // it, so if it took clicks childAt would not find the button.
        auto* bridge = new FloatingWindowBridge(false, false, &window);
        bridge->setGeometry(0, 0, 200, 120);
        window.show();
        QTRY_VERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Qt hides a shown widget when setWindowFlags changes its flags, so gaining the hint must
        // not cost the window its visibility.
        QVERIFY(window.isVisible());
        QWidget* under = window.childAt(QPoint(100, 60));
        QCOMPARE(under, button);  // the bridge takes no clicks
        QTest::mouseClick(under, Qt::LeftButton, {}, QPoint(100, 60));
        QCOMPARE(clicks, 1);
    }

    void glassBackgroundIsARoundedTintedBackdrop() {
        GlassBackground glass(12, QColor(Qt::red));
        glass.resize(80, 40);
        QImage image(glass.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawWindowBackground is left out, because it would fill the corners before the backdrop
        // is painted and hide the rounding.
        glass.render(&image, {}, {}, QWidget::DrawChildren);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);  // the corner is cut away
        const QColor centre = image.pixelColor(40, 20);
        QVERIFY(centre.red() > 150 && centre.green() < 60);
        QVERIFY(centre.alpha() < 255);  // translucent
        glass.setCornerRadius(0);
        image.fill(Qt::transparent);
        glass.render(&image, {}, {}, QWidget::DrawChildren);
        // With a radius of 0 the same corner pixel that was transparent before is now painted.
        QVERIFY(qAlpha(image.pixel(0, 0)) > 0);
    }
};

VIVEVOD_REGISTER_TEST(WindowHelpersTest);
#include "WindowHelpersTest.moc"
