#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace vivevod {

// The text styles and colour helpers shared by the save history and the start window: the
// design's named text styles mapped onto the application font, and colours "at" an opacity.
// Stateless; GUI thread.
namespace DocumentStyle {

enum class TextStyle { title2, title3, headline, body, callout, subheadline, caption, caption2 };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// A system font of `points` of the design's points (logical pixels).
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
// `color` with its alpha multiplied by `opacity`.
QColor at(const QColor& color, double opacity);
// The label colour of a button filled with `fill`: white or black, whichever contrasts more (the
// dark themes' accents are light).
QColor labelOn(const QColor& fill);
// The contrast ratio of two opaque colours, from 1 (alike) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// "color: rgba(...)" for a style sheet.
QString cssColor(const QColor& color);
// A label with the style and colour given; wraps when `wrap`.
QLabel* label(const QString& text, TextStyle style, const QColor& color, bool wrap = false,
              QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);

}  // namespace DocumentStyle

}  // namespace vivevod
