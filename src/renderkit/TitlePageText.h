#pragma once

#include "model/ScriptMetadata.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <vector>

class QPainter;

namespace vivevod {

// The title page of a screenplay as the editor shows it above the script and the PDF export
// prints it: the title (12-point bold screenplay font, underlined) and below it the credit, the
// author, "Story by" and the source, centred from 264 points down; the contact and draft date in
// a block at the bottom right ending 720 points down and 72 points in from the right edge; the
// copyright at the bottom left, 72 points in. Coordinates are points from the page's top-left
// corner, y growing downwards; lines are centred within the given width. Fonts are sized in
// pixels equal to their point sizes, so that one painter unit is one point on any device. The
// fields' emphasis markers are drawn as the emphasis they stand for.
//
// Pure; callable from any thread that may build fonts.
struct TitlePageText {
    TitlePageText() = delete;

    static constexpr double firstLineTop = 264;
    static constexpr double bottomBlockEnd = 720;
    static constexpr double sideMargin = 72;

    // A piece of a line in one emphasis: its text, its font and its left edge from the line's.
    struct Span {
        QString text;
        QFont font;
        double x = 0;
    };
    // One line to draw: its text without the emphasis markers of the field, its base font, the
    // top-left corner of its line box and its pieces of emphasis ("**bold**", "*italic*",
    // "_underlined_" over the base font).
    struct Line {
        QString text;
        QFont font;
        QPointF topLeft;
        double width = 0;
        double height = 0;
        std::vector<Span> spans;
    };

    static QFont bodyFont();
    static QFont titleFont();
    // Ascent, descent and leading of a font.
    static double lineHeight(const QFont& font);

    // The lines of the page, in drawing order; none for metadata without the drawn fields.
    static std::vector<Line> layout(const ScriptMetadata& metadata, double width);
    // Draws the page's lines in `color`.
    static void draw(QPainter& painter, const ScriptMetadata& metadata, const QColor& color,
                     double width);
};

}  // namespace vivevod
