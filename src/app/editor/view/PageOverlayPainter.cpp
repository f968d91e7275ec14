/*
 * Draws the page structure over the text in five timed steps: page-break rules, forced-break
 * rules, scene numbers, revision markers and pills. The steps that read paragraphs first turn the
 * drawn area into a range of text positions by hit testing, then walk just the blocks or scene
 * ranges in it. Text-container coordinates become view coordinates by adding the vertical inset.
 * Each step saves the painter before changing it and restores it afterwards, so the steps share no
 * pen, font or hint.
 */
#include "editor/view/PageOverlayPainter.h"

#include "PerfInterval.h"
#include "editor/engine/TextStorage.h"
#include "editor/layout/TextLayoutQueries.h"
#include "editor/view/EditorPageGeometry.h"
#include "editor/view/PageNumberPill.h"
#include "editor/view/SceneNumberCache.h"
#include "fountain/FountainPatterns.h"
#include "renderkit/ScreenplayLayout.h"
#include "renderkit/Theme.h"
#include "text/ScreenplayText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// Coordinates of this magnitude or more are skipped like NaN and infinity.
constexpr double kCoordinateLimit = 1e9;

bool usable(double v) {
    return std::isfinite(v) && std::abs(v) < kCoordinateLimit;
}

// Whether a segment is worth stroking: finite, in range, and longer than a hundredth of a point.
bool strokable(QPointF from, QPointF to) {
    // A difference on one axis is enough, so a horizontal rule, whose ends share their y, passes.
    return usable(from.x()) && usable(from.y()) && usable(to.x()) && usable(to.y()) &&
           (std::abs(from.x() - to.x()) > 0.01 || std::abs(from.y() - to.y()) > 0.01);
}

// Sets the size in pixels, which are the painter's own units, so the text scales with the view
// transform and not with the screen's resolution.
QFont inPoints(QFont font, int points) {
    font.setPixelSize(points);
    return font;
}

QFont marginLabelFont() {
    QFont font;
    font.setPixelSize(9);
    font.setWeight(QFont::Medium);
    return font;
}

// The blocks that lie in the area drawn grown by `reach` (the overscan unless told), as a range
// of text positions.
struct VisibleText {
    qsizetype from = 0;
    // The loops compare with <=, so a block that starts exactly here is still visited.
    qsizetype to = 0;
};

// The inset is taken off because hit testing works in text-container coordinates. A clip from 1000
// to 1400 with an inset of 50 and a reach of 200 is tested at 750 and 1550, at the column's left
// edge for the start and its right edge for the end.
VisibleText visibleText(const QTextDocument& document, const QRectF& viewClip, double verticalInset,
                        double reach = PageOverlayPainter::overscan) {
    const double top = viewClip.top() - verticalInset - reach;
    const double bottom = viewClip.bottom() - verticalInset + reach;
    return {
        TextLayoutQueries::hitTest(document, QPointF(0, top)),
        TextLayoutQueries::hitTest(document, QPointF(EditorPageGeometry::textColumnWidth, bottom))};
}

// The painter places text by its baseline, so the ascent is added to let callers give the top of
// the line.
void drawTextAt(QPainter& painter, const QFont& font, QPointF topLeft, const QString& text) {
    painter.setFont(font);
    painter.drawText(topLeft + QPointF(0, QFontMetricsF(font).ascent()), text);
}

}  // namespace

// Later steps paint over earlier ones: the pills come last so that they cover the right end of the
// page-break rules.
void PageOverlayPainter::paint(QPainter& painter, const Overlays& overlays) const {
    {
        PerfInterval perf("draw.pageBreaks", overlays.perf);
        paintPageBreaks(painter, overlays);
    }
    {
        PerfInterval perf("draw.forcedPageBreaks", overlays.perf);
        paintForcedPageBreaks(painter, overlays);
    }
    {
        PerfInterval perf("draw.sceneNumbers", overlays.perf);
        paintSceneNumbers(painter, overlays);
    }
    {
        PerfInterval perf("draw.revisionMarkers", overlays.perf);
        paintRevisionMarkers(painter, overlays);
    }
    {
        PerfInterval perf("draw.pageNumberPills", overlays.perf);
        paintPills(painter, overlays);
    }
}

