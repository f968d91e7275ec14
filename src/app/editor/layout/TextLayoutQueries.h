#pragma once

#include "editor/engine/TextRange.h"

#include <QPointF>
#include <QRectF>
#include <QTextBlockFormat>

#include <optional>
#include <vector>

class QTextDocument;

namespace vivevod {

// Geometry questions asked of the editor's laid-out document: where the caret stands, which
// character lies under a point, where lines start, which paragraphs a range spans. Positions are
// document (text storage) positions; rectangles and points are in text-container points. The
// document must use the editor's paragraph layout, which lays out on demand: asking may lay out
// the paragraphs the answer needs, and nothing else.
//
// Same thread as the document.
struct TextLayoutQueries {
    TextLayoutQueries() = delete;

    // The caret's height on an empty line, which holds no glyph to measure.
    static constexpr double emptyLineCaretHeight = 16.8;

    // The caret before `position` (clamped into the text) as a 1-point-wide rectangle. Without
    // `withX` only its line's band (x 0), which needs no shaping of the line.
    static QRectF caretRect(const QTextDocument& document, qsizetype position, bool withX = true);
    // The caret before `position` as above, except on an empty paragraph, where it stands as
    // on an empty line styled `emptyLineStyle` (when given) instead of the paragraph's own style.
    static QRectF caretRect(const QTextDocument& document, qsizetype position,
                            const std::optional<QTextBlockFormat>& emptyLineStyle);
    // The x of the caret inside an input-method composition shown at `position`, `offset`
    // characters into the composition; nothing when the line cannot be measured.
    static std::optional<double> compositionCaretX(const QTextDocument& document,
                                                   qsizetype position, int offset);
    // The character nearest to a point, clamped into [0, length of the text].
    static qsizetype hitTest(const QTextDocument& document, QPointF point);
    // The start (`atEnd` false) or end of the visual line at height `y`: the end steps back over
    // the line's trailing line feeds, carriage returns and spaces. Nothing without a line there.
    static std::optional<qsizetype> lineEdge(const QTextDocument& document, double y, bool atEnd);
    // The text position at which each visual line starts, in document order.
    static std::vector<qsizetype> lineStarts(const QTextDocument& document);
    // The word around `at` (empty between two separators).
    static TextRange wordRange(const QTextDocument& document, qsizetype at);
    // The band from the top of the paragraph holding `range`'s start to the bottom of the one
    // holding its end; an empty rectangle when neither exists.
    static QRectF paragraphBand(const QTextDocument& document, TextRange range);
    // The rectangle of the character at `index` on its line (from its caret position to the
    // next one, the line's height); a null rectangle outside the text.
    static QRectF characterRect(const QTextDocument& document, qsizetype index);
    // The bounding rectangle of the paragraphs of `range` (one paragraph for an empty range).
    static QRectF glyphBoundingRect(const QTextDocument& document, TextRange range);
    // The rectangles that enclose the glyphs of `range`, one per line piece it covers, in text
    // order (a line feed adds nothing). Empty for an empty range.
    static std::vector<QRectF> rangeRects(const QTextDocument& document, TextRange range);
    // Lays out the paragraph holding the end of `range` and what lies before it.
    static void ensureLayout(const QTextDocument& document, TextRange range);
    // Height of the laid-out text.
    static double documentHeight(const QTextDocument& document);
};

}  // namespace vivevod
