/*
 * Drives the preview window the way a user meets it: a project file is handed to the controller,
 * which renders it to a PDF document and puts that in its view. The tests then inspect the
 * document and view, the pixels on screen, the closing keys, and the result of a path that cannot
 * be read. Preparation comes before showing, and each run builds its own controller, so no state
 * passes between them.
 */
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
        QCOMPARE(controller.document()->pageCount(), 3);  // the title page and two body pages
        QCOMPARE(controller.pdfView()->document(), controller.document());
        QCOMPARE(controller.pdfView()->pageNavigator()->currentPage(), 0);
        QCOMPARE(controller.pdfView()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        QCOMPARE(controller.pdfView()->pageMode(), QPdfView::PageMode::MultiPage);
        // Sizes are in points, 72 to the inch, so 612 by 792 is 8.5 by 11 inches.
        QCOMPARE(controller.document()->pagePointSize(0), QSizeF(612, 792));

        // On screen: a white page with the title's ink on it, on a grey ground that shows where
        // the page ends.
        controller.resize(500, 700);
        controller.show();
        QVERIFY(QTest::qWaitForWindowExposed(&controller));
        // The view may paint its pages after the window is exposed, so the lambda grabs a new
        // image on each retry until all three conditions hold together.
        QTRY_VERIFY([&] {
            const QImage image = controller.pdfView()->viewport()->grab().toImage();
            int ink = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    ink += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
                }
            }
            // Both samples lie in the middle column: row 30 must fall inside the page, row 4 in
            // the margin above it.
            const bool whitePage = qGray(image.pixel(image.width() / 2, 30)) > 240;
            const bool greyGround = qGray(image.pixel(image.width() / 2, 4)) < 230;
            return ink > 20 && whitePage && greyGround;
        }());
    }

    void closesWithTheUsualKeys_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
        QTest::newRow("Ctrl+Q") << QKeySequence(Qt::CTRL | Qt::Key_Q);
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    }

    void closesWithTheUsualKeys() {
        QFETCH(QKeySequence, keys);
        PreviewViewController controller;
        QVERIFY(controller.preparePreviewOfFile(
            QStringLiteral(VIVEVOD_FIXTURES_DIR "/renderkit/harbour-lights.fol")));
        controller.show();
        QVERIFY(QTest::qWaitForWindowExposed(&controller));
        // Window shortcuts fire only in the active window.
        controller.activateWindow();
        QTest::keySequence(&controller, keys);
        QTRY_VERIFY(!controller.isVisible());
    }

    void unreadableFileIsAnError() {
        PreviewViewController controller;
        const auto prepared =
            controller.preparePreviewOfFile(QStringLiteral("/nonexistent/script.fol"));
        // A failed check returns from the test, so error() below is read only when preparation
        // failed.
        QVERIFY(!prepared);
        QCOMPARE(prepared.error().description,
                 QStringLiteral("Could not read \"script.fol\": no such file"));
        QCOMPARE(controller.pdfView()->document(), nullptr);
    }
};

VIVEVOD_REGISTER_TEST(PreviewViewControllerTest);
#include "PreviewViewControllerTest.moc"
