/*
 * Holds the temporary colours, underlines, reasons and focus dims laid over a text and turns them
 * into paint instructions for a stretch of it. The text itself is not changed: textReplaced
 * carries the stored ranges along with edits, and paint reads them afterwards, so it has to be
 * told of each edit for the positions to stay right. Both setFocusDims and paint cut the text at
 * the ends of the ranges involved, so that within a piece the decoration is constant and can be
 * looked up once.
 */
#include "marks/TextDecorationLayer.h"

#include "editor/engine/TextStorage.h"

#include <QBrush>
#include <QTextCursor>

#include <algorithm>

namespace vivevod {

// Returns the ranges whose dimming really changes, so a caller can repaint just those. If 0 to 10
// was dimmed and 5 to 15 is to be, with equal alpha, the pieces 0 to 5 and 10 to 15 are returned
// and 5 to 10 is left out.
std::vector<TextRange> TextDecorationLayer::setFocusDims(std::vector<FocusDimming::Dim> dims) {
    std::vector<TextRange> changed;
    if (dims == m_dims) {
        return changed;
    }
    // The alpha is constant between any two ends of a dimmed range of either list.
    std::vector<qsizetype> cuts;
    for (const std::vector<FocusDimming::Dim>* list : {&m_dims, &dims}) {
        for (const FocusDimming::Dim& dim : *list) {
            cuts.push_back(dim.range.location);
            cuts.push_back(dim.range.end());
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const TextRange piece{cuts[i], cuts[i + 1] - cuts[i]};
        if (FocusDimming::dimAlpha(m_dims, piece) == FocusDimming::dimAlpha(dims, piece)) {
            continue;
        }
        // Changed pieces that touch are joined, so one altered stretch is reported as one range
        // even if several cuts fall inside it.
        if (!changed.empty() && changed.back().end() == piece.location) {
            changed.back().length += piece.length;
        } else {
            changed.push_back(piece);
        }
    }
    // Stored last, because the loop above compares the old dims with the new ones.
    m_dims = std::move(dims);
    return changed;
}

void TextDecorationLayer::textReplaced(qsizetype location, qsizetype removed, qsizetype added) {
    const qsizetype editEnd = location + removed;
    // Maps an old position to its place after the edit. With 5 characters at 10 replaced by 2,
    // position 8 stays, 20 becomes 17, and 13, inside the removed text, becomes 12. A position
    // equal to location stays put, so text inserted at the start of a dim joins it and text
    // inserted at its end does not.
    const auto carried = [&](qsizetype x) {
        return x <= location ? x : x >= editEnd ? x + added - removed : location + added;
    };
    for (FocusDimming::Dim& dim : m_dims) {
        const qsizetype from = carried(dim.range.location);
        dim.range = TextRange{from, carried(dim.range.end()) - from};
    }
    m_foregrounds.textReplaced(location, removed, added);
    m_tints.textReplaced(location, removed, added);
    m_rehearsal.textReplaced(location, removed, added);
    m_underlines.textReplaced(location, removed, added);
    m_reasons.textReplaced(location, removed, added);
}

TextPaint TextDecorationLayer::paint(qsizetype from, qsizetype to, const QColor& bodyText) const {
    TextPaint out;
    if (to <= from || isEmpty()) {
        return out;
    }
    std::vector<qsizetype> cuts{from, to};
    const auto addCuts = [&](TextRange range) {
        // Clamping folds the parts outside the stretch onto its edges, where the duplicates are
        // then removed.
        cuts.push_back(std::clamp(range.location, from, to));
        cuts.push_back(std::clamp(range.end(), from, to));
    };
    for (const FocusDimming::Dim& dim : m_dims) {
        addCuts(dim.range);
    }
    m_foregrounds.forEach(from, to, [&](const RangeRuns<QColor>::Run& run) { addCuts(run.range); });
    m_tints.forEach(from, to, [&](const RangeRuns<QColor>::Run& run) { addCuts(run.range); });
    m_rehearsal.forEach(from, to, [&](const RangeRuns<QColor>::Run& run) { addCuts(run.range); });
    m_underlines.forEach(from, to, [&](const RangeRuns<QColor>::Run& run) { addCuts(run.range); });
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const auto colour = [&](TextRange range, const QColor& value) {
        out.colours.push_back(TextPaint::ColourRun{int(range.location), int(range.length), value});
    };
    // Neighbouring stretches with one underline colour make one underline.
    std::vector<RangeRuns<QColor>::Run> underlined;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const TextRange segment{cuts[i], cuts[i + 1] - cuts[i]};
        if (segment.length <= 0) {
            continue;
        }
        // Handled before the colours, since the highlight branch below leaves the loop early and
        // highlighted text must keep its underline.
        if (const std::optional<QColor> underline = m_underlines.at(segment.location)) {
            // Cuts made by other layers would split an underline. One from 5 to 20 with a tint
            // starting at 12 arrives as two segments and is joined again here.
            if (!underlined.empty() && underlined.back().range.end() == segment.location &&
                underlined.back().value == *underline) {
                underlined.back().range.length += segment.length;
            } else {
                underlined.push_back(RangeRuns<QColor>::Run{segment, *underline});
            }
        }
        // The order of precedence is rehearsal, then tint, then foreground, and a segment takes
        // one colour. Dimming comes last, so highlighted text is not dimmed.
        std::optional<QColor> highlight = m_rehearsal.at(segment.location);
        if (!highlight) {
            highlight = m_tints.at(segment.location);
        }
        if (!highlight) {
            highlight = m_foregrounds.at(segment.location);
        }
        if (highlight) {
            colour(segment, *highlight);
            continue;
        }
        const std::optional<double> alpha = FocusDimming::dimAlpha(m_dims, segment);
        if (!alpha) {
            continue;
        }
        // A dimmed segment may hold text in several colours, so each run keeps its own brush
        // colour and has just its alpha replaced; runs without a usable brush start from bodyText.
        m_storage.enumerateAttribute(QTextFormat::ForegroundBrush, segment,
                                     [&](TextRange run, const QVariant& value) {
                                         QColor dimmed = bodyText;
                                         if (value.canConvert<QBrush>()) {
                                             const QBrush brush = value.value<QBrush>();
                                             if (brush.style() != Qt::NoBrush) {
                                                 dimmed = brush.color();
                                             }
                                         }
                                         dimmed.setAlphaF(float(*alpha));
                                         colour(run, dimmed);
                                     });
    }
    if (!underlined.empty()) {
        QTextDocument* document = m_storage.document();
        for (const RangeRuns<QColor>::Run& run : underlined) {
            QAbstractTextDocumentLayout::Selection selection;
            selection.cursor = QTextCursor(document);
            // The first call sets both anchor and position; the second moves the position alone,
            // which makes the selection span the run.
            selection.cursor.setPosition(int(run.range.location));
            selection.cursor.setPosition(int(run.range.end()), QTextCursor::KeepAnchor);
            selection.format.setUnderlineStyle(QTextCharFormat::DotLine);
            selection.format.setUnderlineColor(run.value);
            out.selections.append(selection);
        }
    }
    return out;
}

}  // namespace vivevod
