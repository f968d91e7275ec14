/*
 * Paints a laid-out paragraph in two passes: first its text with underlines and strikethroughs
 * taken off, then those decorations as lines of their own. The drawing pass first works out a
 * format per character, laying colour runs and then selections over the block's own formats. The
 * text goes to ColouredText, through the block's layout or an undecorated copy with the same line
 * breaks. Neighbouring characters of a line with equal marks are then joined into runs; a run is
 * measured, checked, reported to the audit hook if there is one, and painted if nothing was
 * refused.
 */
#include "editor/layout/DecorationGuard.h"

#include "editor/layout/ColouredText.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vivevod {

namespace {

constexpr double kFarOff = 1'000'000'000;
constexpr double kNoWidth = 0.01;

// The underline a format asks for: its underline style when it has one, else a plain underline
// when its font is underlined.
QTextCharFormat::UnderlineStyle underlineOf(const QTextCharFormat& format) {
    // A style that is set wins even when it is NoUnderline, so a format can switch off the
    // underline its font flag asks for.
    if (format.hasProperty(QTextFormat::TextUnderlineStyle)) {
        return format.underlineStyle();
    }
    return format.boolProperty(QTextFormat::FontUnderline) ? QTextCharFormat::SingleUnderline
                                                           : QTextCharFormat::NoUnderline;
}

// An overline does not count here, and plain leaves it in the format.
bool decorated(const QTextCharFormat& format) {
    return underlineOf(format) != QTextCharFormat::NoUnderline || format.fontStrikeOut();
}

// The format without its decorations, for drawing the text alone.
QTextCharFormat plain(QTextCharFormat format) {
    // An underline can sit in two properties, and underlineOf falls back from one to the other, so
    // both have to go. Fonts and colours stay, which keeps the text's shape and look.
    format.clearProperty(QTextFormat::TextUnderlineStyle);
    format.clearProperty(QTextFormat::FontUnderline);
    format.clearProperty(QTextFormat::FontStrikeOut);
    return format;
}

bool finite(QPointF p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// What one character asks for, for one kind of decoration.
struct Mark {
    QTextCharFormat::UnderlineStyle style = QTextCharFormat::NoUnderline;  // underlines only
    bool on = false;
    QColor colour;
    bool operator==(const Mark& other) const {
        return on == other.on && style == other.style && colour == other.colour;
    }
};

// Style and colour are filled in only for a mark that is on, so marks that are off compare equal
// and an undecorated stretch is passed over as one run.
Mark markOf(DecorationGuard::Kind kind, const QTextCharFormat& format, const QColor& text) {
    Mark mark;
    if (kind == DecorationGuard::Kind::underline) {
        mark.style = underlineOf(format);
        mark.on = mark.style != QTextCharFormat::NoUnderline;
    } else {
        mark.on = format.fontStrikeOut();
    }
    if (mark.on) {
        // The underline colour comes first, for strikethroughs too, then the character's
        // foreground, then the paragraph's text colour. The foreground already holds any colour
        // run or selection, since draw writes them into the format before asking.
        const QColor underline = format.underlineColor();
        mark.colour = underline.isValid() ? underline
                      : format.hasProperty(QTextFormat::ForegroundBrush)
                          ? format.foreground().color()
                          : text;
    }
    return mark;
}

// Waves fall to the solid default: drawMark paints them before it asks for a pen style, and label
// therefore names them ":solid".
Qt::PenStyle penStyle(QTextCharFormat::UnderlineStyle style) {
    switch (style) {
        case QTextCharFormat::DotLine:
            return Qt::DotLine;
        case QTextCharFormat::DashUnderline:
            return Qt::DashLine;
        case QTextCharFormat::DashDotLine:
            return Qt::DashDotLine;
        case QTextCharFormat::DashDotDotLine:
            return Qt::DashDotDotLine;
        default:
            return Qt::SolidLine;
    }
}

// `from` is the left end of the run on the baseline. As y grows downwards, a strikethrough
// subtracts its offset and an underline adds it. The painter's pen and brush are left changed, so
// the caller saves and restores them.
void drawMark(QPainter* painter, DecorationGuard::Kind kind, const Mark& mark,
              const QFontMetricsF& metrics, QPointF from, double width) {
    QPen pen(mark.colour);
    pen.setWidthF(std::max(0.5, metrics.lineWidth()));
    // Flat caps end the line exactly at `width`; the pen's default square caps would reach into
    // the neighbouring characters.
    pen.setCapStyle(Qt::FlatCap);
    if (kind == DecorationGuard::Kind::strikethrough) {
        const double y = from.y() - metrics.strikeOutPos();
        painter->setPen(pen);
        painter->drawLine(QPointF(from.x(), y), QPointF(from.x() + width, y));
        return;
    }
    const double y = from.y() + metrics.underlinePos();
    if (mark.style == QTextCharFormat::WaveUnderline ||
        mark.style == QTextCharFormat::SpellCheckUnderline) {
        // A wave two points high, in half waves of two points.
        QPainterPath wave(QPointF(from.x(), y));
        bool up = true;
        // The last half wave is cut to the run's end: from x 10 with width 5 the pieces are 10 to
        // 12, 12 to 14 and 14 to 15, bending to alternate sides.
        for (double x = from.x(); x < from.x() + width; x += 2) {
            const double end = std::min(from.x() + width, x + 2);
            wave.quadTo(QPointF((x + end) / 2, up ? y - 1.5 : y + 1.5), QPointF(end, y));
            up = !up;
        }
        painter->setPen(pen);
        // drawPath also fills with the current brush, which would close the wave's bows into
        // blobs.
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(wave);
        return;
    }
    pen.setStyle(penStyle(mark.style));
    painter->setPen(pen);
    painter->drawLine(QPointF(from.x(), y), QPointF(from.x() + width, y));
}

// Draws `block`'s text on the lines of its layout `source` through a copy laid out with
// `plainFormats`.
void drawUndecorated(QPainter* painter, const QTextBlock& block, const QTextLayout& source,
                     const QString& text, const QFont& font,
                     const QList<QTextLayout::FormatRange>& plainFormats,
                     const QList<QTextLayout::FormatRange>& plainSelections,
                     std::span<const TextPaint::ColourRun> colours, const QRectF& clip,
                     const QColor& textColour, QPaintDevice* device) {
    QTextLayout copy(text, font, device);
    copy.setTextOption(source.textOption());
    copy.setFormats(plainFormats);
    copy.beginLayout();
    for (int i = 0; i < source.lineCount(); ++i) {
        // Line breaks are taken over, not worked out again: a source line of 12 characters gives a
        // copied line of 12 at the same place. Decorations are measured on the source, so a
        // different break would part them from their text.
        const QTextLine from = source.lineAt(i);
        QTextLine line = copy.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLeadingIncluded(true);
        line.setNumColumns(from.textLength(), from.width());
        line.setPosition(from.position());
    }
    copy.endLayout();
    // ColouredText draws at the layout's own position, so without this the copy would land at the
    // origin.
    copy.setPosition(source.position());
    ColouredText::draw(painter, block, copy, plainSelections, colours, clip, textColour);
}

}  // namespace

QString DecorationGuard::label(Kind kind, QTextCharFormat::UnderlineStyle style) {
    const bool pattern = kind == Kind::underline && penStyle(style) != Qt::SolidLine;
    return QString::fromLatin1(kind == Kind::underline ? "underline" : "strikethrough") +
           QLatin1String(pattern ? ":pattern" : ":solid");
}

// The first check that fails names the reason, so an empty run without a width is reported as
// "emptyGlyphRange", not as "unreadableGeometry".
std::optional<QString> DecorationGuard::refusal(const Geometry& g) {
    if (g.length <= 0) {
        return QStringLiteral("emptyGlyphRange");
    }
    if (!std::isfinite(g.baselineOffset)) {
        return QStringLiteral("nonFiniteBaseline");
    }
    if (!finite(g.containerOrigin)) {
        return QStringLiteral("nonFiniteContainerOrigin");
    }
    if (!finite(g.fragment)) {
        return QStringLiteral("nonFiniteFragment");
    }
    if (std::abs(g.fragment.top()) >= kFarOff || std::abs(g.fragment.left()) >= kFarOff) {
        return QStringLiteral("fragmentOffThePage");
    }
    // This has to stay ahead of the checks below, which read the optional's value.
    if (!g.width) {
        return QStringLiteral("unreadableGeometry");
    }
    // A NaN compares false with both limits below and would pass them, so it is caught first.
    if (!std::isfinite(*g.width)) {
        return QStringLiteral("nonFiniteWidth");
    }
    // A negative width is refused here as well.
    if (*g.width <= kNoWidth) {
        return QStringLiteral("zeroWidthFragment");
    }
    if (*g.width >= kFarOff) {
        return QStringLiteral("absurdWidth");
    }
    return std::nullopt;
}

std::optional<double> DecorationGuard::measure(const QTextLine& line, int start, int length,
                                               int textLength) {
    if (length < 1) {
        return 0.0;
    }
    const int end = start + length;
    // A run reaching past the text has no end to read; the empty result becomes
    // "unreadableGeometry" in refusal, while an empty run above gives a plain zero.
    if (end > textLength) {
        return std::nullopt;
    }
    // On a line of 5 characters starting at 10, a run of 2 from 11 ends at the cursor place of 13,
    // while a run of 2 from 13 reaches the line's end at 15 and takes the right edge of its text.
    const double startX = line.cursorToX(start);
    // A run that ends with the line ends where the line's text does.
    const double endX = end < line.textStart() + line.textLength() && end < textLength
                            ? line.cursorToX(end)
                            : line.naturalTextRect().right();
    if (!std::isfinite(startX) || !std::isfinite(endX)) {
        return std::nullopt;
    }
    return endX - startX;
}

bool DecorationGuard::decorates(const QTextBlock& block,
                                const QList<QTextLayout::FormatRange>& selections) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (decorated(it.fragment().charFormat())) {
            return true;
        }
    }
    return std::any_of(selections.begin(), selections.end(),
                       [](const QTextLayout::FormatRange& r) { return decorated(r.format); });
}

