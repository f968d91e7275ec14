#include "PreviewViewController.h"
#include "support/TestRegistry.h"

#include <QImage>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QTest>

using namespace vivevod;

class PreviewViewControllerTest : public QObject {
    Q_OBJECT

  private slots:
    void showsTheRenderedPdfFromItsFirstPage() {
        PreviewViewController controller;
        const auto prepared = controller.preparePreviewOfFile(
            QStringLiteral(VIVEVOD_FIXTURES_DIR "/renderkit/harbour-lights.fol"));
        QVERIFY(prepared);
        QCOMPARE(controller.document()->pageCount(), 2);
        QCOMPARE(controller.pdfView()->document(), controller.document());
        QCOMPARE(controller.pdfView()->pageNavigator()->currentPage(), 0);
        QCOMPARE(controller.pdfView()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        QCOMPARE(controller.pdfView()->pageMode(), QPdfView::PageMode::MultiPage);
        QCOMPARE(controller.document()->pagePointSize(0), QSizeF(612, 792));

        // On screen: a white page with the title's ink on it.
        controller.resize(500, 700);
        controller.show();
        QVERIFY(QTest::qWaitForWindowExposed(&controller));
        QTRY_VERIFY([&] {
            const QImage image = controller.pdfView()->viewport()->grab().toImage();
            int ink = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    ink += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
                }
            }
            return ink > 20 && qGray(image.pixel(image.width() / 2, 10)) > 240;
        }());
    }

    void unreadableFileIsAnError() {
        PreviewViewController controller;
        const auto prepared =
            controller.preparePreviewOfFile(QStringLiteral("/nonexistent/script.fol"));
        QVERIFY(!prepared);
        QCOMPARE(prepared.error().description,
                 QStringLiteral("Could not read \"script.fol\": no such file"));
        QCOMPARE(controller.pdfView()->document(), nullptr);
    }
};

VIVEVOD_REGISTER_TEST(PreviewViewControllerTest);
#include "PreviewViewControllerTest.moc"
