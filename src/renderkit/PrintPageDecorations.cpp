/*
 * Paints the marks that surround a printed page's body text, with the painter saved before and
 * restored after whatever is drawn. Strings are placed by their top-left corner through drawAt,
 * which measures with metricsOf on a point device of its own rather than on the painter's. The
 * header takes its fonts and widths from the caller's BodyText, while the continuation marks use
 * the body font directly and clean up the speaker's name first.
 */
#include "renderkit/PrintPageDecorations.h"

#include "renderkit/ScreenplayFonts.h"
#include "renderkit/ScreenplayLayout.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vivevod {
namespace {

QFontMetricsF metricsOf(const QFont& font) {
    // Created on the first call and kept for the life of the program, so each measurement reuses
    // the same device.
    static const auto device = ScreenplayFonts::pointDevice();
    return QFontMetricsF(font, device.get());
}

// Draws `text` with the top-left corner of its line at `topLeft`.
void drawAt(QPainter& painter, const QFont& font, QPointF topLeft, const QString& text) {
    painter.setFont(font);
    // drawText takes the baseline, so the ascent is added: with an ascent of 9, a top of 36 puts
    // the baseline at 45.
    painter.drawText(topLeft + QPointF(0, metricsOf(font).ascent()), text);
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) {
        ++start;
    }
    while (end > start && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

// The text without a trailing "( CONT'D )" mark and the white space before it, or nothing when it
// does not end with one.
std::optional<QString> withoutContinuationMark(const QString& text) {
    // Reads backwards, with i as the end of what is still unread; each part must be found in turn
    // or there is no match. "ANNA (cont'd)" loses the closing bracket, d, the apostrophe, t, n, o,
    // c, the opening bracket and the space, which leaves "ANNA".
    qsizetype i = text.size();
    const auto skipSpace = [&] {
        while (i > 0 && text[i - 1].isSpace()) {
            --i;
        }
    };
    const auto take = [&](QChar upper) {
        if (i > 0 && text[i - 1].toUpper() == upper) {
            --i;
            return true;
        }
        return false;
    };
    skipSpace();
    if (!take(u')')) {
        return std::nullopt;
    }
    skipSpace();
    if (!take(u'D')) {
        return std::nullopt;
    }
    // The apostrophe, straight or curly, may be absent, so its absence does not end the match.
    if (i > 0 && (text[i - 1] == u'\'' || text[i - 1] == QChar(0x2019))) {
        --i;
    }
    if (!take(u'T') || !take(u'N') || !take(u'O') || !take(u'C')) {
        return std::nullopt;
    }
    skipSpace();
    if (!take(u'(')) {
        return std::nullopt;
    }
    skipSpace();
    return text.left(i);
}

}  // namespace

double PrintPageDecorations::bodyLineHeight() {
    const QFontMetricsF metrics = metricsOf(ScreenplayLayout::bodyFont());
    return ScreenplayLayout::lineAdvance(metrics.ascent(), metrics.descent(), metrics.leading());
}

QString PrintPageDecorations::continuedName(const QString& name) {
    QString result = trimmedSpacesAndTabs(name);
    // The loop tests whether a mark was found, not whether text remains, and ends because each
    // match shortens the name: "BOB (CONT'D) (CONT'D)" goes to "BOB (CONT'D)", then "BOB", and
    // gets a single mark back.
    while (const auto shorter = withoutContinuationMark(result)) {
        result = *shorter;
    }
    return result + QStringLiteral(" (CONT'D)");
}

void PrintPageDecorations::drawContinuationMarks(QPainter& painter,
                                                 const std::vector<PageBreak>& breaks,
                                                 std::size_t pageIndex, double moreTop) {
    // breaks[n] ends page n and starts page n + 1, so two breaks make three pages: page 0 has no
    // starting break and page 2 no ending one.
    const PageBreak* ending = pageIndex < breaks.size() ? &breaks[pageIndex] : nullptr;
    const PageBreak* starting =
        pageIndex > 0 && pageIndex - 1 < breaks.size() ? &breaks[pageIndex - 1] : nullptr;
    const bool more = ending && ending->continuingCharacter;
    const bool continued = starting && starting->continuingCharacter;
    if (!more && !continued) {
        return;
    }
    painter.save();
    painter.setPen(Qt::black);
    const QFont font = ScreenplayLayout::bodyFont();
    if (more) {
        drawAt(painter, font, QPointF(moreX, moreTop), QStringLiteral("(MORE)"));
    }
    if (continued) {
        // On the body's line grid: the line just above the page's first line.
        const double y = ScreenplayLayout::topMarginPoints - bodyLineHeight();
        drawAt(painter, font, QPointF(continuedX, y),
               continuedName(*starting->continuingCharacter));
    }
    painter.restore();
}

void PrintPageDecorations::drawHeader(QPainter& painter, const QString& header, bool showsPageLabel,
                                      const QString& pageLabel, double pageWidth,
                                      const BodyText& body) {
    painter.save();
    painter.setPen(Qt::black);
    if (!header.isEmpty()) {
        drawAt(painter, body.fontFor(header),
               QPointF((pageWidth - body.widthOf(header)) / 2, headerY), header);
    }
    if (showsPageLabel) {
        drawAt(painter, body.fontFor(pageLabel),
               QPointF(pageWidth - pageLabelRightMargin - body.widthOf(pageLabel), headerY),
               pageLabel);
    }
    painter.restore();
}

void PrintPageDecorations::drawWatermark(QPainter& painter, const PDFExportOptions& options,
                                         double pageWidth, double pageHeight) {
    const QString text = trimmedSpacesAndTabs(options.watermark);
    if (text.isEmpty()) {
        return;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(options.watermarkSize > 0 ? options.watermarkSize : 48);
    font.setWeight(QFont::Black);
    const QFontMetricsF metrics = metricsOf(font);
    const double width = metrics.horizontalAdvance(text);
    const double height = metrics.height();
    painter.save();
    QColor colour(Qt::black);
    colour.setAlphaF(0.12f);
    painter.setPen(colour);
    // The origin moves to the page's centre before any turn, so the text rotates about that point;
    // negative angles turn it counterclockwise, making the diagonal rise from left to right.
    painter.translate(pageWidth / 2, pageHeight / 2);
    switch (options.watermarkOrientation) {
        case WatermarkOrientation::horizontal:
            break;
        case WatermarkOrientation::diagonal:
            painter.rotate(-45);
            break;
        case WatermarkOrientation::vertical:
            painter.rotate(-90);
            break;
    }
    drawAt(painter, font, QPointF(-width / 2, -height / 2), text);
    painter.restore();
}

}  // namespace vivevod
