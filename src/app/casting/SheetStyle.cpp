/*
 * Gives labels a shared look by deriving font and text colour from a style and a tone. label()
 * creates a label and passes it to apply(), which can also restyle an existing one. Sizes are
 * offsets from the application font, so they follow it.
 */
#include "casting/SheetStyle.h"

#include <QApplication>
#include <QLabel>

namespace vivevod::sheet_style {

void apply(QLabel* target, TextStyle style, Tone tone) {
    QFont font = QApplication::font();
    // pointSizeF() is -1 for a font whose size is set in pixels, hence the fallback. With a base
    // of 10, a headline gets 11 and a caption 8.5.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (style) {
        case TextStyle::headline:
            font.setWeight(QFont::DemiBold);
            font.setPointSizeF(base + 1);
            break;
        case TextStyle::title3:
            font.setWeight(QFont::DemiBold);
            font.setPointSizeF(base + 3);
            break;
        case TextStyle::body:
            break;
        case TextStyle::bodySemibold:
            font.setWeight(QFont::DemiBold);
            break;
        case TextStyle::callout:
            font.setPointSizeF(base - 0.5);
            break;
        case TextStyle::caption:
            font.setPointSizeF(base - 1.5);
            break;
        case TextStyle::smallCaption:
            font.setPointSizeF(base - 2);
            break;
    }
    target->setFont(font);
    // The primary tone sets no palette; the others keep the colour and replace only its opacity.
    if (tone != Tone::primary) {
        QPalette palette = target->palette();
        QColor text = palette.color(QPalette::WindowText);
        text.setAlphaF(tone == Tone::secondary ? 0.65 : 0.45);
        palette.setColor(QPalette::WindowText, text);
        target->setPalette(palette);
    }
}

QLabel* label(const QString& text, TextStyle style, Tone tone, QWidget* parent, bool wrap) {
    auto* result = new QLabel(text, parent);
    result->setWordWrap(wrap);
    // Plain text keeps Qt from reading markup in a script title or a disclosure.
    result->setTextFormat(Qt::PlainText);
    apply(result, style, tone);
    return result;
}

}  // namespace vivevod::sheet_style
