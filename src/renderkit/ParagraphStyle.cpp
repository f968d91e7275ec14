/*
 * Derives line widths and a block format from a paragraph's indents and spacing.
 */
#include "renderkit/ParagraphStyle.h"

#include <algorithm>

namespace vivevod {

qreal ParagraphStyle::lineWidth(qreal columnWidth, bool firstLine) const {
    const qreal head = firstLine ? firstLineHeadIndent : headIndent;
    // In a 432-point column, a tail of -36 ends lines at 396, and a head of 72 then leaves 324.
    const qreal tail = tailIndent <= 0 ? columnWidth + tailIndent : tailIndent;
    return std::max<qreal>(0, tail - head);
}

QTextBlockFormat ParagraphStyle::blockFormat() const {
    QTextBlockFormat format;
    format.setLeftMargin(leftMargin());
    format.setTextIndent(textIndent());
    format.setRightMargin(rightMargin());
    format.setAlignment(alignment);
    format.setTopMargin(paragraphSpacingBefore);
    format.setBottomMargin(paragraphSpacing);
    // Zero keeps the format's default line height.
    if (lineSpacing > 0) {
        format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    }
    return format;
}

}  // namespace vivevod
