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
    // The same paragraph as a text-document block format.
    QTextBlockFormat blockFormat() const;

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

}  // namespace vivevod