void PageOverlayPainter::paintPageBreaks(QPainter& painter, const Overlays& overlays) const {
    if (overlays.pageBreaks.empty()) {
        return;
    }
    painter.save();
    QPen pen{QColor(overlays.theme->divider)};
    pen.setWidthF(0.5);
    // Comes to 8 and 6 pen widths, which is dashes of 4 points with gaps of 3.
    pen.setDashPattern({4 / 0.5, 3 / 0.5});  // in units of the pen width
    pen.setDashOffset(0);
    painter.setPen(pen);
    for (const PageBreak& pageBreak : overlays.pageBreaks) {
        const double y = pageBreak.yPosition + overlays.verticalInset;
        // The usability test goes first because NaN makes both comparisons false and would reach
        // the drawing call. The extra point on each side keeps a rule that straddles the clip's
        // edge.
        if (!usable(y) || y < overlays.viewClip.top() - 1 || y > overlays.viewClip.bottom() + 1) {
            continue;
        }
        painter.drawLine(QPointF(0, y), QPointF(EditorPageGeometry::viewWidth, y));
    }
    painter.restore();
}

void PageOverlayPainter::paintForcedPageBreaks(QPainter& painter, const Overlays& overlays) const {
    if (m_storage.length() == 0) {
        return;
    }
    const QTextDocument& document = *m_storage.document();
    const VisibleText visible = visibleText(document, overlays.viewClip, overlays.verticalInset);
    // The font's widest character stands in for the width of every character when the gap is
    // sized.
    const double advance =
        QFontMetricsF(inPoints(ScreenplayLayout::bodyFont(), int(ScreenplayLayout::bodyFontSize)))
            .maxWidth();
    const double centre =
        EditorPageGeometry::textColumnWidth / 2 + EditorPageGeometry::horizontalInset;
    painter.save();
    QPen pen{QColor(overlays.theme->divider)};
    pen.setWidthF(0.5);
    painter.setPen(pen);
    for (QTextBlock block = document.findBlock(int(visible.from));
         block.isValid() && block.position() <= visible.to; block = block.next()) {
        // The position is checked before the attributes are read, since a block that starts at the
        // end of the storage, such as an empty last one, has no character to ask about.
        if (block.position() >= m_storage.length() ||
            textattr::storedElementType(m_storage.attributes(block.position())) !=
                ElementType::pageBreak) {
            continue;
        }
        const QString trimmed = text::trimmedWhitespaceAndNewlines(block.text());
        // The stored type alone is not enough: the text must still match the page-break pattern,
        // or no rule is drawn.
        if (!matches(FountainPatterns::pageBreak(), trimmed)) {
            continue;
        }
        const QRectF rect = document.documentLayout()->blockBoundingRect(block);
        if (rect.isNull() || !usable(rect.center().y())) {
            continue;
        }
        const double y = rect.center().y() + overlays.verticalInset;
        // Leaves room for the text and four more characters. With an advance of 8, "===" gives 7 *
        // 8 = 56 points; the floor of 40 applies when the product is smaller.
        const double gap = std::max(40.0, advance * double(trimmed.size() + 4));
        const QPointF leftEnd(centre - gap / 2, y);
        const QPointF rightStart(centre + gap / 2, y);
        // Text so long that the gap spans the page puts this end at or left of zero, and the left
        // rule is left out; the right one is tested the same way.
        if (leftEnd.x() > 0 && strokable(QPointF(0, y), leftEnd)) {
            painter.drawLine(QPointF(0, y), leftEnd);
        }
        const QPointF rightEnd(EditorPageGeometry::viewWidth, y);
        if (rightStart.x() < EditorPageGeometry::viewWidth && strokable(rightStart, rightEnd)) {
            painter.drawLine(rightStart, rightEnd);
        }
    }
    painter.restore();
}

