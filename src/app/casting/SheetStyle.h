#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vivevod::sheet_style {

// The text styles of the voice sheets and panes, from the widget's palette and font.
enum class TextStyle { headline, title3, body, bodySemibold, callout, caption, smallCaption };
enum class Tone { primary, secondary, tertiary };

// A label in `style` and `tone`, word-wrapped unless `wrap` is false.
QLabel* label(const QString& text, TextStyle style, Tone tone = Tone::primary,
              QWidget* parent = nullptr, bool wrap = true);
void apply(QLabel* label, TextStyle style, Tone tone);

}  // namespace vivevod::sheet_style
