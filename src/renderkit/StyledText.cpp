/*
 * Keeps a string and a list of attribute runs in step. Appending extends the last run or adds one,
 * and modify() splits runs at the range edges, changes the pieces inside and merges equal
 * neighbours again. Because the run list is always reduced this way, equal text with equal
 * attributes has equal runs, which the member-wise comparison relies on.
 */
#include "renderkit/StyledText.h"

#include <algorithm>

namespace vivevod {

StyledText::StyledText(const QString& text) {
    append(text, Attributes{});
}

StyledText::StyledText(const QString& text, const Attributes& attributes) {
    append(text, attributes);
}

void StyledText::append(const QString& text) {
    append(text, Attributes{});
}

void StyledText::append(const QString& text, const Attributes& attributes) {
    if (text.isEmpty()) {
        return;
    }
    // Extending the last run keeps neighbours different. Either way the runs are updated before
    // the text, because a new run starts at the old text length.
    if (!m_runs.empty() && m_runs.back().attributes == attributes) {
        m_runs.back().length += text.size();
    } else {
        m_runs.push_back(Run{m_text.size(), text.size(), attributes});
    }
    m_text += text;
}

void StyledText::append(const StyledText& other) {
    for (const Run& run : other.m_runs) {
        append(other.m_text.mid(run.start, run.length), run.attributes);
    }
}

StyledText::Attributes StyledText::attributesAt(qsizetype position) const {
    // Finds the first run that starts after the position; the run before it holds the position, as
    // runs leave no gaps.
    const auto it = std::upper_bound(m_runs.begin(), m_runs.end(), position,
                                     [](qsizetype p, const Run& run) { return p < run.start; });
    if (it == m_runs.begin() || position < 0 || position >= m_text.size()) {
        return {};
    }
    return std::prev(it)->attributes;
}

void StyledText::modify(qsizetype start, qsizetype length,
                        const std::function<void(Attributes&)>& change) {
    modify({{start, length}}, change);
}

void StyledText::modify(const std::vector<std::pair<qsizetype, qsizetype>>& ranges,
                        const std::function<void(Attributes&)>& change) {
    // Clamp the ranges to the text, dropping empty and out-of-order ones.
    std::vector<std::pair<qsizetype, qsizetype>> spans;  // [from, to)
    spans.reserve(ranges.size());
    for (const auto& [start, length] : ranges) {
        // A negative start loses the part before the text: start -2 with length 5 becomes [0, 3).
        const qsizetype from = std::clamp<qsizetype>(start, 0, m_text.size());
        const qsizetype to =
            std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), from, m_text.size());
        // A range that begins before the end of the last one kept is dropped whole, not trimmed;
        // one that just touches it is kept.
        if (from < to && (spans.empty() || from >= spans.back().second)) {
            spans.emplace_back(from, to);
        }
    }
    if (spans.empty()) {
        return;
    }
    std::vector<Run> result;
    result.reserve(m_runs.size() + 2 * spans.size());
    std::size_t span = 0;
    for (const Run& run : m_runs) {
        qsizetype position = run.start;
        const qsizetype runEnd = run.start + run.length;
        while (position < runEnd) {
            // `span` only moves forward, since both runs and spans ascend; that is what makes one
            // pass enough.
            while (span < spans.size() && spans[span].second <= position) {
                ++span;
            }
            if (span == spans.size() || spans[span].first >= runEnd) {
                result.push_back(Run{position, runEnd - position, run.attributes});
                break;
            }
            // A run of 0 to 10 with the span [3, 5) yields 0 to 3 unchanged, 3 to 5 changed, and
            // then 5 to 10 unchanged through the branch above.
            if (spans[span].first > position) {
                result.push_back(Run{position, spans[span].first - position, run.attributes});
                position = spans[span].first;
            }
            // A span crossing into the next run is cut here and resumed there, so `change` is
            // called once for each piece, with that piece's own attributes.
            const qsizetype end = std::min(spans[span].second, runEnd);
            Run changed{position, end - position, run.attributes};
            change(changed.attributes);
            result.push_back(changed);
            position = end;
        }
    }
    m_runs = std::move(result);
    // A change may leave a piece equal to its neighbour, for example when it sets what was already
    // set.
    mergeNeighbours();
}

void StyledText::mergeNeighbours() {
    std::vector<Run> merged;
    merged.reserve(m_runs.size());
    for (const Run& run : m_runs) {
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().length += run.length;
        } else {
            merged.push_back(run);
        }
    }
    m_runs = std::move(merged);
}

}  // namespace vivevod
