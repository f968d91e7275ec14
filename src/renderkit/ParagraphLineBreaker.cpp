/*
 * Turns a paragraph style into the left edges and widths of its lines, then drives a QTextLayout
 * through them, one line at a time. The first line takes its own edge and width, the others share
 * a second pair. Widths are compared in whole 1/64-point units, so differences below one unit
 * cannot change a break.
 */
#include "renderkit/ParagraphLineBreaker.h"

#include "renderkit/ScreenplayLayout.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

// Widths are compared in the layout's own fixed-point units (1/64 point).
qint64 fixed(qreal value) {
    // Cuts towards zero: 7.21 points is 461.44 units and becomes 461.
    return qint64(int(value * qreal(64)));
}

qreal real(qint64 value) {
    return qreal(value) / qreal(64);
}

}  // namespace

ParagraphLineBreaker::Box ParagraphLineBreaker::box(const ParagraphStyle& style,
                                                    qreal columnWidth) {
    // The edges are rounded to the layout's units one by one, as a text document's layout
    // rounds a block format's margins, so that every path gets the same widths to the unit.
    const qint64 left = fixed(style.leftMargin());
    // Adding before rounding could differ by a unit: 10.01 and 10.01 give 640 + 640 = 1280, but
    // their sum 20.02 gives 1281.
    const qint64 firstLeft = left + fixed(style.textIndent());
    const qint64 right = fixed(columnWidth) - fixed(style.rightMargin());
    return Box{real(firstLeft), real(right - firstLeft), real(left), real(right - left),
               style.alignment};
}

ParagraphLineBreaker::Box ParagraphLineBreaker::box(qreal width, Qt::Alignment alignment) {
    return Box{0, width, 0, width, alignment};
}

QTextOption ParagraphLineBreaker::textOption(Qt::Alignment alignment) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    return option;
}

std::vector<double> ParagraphLineBreaker::lineBottoms(const QTextLayout& layout, double height) {
    std::vector<double> bottoms;
    const int count = layout.lineCount();
    if (count == 0) {
        return bottoms;
    }
    bottoms.reserve(std::size_t(count));
    const double top = layout.lineAt(0).y();
    for (int i = 1; i < count; ++i) {
        bottoms.push_back(layout.lineAt(i).y() - top);
    }
    bottoms.push_back(height);
    return bottoms;
}

qreal ParagraphLineBreaker::lineAdvance(const QTextLine& line) {
    return ScreenplayLayout::lineAdvance(line.ascent(), line.descent(), line.leading());
}

qreal ParagraphLineBreaker::breakLines(QTextLayout& layout, const Box& box, qreal top,
                                       qreal maxHeight) {
    QTextOption option = layout.textOption();
    // Set anew on every call, because a layout broken before may still carry the WordWrap left by
    // the loop below.
    if (option.wrapMode() != QTextOption::ManualWrap) {
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    option.setUseDesignMetrics(true);
    option.setAlignment(box.alignment);
    layout.setTextOption(option);
    // Read once, before the loop changes the option, so that a later overlong word can switch
    // modes again.
    const bool wordOrAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;

    qreal y = top;
    bool firstLine = true;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        const qreal left = firstLine ? box.firstLineLeft : box.left;
        // Indents wider than the column give a negative width, which counts as zero before the
        // slack is added.
        const qreal width = std::max<qreal>(0, firstLine ? box.firstLineWidth : box.width) +
                            ScreenplayLayout::lineWidthSlack;
        firstLine = false;
        line.setLineWidth(width);
        if (fixed(line.naturalTextWidth()) > fixed(width)) {
            line.setLineWidth(width);
            if (fixed(line.naturalTextWidth()) > fixed(width)) {
                // A word wider than the line: break it anywhere, then go on at word boundaries.
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    layout.setTextOption(option);
                }
                line.setLineWidth(std::max<qreal>(line.naturalTextWidth(), width));
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WordWrap);
                    layout.setTextOption(option);
                }
            }
        }
        line.setPosition(QPointF(left, y));
        y += lineAdvance(line);
        // Checked after the line is counted: with 12-point lines and a maxHeight of 20, two lines
        // are made and 24 is returned.
        if (y - top > maxHeight) {
            break;
        }
    }
    layout.endLayout();
    return y - top;
}

}  // namespace vivevod