void PageOverlayPainter::paintSceneNumbers(QPainter& painter, const Overlays& overlays) const {
    if (m_storage.length() == 0) {
        return;
    }
    const QTextDocument& document = *m_storage.document();
    const VisibleText visible = visibleText(document, overlays.viewClip, overlays.verticalInset);
    const SceneNumberCache::Numbering& numbering = m_scenes.numbering();
    // Labels and ranges are parallel lists joined by index. If their sizes differ, no numbers are
    // drawn, because an index into one might not exist in the other.
    if (numbering.labels.size() != numbering.ranges.size()) {
        return;
    }
    const QFont font = marginLabelFont();
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setPen(QColor(overlays.theme->tertiaryText));
    // Finds the first scene that ends after the visible start; the ranges must be in text order.
    // With ranges 0 to 20 and 20 to 45 and a start of 20, the first is skipped and the second is
    // taken.
    auto it =
        std::lower_bound(numbering.ranges.begin(), numbering.ranges.end(), visible.from,
                         [](const TextRange& range, qsizetype at) { return range.end() <= at; });
    for (; it != numbering.ranges.end() && it->location <= visible.to; ++it) {
        const QString& label = numbering.labels[std::size_t(it - numbering.ranges.begin())];
        // The caret at the heading's first character gives the top of its first line; the label
        // sits one point below that.
        const double y = TextLayoutQueries::caretRect(document, it->location, false).y() +
                         overlays.verticalInset + 1;
        if (!usable(y)) {
            continue;
        }
        drawTextAt(painter, font, QPointF(rightLabelX, y), label);
        // Right-aligned by subtracting its width: a label 10 points wide starts at 12 and ends at
        // 22.
        drawTextAt(painter, font, QPointF(leftLabelEnd - metrics.horizontalAdvance(label), y),
                   label);
    }
    painter.restore();
}

