#pragma once

#include <QTextBlockFormat>
#include <QtGlobal>

namespace vivevod {

// The paragraph attributes screenplay text is laid out with, in points. The head indents count
// from the leading edge of the text column; a tail indent of zero or below counts back from its
// trailing edge (-36 ends lines 36 points before it).
struct ParagraphStyle {
    qreal headIndent = 0;
    qreal firstLineHeadIndent = 0;
    qreal tailIndent = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    qreal lineSpacing = 0;
    qreal paragraphSpacing = 0;        // after the paragraph
    qreal paragraphSpacingBefore = 0;  // before the paragraph

    // The width left for the lines of this paragraph in a column `columnWidth` wide.
    qreal lineWidth(qreal columnWidth, bool firstLine) const;
    // The margins of the paragraph's block format (blockFormat()), read without making one: the
    // leading edge of its lines after the first, the first line's indent from that edge, and the
    // room kept at the trailing edge (none for a tail indent above zero).
    qreal leftMargin() const { return headIndent; }
    qreal textIndent() const { return firstLineHeadIndent - headIndent; }
    qreal rightMargin() const { return tailIndent <= 0 ? -tailIndent : 0; }
    // The same paragraph as a text-document block format.
    QTextBlockFormat blockFormat() const;

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

}  // namespace vivevod
