/*
 * Translates between text positions and places on the page, for carets, selections, words, lines
 * and paragraphs. The functions keep no state: they find a block in the document and read the
 * lines of its QTextLayout. ScreenplayDocumentLayout brings a block's position up to date only
 * when asked, so most of them request a bounding rectangle, a hit test or the document size before
 * reading lines. compositionCaretX makes no such request and reads the block where it was last
 * placed.
 */
#include "editor/layout/TextLayoutQueries.h"

#include "editor/layout/ScreenplayDocumentLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// characterCount() includes the separator that ends the last block, which is not text: "abc"
// counts 4 and gives 3, an empty document counts 1 and gives 0.
qsizetype textLength(const QTextDocument& document) {
    return std::max(0, document.characterCount() - 1);
}

}  // namespace

QRectF TextLayoutQueries::caretRect(const QTextDocument& document, qsizetype position, bool withX) {
    position = std::clamp<qsizetype>(position, 0, textLength(document));
    const QTextBlock block = document.findBlock(int(position));
    if (!block.isValid()) {
        return QRectF(0, 0, 1, emptyLineCaretHeight);
    }
    // This must come before layout->position() is read: asking for the rectangle lays out a
    // waiting paragraph and moves its QTextLayout to its current place. Without it, y could date
    // from before an edit further up.
    const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    const int relative = int(position - block.position());
    const QTextLine line = layout ? layout->lineForTextPosition(relative) : QTextLine();
    // With no line to measure, as when the document is not laid out, the caret falls back to the
    // block's top, x 0 and the default height.
    if (!line.isValid()) {
        return QRectF(0, blockRect.y(), 1, emptyLineCaretHeight);
    }
    // The horizontal place needs the line shaped; the vertical band does not.
    const double x = withX ? layout->position().x() + line.cursorToX(relative) : 0;
    const double y = layout->position().y() + line.y();
    // The empty last line holds no glyph: it has no height of its own.
    const bool emptyLastLine = block.length() == 1 && !block.next().isValid();
    const double height =
        emptyLastLine || line.height() <= 0 ? emptyLineCaretHeight : line.height();
    return QRectF(x, y, 1, height);
}

QRectF TextLayoutQueries::caretRect(const QTextDocument& document, qsizetype position,
                                    const std::optional<QTextBlockFormat>& emptyLineStyle) {
    QRectF caret = caretRect(document, position);
    if (!emptyLineStyle) {
        return caret;
    }
    const QTextBlock block = document.findBlock(int(position));
    const auto* layout = qobject_cast<const ScreenplayDocumentLayout*>(document.documentLayout());
    // A length of 1 is the paragraph separator alone. Only an empty paragraph takes its x from the
    // given style; the top and height found above stay.
    if (layout && block.isValid() && block.length() == 1) {
        caret.moveLeft(layout->emptyLineCaretX(block, *emptyLineStyle));
    }
    return caret;
}

// Gives one rectangle for each line that holds part of the range. For a block at 100 with 30
// characters, lines starting at 0 and 20, and a range from 110 to 125, from is 10 and to is 25, so
// the first line covers 10 to 20 and the second 20 to 25.
std::vector<QRectF> TextLayoutQueries::rangeRects(const QTextDocument& document, TextRange range) {
    std::vector<QRectF> rects;
    range = range.clamped(textLength(document));
    if (range.isEmpty()) {
        return rects;
    }
    for (QTextBlock block = document.findBlock(int(range.location));
         block.isValid() && block.position() < range.end(); block = block.next()) {
        // Asking for the block's rectangle lays it out.
        document.documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        if (!layout) {
            continue;
        }
        const qsizetype from = std::max<qsizetype>(range.location - block.position(), 0);
        // The 1 taken off leaves out the separator, so an empty paragraph has from and to both 0
        // and adds no rectangle.
        const qsizetype to =
            std::min<qsizetype>(range.end() - block.position(), block.length() - 1);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qsizetype a = std::max<qsizetype>(from, line.textStart());
            const qsizetype b = std::min<qsizetype>(to, line.textStart() + line.textLength());
            if (a >= b) {
                continue;
            }
            const double x1 = line.cursorToX(int(a));
            const double x2 = line.cursorToX(int(b));
            // In right-to-left text the later position lies further left; the smaller x and the
            // absolute difference keep the width from going negative.
            rects.emplace_back(layout->position().x() + std::min(x1, x2),
                               layout->position().y() + line.y(), std::abs(x2 - x1), line.height());
        }
    }
    return rects;
}

QRectF TextLayoutQueries::characterRect(const QTextDocument& document, qsizetype index) {
    if (index < 0 || index >= textLength(document)) {
        return {};
    }
    const QRectF start = caretRect(document, index);
    const QRectF end = caretRect(document, index + 1);
    // A character that ends its line: the next caret position starts another line.
    const double right =
        end.y() == start.y() && end.x() > start.x() ? end.x() : start.x() + start.height() * 0.6;
    return QRectF(start.x(), start.y(), right - start.x(), start.height());
}

