#pragma once

#include "editor/layout/TextPaint.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include <functional>
#include <optional>
#include <span>

class QColor;
class QPaintDevice;
class QPainter;
class QTextBlock;
class QTextLine;

namespace vivevod {

// The editor draws underlines and strikethroughs itself, and only where their geometry is sound:
// before a decoration is drawn, the line it belongs to and the width it spans are checked, and a
// decoration with degenerate geometry (numbers that are not finite, a line far off any page, no
// width or an absurd one) is not drawn. The text itself is always drawn.
//
// A paragraph with decorations of its own (an underline or strikethrough in its formats) is
// drawn through a copy of its laid-out lines whose formats carry no decoration; one decorated
// only by paint-time selections (such as the style check's dotted underlines) is drawn as it is
// laid out, with the selections' decorations taken off. The decorations follow, one run of like
// characters per line at a time. Paragraphs without decorations are drawn as they are.
//
// The positions of a decoration are text positions inside its paragraph (the editor's text has
// one glyph per position as far as decorations are concerned).
//
// GUI thread (it draws laid-out text).
class DecorationGuard {
  public:
    enum class Kind { underline, strikethrough };

    // One decoration that drawing asked for, as the audit hook sees it.
    struct Request {
        // "underline" or "strikethrough", then ":pattern" for dotted and dashed lines, else
        // ":solid".
        QString label;
        int location = 0;
        int length = 0;
        double width = 0;
        bool unmeasurable = false;
        // Why it was not drawn; nothing when it was.
        std::optional<QString> refusal;
    };
    // Told about every decoration request, drawn or refused (diagnostics; unset by default).
    using Audit = std::function<void(const Request&)>;

    // What a decision is made from.
    struct Geometry {
        int length = 0;
        double baselineOffset = 0;
        QPointF containerOrigin;
        QRectF fragment;
        // The width spanned; nothing when it cannot be measured.
        std::optional<double> width;
    };

    static QString label(Kind kind, QTextCharFormat::UnderlineStyle style);
    // The refusal reason, in the order the checks are made: "emptyGlyphRange",
    // "nonFiniteBaseline", "nonFiniteContainerOrigin", "nonFiniteFragment",
    // "fragmentOffThePage" (1e9 points or more from the origin), "unreadableGeometry",
    // "nonFiniteWidth", "zeroWidthFragment" (0.01 point or less), "absurdWidth" (1e9 or more);
    // nothing when the decoration is drawn.
    static std::optional<QString> refusal(const Geometry& geometry);
    // The width of positions [start, start + length) of `line`, whose layout holds `textLength`
    // positions: up to the next position's place, or to the end of the line's text when the run
    // ends with the line. Nothing when it cannot be measured.
    static std::optional<double> measure(const QTextLine& line, int start, int length,
                                         int textLength);

    // Whether `block` or a selection over it (`selections`, positions inside the block) asks for
    // an underline or a strikethrough.
    static bool decorates(const QTextBlock& block,
                          const QList<QTextLayout::FormatRange>& selections);
    // Draws the laid-out `block` with `selections` and the paint-time `colours` (positions
    // inside the block, as ColouredText takes them) within `clip` (layout coordinates), the text
    // in `textColour` where its format has none, the decorations guarded. A decoration without a
    // colour of its own takes the colour its characters are drawn in.
    static void draw(QPainter* painter, const QTextBlock& block,
                     const QList<QTextLayout::FormatRange>& selections,
                     std::span<const TextPaint::ColourRun> colours, const QRectF& clip,
                     const QColor& textColour, QPaintDevice* device, const Audit& audit);
};

}  // namespace vivevod
