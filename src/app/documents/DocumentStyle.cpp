/*
 * Maps the named text styles to sizes and weights of the application's font, and derives colours
 * for text and fills. label() brings the two together: font() supplies its font and cssColor() its
 * style sheet.
 */
#include "documents/DocumentStyle.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace vivevod::DocumentStyle {

// Sizes are given in the design's points, which are logical pixels: 0.75 of a font point.
QFont systemFont(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    // Body text of 13 becomes 9.75 font points; the family stays the application's.
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    return font;
}

QFont font(TextStyle style, QFont::Weight weight) {
    switch (style) {
        case TextStyle::title2:
            return systemFont(22, weight);
        case TextStyle::title3:
            return systemFont(20, weight);
        case TextStyle::headline:
            // Normal is also the default argument, so a headline asked for in Normal comes out
            // demi-bold.
            return systemFont(13, weight == QFont::Normal ? QFont::DemiBold : weight);
        case TextStyle::body:
            return systemFont(13, weight);
        case TextStyle::callout:
            return systemFont(12, weight);
        case TextStyle::subheadline:
            return systemFont(11, weight);
        case TextStyle::caption:
            return systemFont(10, weight);
        case TextStyle::caption2:
            return systemFont(9.5, weight);
    }
    return systemFont(13, weight);
}

namespace {

// Undoes the sRGB curve per channel, then weights the channels; the weights add up to 1, so black
// gives 0 and white 1. Alpha is ignored.
double relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Dividing the lighter by the darker makes the argument order irrelevant, and 0.05 keeps black
    // from dividing by zero: 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor labelOn(const QColor& fill) {
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    return contrastRatio(white, fill) >= contrastRatio(black, fill) ? white : black;
}

QColor at(const QColor& color, double opacity) {
    QColor result = color;
    // Multiplying keeps existing transparency: alpha 0.5 at 0.6 gives 0.3.
    result.setAlphaF(color.alphaF() * opacity);
    return result;
}

QString cssColor(const QColor& color) {
    return QStringLiteral("color: rgba(%1, %2, %3, %4);")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QLabel* label(const QString& text, TextStyle style, const QColor& color, bool wrap,
              QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so markup characters in a title are shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(style, weight));
    label->setStyleSheet(cssColor(color));
    label->setWordWrap(wrap);
    return label;
}

}  // namespace vivevod::DocumentStyle