std::optional<double> TextLayoutQueries::compositionCaretX(const QTextDocument& document,
                                                           qsizetype position, int offset) {
    const QTextBlock block = document.findBlock(int(position));
    if (!block.isValid() || !block.layout()) {
        return std::nullopt;
    }
    // The offset may point into text still being composed, which QTextLayout lays out within the
    // paragraph although the document does not contain it. The line and the x are therefore both
    // looked up with the sum.
    const int relative = int(position - block.position()) + offset;
    const QTextLine line = block.layout()->lineForTextPosition(relative);
    if (!line.isValid()) {
        return std::nullopt;
    }
    return block.layout()->position().x() + line.cursorToX(relative);
}

qsizetype TextLayoutQueries::hitTest(const QTextDocument& document, QPointF point) {
    const int position = document.documentLayout()->hitTest(point, Qt::FuzzyHit);
    // A negative answer means that nothing was hit and becomes the start of the text; the clamp
    // keeps the result from passing the end.
    return std::clamp<qsizetype>(position < 0 ? 0 : position, 0, textLength(document));
}

std::optional<qsizetype> TextLayoutQueries::lineEdge(const QTextDocument& document, double y,
                                                     bool atEnd) {
    // Probes the line near its left or right edge: a text width of 400 gives x 399 for the end.
    // The lower bound of 0 covers a width that is not set, which Qt reports as negative.
    const double x = atEnd ? std::max(0.0, document.textWidth() - 1) : 0.0;
    const int hit = document.documentLayout()->hitTest(QPointF(x, y), Qt::FuzzyHit);
    const QTextBlock block = document.findBlock(std::max(0, hit));
    if (!block.isValid() || !block.layout()) {
        return std::nullopt;
    }
    const QTextLine line = block.layout()->lineForTextPosition(hit - block.position());
    if (!line.isValid()) {
        return std::nullopt;
    }
    const qsizetype start = block.position() + line.textStart();
    if (!atEnd) {
        return start;
    }
    qsizetype target = std::min<qsizetype>(start + line.textLength(), textLength(document));
    // Steps back over trailing spaces and breaks, so the end lands after the last other character.
    // A line at 40 holding "go" and two spaces goes from 44 to 42; a line of spaces alone stops at
    // its start.
    while (target > start) {
        const QChar c = document.characterAt(int(target - 1));
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char(' ') &&
            c != QChar::ParagraphSeparator) {
            break;
        }
        --target;
    }
    return target;
}

std::vector<qsizetype> TextLayoutQueries::lineStarts(const QTextDocument& document) {
    std::vector<qsizetype> starts;
    if (auto* layout = qobject_cast<ScreenplayDocumentLayout*>(document.documentLayout())) {
        // Paragraphs that have only an estimated height are laid out first, since the loop below
        // reads their lines directly and does not ask for their rectangles.
        layout->finishPendingLayout();
    }
    // The size is not used; asking for it makes a layout that works lazily, such as Qt's standard
    // one, finish first.
    document.documentLayout()->documentSize();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout) {
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            starts.push_back(block.position() + layout->lineAt(i).textStart());
        }
    }
    return starts;
}

TextRange TextLayoutQueries::wordRange(const QTextDocument& document, qsizetype at) {
    // QTextCursor takes a non-const document. The cursor only selects here, so the text is not
    // changed.
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(int(at));
    cursor.select(QTextCursor::WordUnderCursor);
    return TextRange{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

QRectF TextLayoutQueries::paragraphBand(const QTextDocument& document, TextRange range) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const QTextBlock first = document.findBlock(int(range.location));
    // The end position itself counts: a range that stops exactly where a paragraph begins takes in
    // that paragraph too. An end past the text falls back to the last block.
    QTextBlock last = document.findBlock(int(range.end()));
    if (!last.isValid()) {
        last = document.lastBlock();
    }
    if (!first.isValid() || !last.isValid()) {
        return QRectF();
    }
    // Paragraphs stand one under the other, so the first and last rectangles span the height of
    // those between without visiting them.
    return layout->blockBoundingRect(first).united(layout->blockBoundingRect(last));
}

QRectF TextLayoutQueries::glyphBoundingRect(const QTextDocument& document, TextRange range) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    QTextBlock block = document.findBlock(int(range.location));
    QRectF rect;
    while (block.isValid()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        rect = rect.isNull() ? blockRect : rect.united(blockRect);
        // An empty range stops after its first block. Otherwise the walk goes on until a block
        // reaches beyond the range's end, or the document runs out.
        if (block.position() + block.length() > range.end() || range.isEmpty()) {
            break;
        }
        block = block.next();
    }
    return rect;
}

void TextLayoutQueries::ensureLayout(const QTextDocument& document, TextRange range) {
    const QTextBlock block = document.findBlock(int(range.end()));
    if (block.isValid()) {
        // The rectangle is discarded; the request is made for its effect, as a paragraph still
        // waiting has the rest laid out with it.
        document.documentLayout()->blockBoundingRect(block);
    }
}

double TextLayoutQueries::documentHeight(const QTextDocument& document) {
    // While paragraphs wait after a release with a first screen, this height is an estimate and
    // can change once they are laid out.
    return document.documentLayout()->documentSize().height();
}

}  // namespace vivevod