void PageOverlayPainter::paintRevisionMarkers(QPainter& painter, const Overlays& overlays) const {
    if (m_storage.length() == 0) {
        return;
    }
    const QTextDocument& document = *m_storage.document();
    const QFont font = inPoints(ScreenplayLayout::bodyFont(), int(ScreenplayLayout::bodyFontSize));
    // A marker stands in its line's box: only the paragraphs with a line within a line or two of
    // the area drawn can show one there, and only theirs are read for revision levels.
    const VisibleText visible = visibleText(document, overlays.viewClip, overlays.verticalInset,
                                            2 * QFontMetricsF(font).height());
    // Returns the highest level found in the range; values that are not integers count as 0, so a
    // result below 1 means nothing to mark.
    const auto highestLevel = [&](TextRange range) {
        std::int64_t highest = 0;
        m_storage.enumerateAttribute(
            TextAttributeKey::revisionLevel, range, [&](TextRange, const QVariant& value) {
                highest =
                    std::max<std::int64_t>(highest, textattr::integerValue(value).value_or(0));
            });
        return highest;
    };
    // On the first line of a scene heading the marker goes beyond the heading's right-hand
    // number, a space after it, so that neither covers the other.
    const SceneNumberCache::Numbering& numbering = m_scenes.numbering();
    const QFontMetricsF labelMetrics(marginLabelFont());
    const auto markerX = [&](qsizetype paragraphStart) {
        if (numbering.labels.size() != numbering.ranges.size()) {
            return rightLabelX;
        }
        // Searches by start, unlike the search for visible scenes, since only a paragraph that
        // begins exactly where a scene range begins has a number to clear.
        const auto it = std::lower_bound(
            numbering.ranges.begin(), numbering.ranges.end(), paragraphStart,
            [](const TextRange& range, qsizetype at) { return range.location < at; });
        if (it == numbering.ranges.end() || it->location != paragraphStart) {
            return rightLabelX;
        }
        const QString& label = numbering.labels[std::size_t(it - numbering.ranges.begin())];
        // With a label 10 points wide and a space of 3, the marker starts at 474 + 13 = 487.
        return rightLabelX + labelMetrics.horizontalAdvance(label) +
               labelMetrics.horizontalAdvance(QLatin1Char(' '));
    };
    painter.save();
    painter.setPen(QColor(overlays.theme->bodyText));
    for (QTextBlock block = document.findBlock(int(visible.from));
         block.isValid() && block.position() <= visible.to; block = block.next()) {
        const TextRange paragraph{block.position(), block.length()};
        const QTextLayout* layout = block.layout();
        // Tests the whole paragraph once, so unrevised ones skip the per-line work. The range is
        // clamped because a block's length includes its separator, which for the last block can
        // lie past the end of the storage.
        if (!layout || highestLevel(paragraph.clamped(m_storage.length())) < 1) {
            continue;
        }
        document.documentLayout()->blockBoundingRect(block);  // places the layout
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A line's start is relative to its block, so the block's position is added before the
            // storage is asked.
            const TextRange characters =
                TextRange{block.position() + line.textStart(), line.textLength()}.clamped(
                    m_storage.length());
            const std::int64_t level = highestLevel(characters);
            // Bounds the length of the marker, which has one asterisk per level: level 3 draws
            // three, and a level above 64 draws none.
            if (level < 1 || level > 64) {
                continue;
            }
            const double y = layout->position().y() + line.y() + overlays.verticalInset;
            // The scene number stands beside the heading's first line only, so wrapped lines use
            // the normal margin position.
            drawTextAt(painter, font, QPointF(i == 0 ? markerX(block.position()) : rightLabelX, y),
                       QString(int(level), QLatin1Char('*')));
        }
    }
    painter.restore();
}

void PageOverlayPainter::paintPills(QPainter& painter, const Overlays& overlays) const {
    if (!overlays.pills || overlays.pills->pills().empty()) {
        return;
    }
    const Theme& theme = *overlays.theme;
    const QFont font = PageNumberPill::labelFont();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& [number, pill] : overlays.pills->pills()) {
        const QRectF frame = pill.frame();
        // The clip test grows the frame by 4 points, more than the shadow's furthest reach of 2.5
        // below it; otherwise a shadow could be missing when just that strip is repainted.
        if (frame.isEmpty() || !usable(frame.top()) ||
            !frame.adjusted(-4, -4, 4, 4).intersects(overlays.viewClip)) {
            continue;
        }
        const double radius = pill.cornerRadius();
        // A soft shadow one point down.
        painter.setPen(Qt::NoPen);
        // Three overlapping shapes of 6 % black, each half a point larger than the next, imitate a
        // blur: the outermost edge gets one layer, and the area inside the smallest gets all
        // three, about 17 % together. The radius grows with each ring so that the ends stay fully
        // round.
        for (int ring = 3; ring >= 1; --ring) {
            QColor shade(0, 0, 0);
            shade.setAlphaF(0.18f / 3);
            painter.setBrush(shade);
            painter.drawRoundedRect(
                frame.translated(0, 1).adjusted(-ring * 0.5, -ring * 0.5, ring * 0.5, ring * 0.5),
                radius + ring * 0.5, radius + ring * 0.5);
        }
        QColor backdrop = theme.panelBackground;
        // Slightly translucent, so the rule and the shadow beneath show through faintly.
        backdrop.setAlphaF(0.92f);
        painter.setBrush(backdrop);
        painter.drawRoundedRect(frame, radius, radius);
        painter.setPen(QColor(theme.secondaryText));
        painter.setFont(font);
        painter.drawText(frame, Qt::AlignCenter, pill.label());
    }
    painter.restore();
}

}  // namespace vivevod
