/*
 * Places the title-page fields as styled lines on a page and draws them. Each line is first split
 * into emphasis spans and measured, then given a position by the builder. The layout runs down the
 * page for the centred fields, then up from a common bottom edge for the two corner blocks. Lines
 * are not wrapped to the width, and drawing computes the layout afresh on each call.
 */
#include "renderkit/TitlePageText.h"

#include "renderkit/ScreenplayLayout.h"
#include "text/EmphasisMarkup.h"

#include <QFontMetricsF>
#include <QPainter>

namespace vivevod {

namespace {

bool present(const std::optional<QString>& field) {
    return field.has_value() && !field->isEmpty();
}

// A font sized in pixels equal to `points`, so that a painter unit is a point.
QFont inPoints(QFont font, double points) {
    // The conversion drops any fraction, so 12.5 would become 12 pixels.
    font.setPixelSize(int(points));
    return font;
}

// The font of a piece of emphasis over a line's base font.
QFont spanFont(const QFont& base, const emphasis::Run& run) {
    // Emphasis only adds to the base font: a run without bold inside the bold title stays bold.
    const bool bold = base.bold() || run.bold;
    const bool italic = base.italic() || run.italic;
    QFont font = inPoints(bold     ? ScreenplayLayout::boldBodyFont()
                          : italic ? ScreenplayLayout::italicBodyFont()
                                   : ScreenplayLayout::bodyFont(),
                          ScreenplayLayout::bodyFontSize);
    // The choice above takes the bold font first, so for bold and italic together the slant has to
    // be added here.
    if (bold && italic) {
        font.setItalic(true);
    }
    font.setUnderline(base.underline() || run.underline);
    return font;
}

// A line of a field, its markers read as emphasis, with its width; not yet placed.
TitlePageText::Line styledLine(const QString& markup, const QFont& font) {
    TitlePageText::Line line;
    line.font = font;
    // The height comes from the base font alone, so emphasis doesn't change the line spacing.
    line.height = TitlePageText::lineHeight(font);
    for (const emphasis::Run& run : emphasis::runs(markup)) {
        const QFont runFont = spanFont(font, run);
        // The width so far is the left edge of the next span, so it is read before it grows: spans
        // 30 and 20 wide start at 0 and 30, and the line ends 50 wide.
        line.spans.push_back({run.text, runFont, line.width});
        line.text += run.text;
        line.width += QFontMetricsF(runFont).horizontalAdvance(run.text);
    }
    return line;
}

// Collects placed lines in call order. It keeps no vertical position; layout() tracks that and
// passes it in.
class Builder {
  public:
    Builder(double width) : m_width(width) {}

    void centred(const QString& text, const QFont& font, double y) {
        TitlePageText::Line line = styledLine(text, font);
        // A line wider than the page gets a negative x and overhangs both sides equally.
        line.topLeft = QPointF((m_width - line.width) / 2, y);
        lines.push_back(std::move(line));
    }
    // A line whose bottom rests on `bottom`, ending at `right` (or starting at `left`).
    void resting(const QString& text, const QFont& font, double bottom, std::optional<double> left,
                 double right) {
        TitlePageText::Line line = styledLine(text, font);
        line.topLeft = QPointF(left ? *left : right - line.width, bottom - line.height);
        lines.push_back(std::move(line));
    }

    std::vector<TitlePageText::Line> lines;

  private:
    double m_width;
};

}  // namespace

QFont TitlePageText::bodyFont() {
    return inPoints(ScreenplayLayout::bodyFont(), ScreenplayLayout::bodyFontSize);
}

QFont TitlePageText::titleFont() {
    QFont font = inPoints(ScreenplayLayout::boldBodyFont(), ScreenplayLayout::bodyFontSize);
    font.setUnderline(true);
    return font;
}

double TitlePageText::lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    // The absolute value makes the sum right whichever sign the descent is reported with.
    return metrics.ascent() + std::abs(metrics.descent()) + metrics.leading();
}

std::vector<TitlePageText::Line> TitlePageText::layout(const ScriptMetadata& metadata,
                                                       double width) {
    Builder page(width);
    const QFont body = bodyFont();
    const QFont title = titleFont();
    const double bodyLine = lineHeight(body);
    const double titleLine = lineHeight(title);
    const QChar newline = QLatin1Char('\n');

    // From here to the source, y is the top of the next line.
    double y = firstLineTop;
    if (present(metadata.title)) {
        for (const QString& line : metadata.title->split(newline)) {
            page.centred(line, title, y);
            y += titleLine;
        }
        // The gap belongs to the title, so without one the credit starts at firstLineTop itself.
        y += 2 * bodyLine;
    }
    if (present(metadata.credit)) {
        page.centred(*metadata.credit, body, y);
        // This step covers the credit's own line plus half a line of gap: at a line height of 14
        // the author starts 21 below the credit.
        y += 1.5 * bodyLine;
    }
    if (present(metadata.author)) {
        for (const QString& line : metadata.author->split(newline)) {
            page.centred(line, body, y);
            y += bodyLine;
        }
    }
    if (present(metadata.storyBy)) {
        // Added before the block, so it applies even when nothing stands above it.
        y += 1.5 * bodyLine;
        page.centred(QStringLiteral("Story by"), body, y);
        y += bodyLine;
        for (const QString& line : metadata.storyBy->split(newline)) {
            page.centred(line, body, y);
            y += bodyLine;
        }
    }
    if (present(metadata.source)) {
        y += 2 * bodyLine;
        for (const QString& line : metadata.source->split(newline)) {
            page.centred(line, body, y);
            y += bodyLine;
        }
    }

    // Bottom right: the contact, an empty line, the draft date, from the bottom up.
    std::vector<QString> blocks;
    if (present(metadata.contact)) {
        blocks.push_back(*metadata.contact);
    }
    if (present(metadata.draftDate)) {
        if (!blocks.empty()) {
            // Splitting an empty string yields one empty line, which moves y up by one line
            // between the two fields.
            blocks.push_back(QString());
        }
        blocks.push_back(*metadata.draftDate);
    }
    const double right = width - sideMargin;
    y = bottomBlockEnd;
    // Blocks and their lines are both walked backwards, as y is now the bottom of the next line.
    // With a contact of two lines and line height 14, the date rests on 720, the gap on 706 and
    // the contact on 692 and 678.
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        const QStringList lines = block->split(newline);
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            page.resting(*line, body, y, std::nullopt, right);
            y -= bodyLine;
        }
    }
    // Bottom left: the copyright.
    if (present(metadata.copyright)) {
        const QStringList lines = metadata.copyright->split(newline);
        // Starting again from the same bottom edge aligns the last lines of the left and right
        // blocks.
        y = bottomBlockEnd;
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            page.resting(*line, body, y, sideMargin, right);
            y -= bodyLine;
        }
    }
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    return std::move(page.lines);
}

void TitlePageText::draw(QPainter& painter, const ScriptMetadata& metadata, const QColor& color,
                         double width) {
    const std::vector<Line> lines = layout(metadata, width);
    if (lines.empty()) {
        return;
    }
    // Saved and restored so that the caller's pen and font survive the drawing.
    painter.save();
    painter.setPen(color);
    for (const Line& line : lines) {
        // The pieces share the base font's baseline.
        const double ascent = QFontMetricsF(line.font).ascent();
        for (const Span& span : line.spans) {
            painter.setFont(span.font);
            // drawText() takes a baseline point, while topLeft is the top of the line box, so the
            // ascent is added.
            painter.drawText(line.topLeft + QPointF(span.x, ascent), span.text);
        }
    }
    painter.restore();
}

}  // namespace vivevod
