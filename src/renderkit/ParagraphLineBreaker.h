#pragma once

#include "renderkit/ParagraphStyle.h"

#include <QTextOption>
#include <QtGlobal>

#include <limits>
#include <vector>

class QTextLayout;
class QTextLine;

namespace vivevod {

// The one paragraph line breaker of screenplay text. The editor's document layout, the preview
// pages, the document view's rows, the title page, the pagination and the PDF export all break
// their paragraphs here, so that screen and paper break every line, and so every page, alike.
//
// The rules, all taken from ScreenplayLayout:
// - Lines wrap at word boundaries, and anywhere inside a word wider than the line; advances are
//   the font's design metrics, so breaks do not depend on the screen or on hinting.
// - A line holds what fits in its width plus ScreenplayLayout::lineWidthSlack. Screenplay widths
//   are counted in characters of 10-pitch type (60 to a 6-inch action line, 35 to a dialogue
//   line); a 12-point Courier advance is a hair over 7.2 points, so without the slack every full
//   line would lose its last character.
// - Lines stand one under the other, each advancing by its natural height rounded up to a whole
//   point (ScreenplayLayout::lineAdvance).
//
// Pure; callable from any thread that may lay out text.
class ParagraphLineBreaker {
  public:
    // The horizontal room of a paragraph's lines, in points from the column's leading edge.
    struct Box {
        qreal firstLineLeft = 0;
        qreal firstLineWidth = 0;
        qreal left = 0;
        qreal width = 0;
        Qt::Alignment alignment = Qt::AlignLeft;
        friend bool operator==(const Box&, const Box&) = default;
    };

    // The room a paragraph style leaves in a column `columnWidth` wide.
    static Box box(const ParagraphStyle& style, qreal columnWidth);
    // A box of one width for every line.
    static Box box(qreal width, Qt::Alignment alignment = Qt::AlignLeft);

    // The text option of screenplay text aligned `alignment`.
    static QTextOption textOption(Qt::Alignment alignment);

    // Breaks the text of `layout` into lines that fit `box` and places them one under the
    // other, the first at `top`. The layout's text, font, formats, direction and tabs are the
    // caller's; its wrap mode (unless manual), design metrics and alignment are set here.
    // Returns the height of the lines. A caller that draws no more than `maxHeight` of the
    // paragraph stops the breaking there: after the line that makes the lines taller than that,
    // the rest of the text is given no lines (the lines made are those a whole breaking makes).
    static qreal breakLines(QTextLayout& layout, const Box& box, qreal top = 0,
                            qreal maxHeight = std::numeric_limits<qreal>::infinity());

    // The vertical advance of a laid-out line.
    static qreal lineAdvance(const QTextLine& line);
    // Where a page may cut a laid-out paragraph `height` tall: the bottom of each of its lines
    // (the next line's top; the height for the last), in points below its first line's top.
    static std::vector<double> lineBottoms(const QTextLayout& layout, double height);
};

}  // namespace vivevod
