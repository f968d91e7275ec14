#pragma once

#include "editor/engine/TextRange.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace vivevod {

// Values laid over stretches of a text, as the temporary attributes of a layout: runs that never
// overlap, kept in text order. Setting a value over a range replaces what was there; an edit of
// the text moves the runs after it and cuts the replaced characters out of the runs it touches,
// so the runs stay on the characters they were laid over.
//
// Same thread as the text.
template <typename T>
class RangeRuns {
  public:
    struct Run {
        TextRange range;
        T value;
    };

    bool empty() const { return m_runs.empty(); }
    qsizetype size() const { return qsizetype(m_runs.size()); }
    const std::vector<Run>& runs() const { return m_runs; }
    void clear() { m_runs.clear(); }

    // Lays `value` over `range` (an empty range does nothing).
    void set(TextRange range, T value) {
        if (range.length <= 0) {
            return;
        }
        remove(range);
        const auto at = std::lower_bound(
            m_runs.begin(), m_runs.end(), range.location,
            [](const Run& run, qsizetype location) { return run.range.location < location; });
        m_runs.insert(at, Run{range, std::move(value)});
    }

    // Takes every value off `range`; runs reaching beyond it keep their outer parts.
    void remove(TextRange range) {
        if (range.length <= 0 || m_runs.empty()) {
            return;
        }
        const qsizetype start = range.location;
        const qsizetype end = range.end();
        auto first = firstEndingAfter(start);
        std::vector<Run> kept;
        auto last = first;
        for (; last != m_runs.end() && last->range.location < end; ++last) {
            if (last->range.location < start) {
                kept.push_back(Run{TextRange{last->range.location, start - last->range.location},
                                   last->value});
            }
            if (last->range.end() > end) {
                kept.push_back(Run{TextRange{end, last->range.end() - end}, last->value});
            }
        }
        const auto at = m_runs.erase(first, last);
        m_runs.insert(at, kept.begin(), kept.end());
    }

    // Follows a replacement of `removed` characters at `location` by `added` ones.
    void textReplaced(qsizetype location, qsizetype removed, qsizetype added) {
        if (removed == 0 && added == 0) {
            return;
        }
        remove(TextRange{location, removed});
        const qsizetype delta = added - removed;
        for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
            if (it->range.location >= location + removed ||
                (removed == 0 && it->range.location >= location)) {
                it->range.location += delta;
            } else if (removed == 0 && it->range.end() > location) {
                // An insertion inside a run widens it.
                it->range.length += added;
            }
        }
    }

    // The value over character `index`, or none.
    std::optional<T> at(qsizetype index) const {
        const auto it = firstEndingAfter(index);
        if (it != m_runs.end() && it->range.location <= index) {
            return it->value;
        }
        return std::nullopt;
    }

    // Visits the runs that share characters with [from, to), clipped to it.
    void forEach(qsizetype from, qsizetype to, const std::function<void(const Run&)>& visit) const {
        for (auto it = firstEndingAfter(from); it != m_runs.end() && it->range.location < to;
             ++it) {
            const qsizetype start = std::max(from, it->range.location);
            const qsizetype end = std::min(to, it->range.end());
            if (end > start) {
                visit(Run{TextRange{start, end - start}, it->value});
            }
        }
    }

    // The runs over `range`, clipped to it (to compare a stretch before and after it is redone).
    RangeRuns within(TextRange range) const {
        RangeRuns out;
        forEach(range.location, range.end(), [&out](const Run& run) { out.m_runs.push_back(run); });
        return out;
    }

    // The stretches where these runs lay another value (or none) than `before` did, in text
    // order; touching stretches are joined.
    std::vector<TextRange> differencesFrom(const RangeRuns& before) const {
        std::vector<qsizetype> cuts;
        cuts.reserve(2 * (m_runs.size() + before.m_runs.size()));
        for (const std::vector<Run>* list : {&m_runs, &before.m_runs}) {
            for (const Run& run : *list) {
                cuts.push_back(run.range.location);
                cuts.push_back(run.range.end());
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::vector<TextRange> out;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            // One value (or none) over the whole stretch in each list.
            if (at(cuts[i]) == before.at(cuts[i])) {
                continue;
            }
            const TextRange piece{cuts[i], cuts[i + 1] - cuts[i]};
            if (!out.empty() && out.back().end() == piece.location) {
                out.back().length += piece.length;
            } else {
                out.push_back(piece);
            }
        }
        return out;
    }

  private:
    typename std::vector<Run>::iterator firstEndingAfter(qsizetype location) {
        return std::upper_bound(
            m_runs.begin(), m_runs.end(), location,
            [](qsizetype loc, const Run& run) { return loc < run.range.end(); });
    }
    typename std::vector<Run>::const_iterator firstEndingAfter(qsizetype location) const {
        return std::upper_bound(
            m_runs.begin(), m_runs.end(), location,
            [](qsizetype loc, const Run& run) { return loc < run.range.end(); });
    }

    std::vector<Run> m_runs;
};

}  // namespace vivevod
