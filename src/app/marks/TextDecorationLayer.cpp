#include "marks/TextDecorationLayer.h"

#include "editor/engine/TextStorage.h"

#include <QBrush>
#include <QTextCursor>

#include <algorithm>

namespace vivevod {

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
        if (!changed.empty() && changed.back().end() == piece.location) {
            changed.back().length += piece.length;
        } else {
            changed.push_back(piece);
        }
    }
    m_dims = std::move(dims);
    return changed;
}

void TextDecorationLayer::textReplaced(qsizetype location, qsizetype removed, qsizetype added) {
    const qsizetype editEnd = location + removed;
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

QList<QAbstractTextDocumentLayout::Selection> TextDecorationLayer::selections(
    qsizetype from, qsizetype to, const QColor& bodyText) const {
    QList<QAbstractTextDocumentLayout::Selection> out;
    if (to <= from || isEmpty()) {
        return out;
    }
    QTextDocument* document = m_storage.document();
    // The layout redraws a stretch only when its format brings a text colour, so every
    // decorated stretch gets one: the highlight's colour, else the text's own (the body colour
    // where it has none) at the dimming's alpha.
    std::vector<qsizetype> cuts{from, to};
    const auto addCuts = [&](TextRange range) {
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

    const auto append = [&](TextRange range, const QColor& colour,
                            const std::optional<QColor>& underline) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(document);
        selection.cursor.setPosition(int(range.location));
        selection.cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        selection.format.setForeground(colour);
        if (underline) {
            selection.format.setUnderlineStyle(QTextCharFormat::DotLine);
            selection.format.setUnderlineColor(*underline);
        }
        out.append(selection);
    };
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const TextRange segment{cuts[i], cuts[i + 1] - cuts[i]};
        if (segment.length <= 0) {
            continue;
        }
        const std::optional<double> alpha = FocusDimming::dimAlpha(m_dims, segment);
        std::optional<QColor> highlight = m_rehearsal.at(segment.location);
        if (!highlight) {
            highlight = m_tints.at(segment.location);
        }
        if (!highlight) {
            highlight = m_foregrounds.at(segment.location);
        }
        const std::optional<QColor> underline = m_underlines.at(segment.location);
        if (!alpha && !highlight && !underline) {
            continue;
        }
        if (highlight) {
            append(segment, *highlight, underline);
            continue;
        }
        m_storage.enumerateAttribute(QTextFormat::ForegroundBrush, segment,
                                     [&](TextRange run, const QVariant& value) {
                                         QColor colour = bodyText;
                                         if (value.canConvert<QBrush>()) {
                                             const QBrush brush = value.value<QBrush>();
                                             if (brush.style() != Qt::NoBrush) {
                                                 colour = brush.color();
                                             }
                                         }
                                         if (alpha) {
                                             colour.setAlphaF(float(*alpha));
                                         }
                                         append(run, colour, underline);
                                     });
    }
    return out;
}

}  // namespace vivevod
