/*
 * Derives label fonts and text colours from the font or palette passed in. The two functions that
 * take a widget copy its palette, change the Active and Inactive entries and set the copy back;
 * the Disabled entries stay as they were, so a disabled widget keeps its own look.
 */
#include "account/AccountStyle.h"

#include <QWidget>

#include <algorithm>

namespace vivevod::account_style {

QFont captionFont(const QFont& body) {
    QFont font = body;
    // A font sized in pixels reports -1 points, so 10 stands in and the caption comes out at 8.
    const qreal size = body.pointSizeF() > 0 ? body.pointSizeF() : 10.0;
    font.setPointSizeF(std::max<qreal>(8.0, size - 2.0));
    return font;
}

QFont headlineFont(const QFont& body) {
    QFont font = body;
    font.setBold(true);
    return font;
}

QFont subheadlineFont(const QFont& body) {
    QFont font = body;
    const qreal size = body.pointSizeF() > 0 ? body.pointSizeF() : 10.0;
    font.setPointSizeF(std::max<qreal>(8.0, size - 1.0));
    return font;
}

QColor secondaryColor(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::PlaceholderText);
}

void makeSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    const QColor secondary = secondaryColor(palette);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, secondary);
        palette.setColor(QPalette::Inactive, role, secondary);
    }
    widget->setPalette(palette);
}

void makeDestructive(QWidget* widget) {
    QPalette palette = widget->palette();
    // A window lightness under 128 counts as dark and gets the paler red.
    const QColor red = palette.color(QPalette::Window).lightness() < 128 ? QColor(255, 105, 97)
                                                                         : QColor(204, 36, 29);
    palette.setColor(QPalette::Active, QPalette::ButtonText, red);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, red);
    widget->setPalette(palette);
}

}  // namespace vivevod::account_style
