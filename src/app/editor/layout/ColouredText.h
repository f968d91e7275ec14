#pragma once

#include "editor/layout/TextPaint.h"

#include <QList>
#include <QRectF>
#include <QTextLayout>

#include <span>

class QColor;
class QPainter;
class QTextBlock;

namespace vivevod {

// Draws a laid-out paragraph with stretches of its text in colours of their own (the paint-time
// colours of TextPaint), every character once. Qt's own way, one selection per colour, redraws
// the lines once per colour under a clip rounded out to whole pixels and leaves out a colour
// whose clip touches one already drawn, so neighbouring colours would show as the text's own.
// Here the layout draws the paragraph with its text held back, and the characters follow glyph
// run by glyph run: those of a colour run in its colour, the others in their own colour. A
// character under a selection with a background (the writer's selection, the line of the caret) is
// drawn as the selection shows it, in its own colour, as Qt shows any selection's text.
//
// GUI thread (it draws laid-out text).
class ColouredText {
  public:
    // Draws `layout`, laid out from `block`'s text, at its position within `clip` (layout
    // coordinates) with `selections`, and `colours` (positions inside the block, in text order,
    // never overlapping, inside the block's text) over it. The text outside the runs takes its
    // format's colour, else `textColour`. Without colours this is QTextLayout::draw.
    static void draw(QPainter* painter, const QTextBlock& block, const QTextLayout& layout,
                     const QList<QTextLayout::FormatRange>& selections,
                     std::span<const TextPaint::ColourRun> colours, const QRectF& clip,
                     const QColor& textColour);
};

}  // namespace vivevod
