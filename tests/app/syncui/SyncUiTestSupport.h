/*
 * Renders a widget in a light and a dark palette to check that it really paints something, and
 * finds buttons by what the user can see. The render helper swaps the application-wide palette,
 * builds a fresh widget for each pass and puts the first palette back at the end. The button
 * helpers only read the widget tree, so the widget must already be shown.
 */
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <memory>

namespace vivevod::test {

inline QPalette syncUiDarkPalette() {
    QPalette dark(QColor(0x3a, 0x3b, 0x40), QColor(0x26, 0x27, 0x2b));
    const QColor text(0xec, 0xec, 0xee);
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
        // Only the active and inactive groups get the light text; disabled text keeps the colour
        // the constructor derived.
        dark.setColor(QPalette::Active, role, text);
        dark.setColor(QPalette::Inactive, role, text);
    }
    dark.setColor(QPalette::Base, QColor(0x1d, 0x1e, 0x21));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9b, 0xa0));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xe0));
    dark.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    return dark;
}

// Draws `make()`'s widget in the light and the dark palette; VIVEVOD_RENDER_DIR keeps the images
// ("<name>-light.png", "<name>-dark.png"). Each image must show more than its background.
template <typename Make>
void renderSyncUiBoth(const QString& name, Make make) {
    const QPalette light = QApplication::palette();
    const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? syncUiDarkPalette() : light);
        // Made after the palette change, so that colours the widget reads while it is being built
        // are those of this pass.
        std::unique_ptr<QWidget> widget = make();
        widget->setAutoFillBackground(true);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        QVERIFY(!image.isNull());
        QSet<QRgb> colours;
        // Every fifth pixel in each direction is enough: a 100 by 40 image is sampled at 20 × 8 =
        // 160 points.
        for (int y = 0; y < image.height(); y += 5) {
            for (int x = 0; x < image.width(); x += 5) {
                colours.insert(image.pixel(x, y));
            }
        }
        // At least four different colours must turn up; a blank background gives one.
        QVERIFY2(colours.size() > 3, qPrintable(name));
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(
                name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
        }
    }
    QApplication::setPalette(light);
}

// The visible button of `root` with that text, or none.
inline QAbstractButton* buttonTitled(QWidget* root, const QString& text) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        // isVisible() is false while an ancestor is hidden, so buttons of a page that is not
        // showing are skipped.
        if (button->text() == text && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

// The visible button texts of `root`, in layout order.
inline QStringList buttonTitles(QWidget* root) {
    QStringList titles;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
            titles << button->text();
        }
    }
    return titles;
}

}  // namespace vivevod::test