void DecorationGuard::draw(QPainter* painter, const QTextBlock& block,
                           const QList<QTextLayout::FormatRange>& selections,
                           std::span<const TextPaint::ColourRun> colours, const QRectF& clip,
                           const QColor& textColour, QPaintDevice* device, const Audit& audit) {
    // The block must be laid out already: the lines read here place both the text and the
    // decorations.
    const QTextLayout* source = block.layout();
    const QString text = block.text();
    const int length = int(text.size());
    const int blockPosition = block.position();
    const QFont defaultFont = block.document()->defaultFont();

    // What every character asks for once the selections are laid over it, in their order.
    std::vector<QTextCharFormat> formats(std::size_t(std::max(0, length)));
    QList<QTextLayout::FormatRange> plainFormats;
    bool ownDecorations = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        // Fragments count positions over the document, layout ranges from the block's start: a
        // fragment at 104 in a block at 100 starts at 4.
        const int start = fragment.position() - blockPosition;
        const int end = std::min(length, start + fragment.length());
        for (int i = std::max(0, start); i < end; ++i) {
            formats[std::size_t(i)] = format;
        }
        ownDecorations = ownDecorations || decorated(format);
        plainFormats.append(QTextLayout::FormatRange{start, fragment.length(), plain(format)});
    }
    // Colour runs go in before the selections, so that a selection with a foreground of its own
    // still decides the decoration's colour.
    for (const TextPaint::ColourRun& run : colours) {
        const int end = std::min(length, run.end());
        for (int i = std::max(0, run.location); i < end; ++i) {
            formats[std::size_t(i)].setForeground(run.colour);
        }
    }
    QList<QTextLayout::FormatRange> plainSelections;
    for (const QTextLayout::FormatRange& range : selections) {
        const int end = std::min(length, range.start + range.length);
        for (int i = std::max(0, range.start); i < end; ++i) {
            // Merging replaces only what the selection sets: one that brings just a background
            // keeps the underline beneath it, and where selections overlap the later one wins.
            formats[std::size_t(i)].merge(range.format);
        }
        plainSelections.append(
            QTextLayout::FormatRange{range.start, range.length, plain(range.format)});
    }

    // The text alone, on the lines the paragraph was broken into: the paragraph's own layout
    // when only the selections decorate, else a copy whose formats carry no decoration.
    if (!ownDecorations) {
        ColouredText::draw(painter, block, *source, plainSelections, colours, clip, textColour);
    } else {
        drawUndecorated(painter, block, *source, text, defaultFont, plainFormats, plainSelections,
                        colours, clip, textColour, device);
    }

    // The decorations, one run of like characters of a line at a time.
    const QPointF origin(painter->transform().dx(), painter->transform().dy());
    for (int i = 0; i < source->lineCount(); ++i) {
        const QTextLine line = source->lineAt(i);
        // The line's rectangle is relative to the layout; moving it by the layout's position makes
        // it comparable with the clip. A line outside the clip is skipped before any request is
        // made, so the audit hears nothing of it.
        const QRectF fragment = line.rect().translated(source->position());
        if (clip.isValid() && (fragment.bottom() < clip.top() || fragment.top() > clip.bottom())) {
            continue;
        }
        const int lineEnd = std::min(length, line.textStart() + line.textLength());
        // The kinds are grouped apart because they change at different characters: with 0 to 9
        // underlined and 4 to 6 struck through, there is one underline and one strikethrough, not
        // an underline in three parts.
        for (const Kind kind : {Kind::underline, Kind::strikethrough}) {
            int start = line.textStart();
            while (start < lineEnd) {
                const Mark mark = markOf(kind, formats[std::size_t(start)], textColour);
                // A run holds at least one character, so the loop moves on even when the next mark
                // differs. With 2 to 4 underlined on a line of 8, the runs are [0, 2), [2, 5) and
                // [5, 8), and the middle one is drawn.
                int end = start + 1;
                while (end < lineEnd &&
                       markOf(kind, formats[std::size_t(end)], textColour) == mark) {
                    ++end;
                }
                if (mark.on) {
                    const std::optional<double> width = measure(line, start, end - start, length);
                    // The origin is the painter's translation and is only checked; the decoration
                    // is drawn in layout coordinates, to which the painter applies that
                    // translation itself.
                    const Geometry geometry{end - start, line.ascent(), origin, fragment, width};
                    const std::optional<QString> refused = refusal(geometry);
                    if (audit) {
                        Request request;
                        request.label = label(kind, mark.style);
                        request.location = start;
                        request.length = end - start;
                        // A width that could not be measured is reported as 0, and the flag below
                        // tells it from a measured zero.
                        request.width = width.value_or(0);
                        request.unmeasurable = !width.has_value();
                        request.refusal = refused;
                        audit(request);
                    }
                    if (!refused) {
                        // The default font fills in what the character's format leaves open. Marks
                        // do not compare fonts, so a run over two sizes stays one line, placed by
                        // the metrics of its first character.
                        const QFont font = formats[std::size_t(start)].font().resolve(defaultFont);
                        const QFontMetricsF metrics(font, device);
                        // This is the run's start on the baseline: with the layout at y 20, the
                        // line at 30 in it and an ascent of 12, y is 62.
                        const QPointF at(source->position().x() + line.cursorToX(start),
                                         fragment.top() + line.ascent());
                        painter->save();
                        // The width can be read here because refusal turns down a missing one.
                        drawMark(painter, kind, mark, metrics, at, *width);
                        painter->restore();
                    }
                }
                start = end;
            }
        }
    }
}

}  // namespace vivevod
