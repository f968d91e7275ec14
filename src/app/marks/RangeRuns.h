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
// The runs after an edit move lazily, so that typing costs no walk over every run of a long
// script: the runs from one index on carry a pending shift that is added to them only as later
// edits, settings and removals reach further than that index. Typing in one place keeps moving
// the same few runs; an edit elsewhere settles the runs between the two places. Reading applies
// the pending shift on the fly.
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
    // Every run in its current place (settles the pending shift).
    const std::vector<Run>& runs() const {
        settle(m_runs.size());
        return m_runs;
    }
    void clear() {
        m_runs.clear();
        m_shiftFrom = 0;
        m_shift = 0;
    }

    // Lays `value` over `range` (an empty range does nothing).
    void set(TextRange range, T value) {
        if (range.length <= 0) {
            return;
        }
        remove(range);
        const std::size_t at = firstStartingAtOrAfter(range.location);
        settle(at);
        m_runs.insert(m_runs.begin() + std::ptrdiff_t(at), Run{range, std::move(value)});
        ++m_shiftFrom;  // the new run lies before the runs still to move
    }

    // Takes every value off `range`; runs reaching beyond it keep their outer parts.
    void remove(TextRange range) {
        if (range.length <= 0 || m_runs.empty()) {
            return;
        }
        const qsizetype start = range.location;
        const qsizetype end = range.end();
        const std::size_t first = firstEndingAfter(start);
        std::size_t last = first;
        while (last < m_runs.size() && startOf(last) < end) {
            ++last;
        }
        if (last == first) {
            return;
        }
        settle(last);
        std::vector<Run> kept;
        for (std::size_t i = first; i < last; ++i) {
            const Run& run = m_runs[i];
            if (run.range.location < start) {
                kept.push_back(
                    Run{TextRange{run.range.location, start - run.range.location}, run.value});
            }
            if (run.range.end() > end) {
                kept.push_back(Run{TextRange{end, run.range.end() - end}, run.value});
            }
        }
        const auto at = m_runs.erase(m_runs.begin() + std::ptrdiff_t(first),
                                     m_runs.begin() + std::ptrdiff_t(last));
        m_runs.insert(at, kept.begin(), kept.end());
        m_shiftFrom = m_shiftFrom - (last - first) + kept.size();
    }

    // Follows a replacement of `removed` characters at `location` by `added` ones.
    void textReplaced(qsizetype location, qsizetype removed, qsizetype added) {
        if (removed == 0 && added == 0) {
            return;
        }
        remove(TextRange{location, removed});
        // No run lies inside the replaced characters any more: the runs from the first that
        // starts at or after them move.
        const std::size_t moved = firstStartingAtOrAfter(location + removed);
        if (removed == 0 && moved > 0 && endOf(moved - 1) > location) {
            // An insertion inside a run widens it.
            m_runs[moved - 1].range.length += added;
        }
        shiftFrom(moved, added - removed);
    }

    // The value over character `index`, or none.
    std::optional<T> at(qsizetype index) const {
        const std::size_t i = firstEndingAfter(index);
        if (i < m_runs.size() && startOf(i) <= index) {
            return m_runs[i].value;
        }
        return std::nullopt;
    }

    // Visits the runs that share characters with [from, to), clipped to it.
    void forEach(qsizetype from, qsizetype to, const std::function<void(const Run&)>& visit) const {
        for (std::size_t i = firstEndingAfter(from); i < m_runs.size() && startOf(i) < to; ++i) {
            const qsizetype start = std::max(from, startOf(i));
            const qsizetype end = std::min(to, endOf(i));
            if (end > start) {
                visit(Run{TextRange{start, end - start}, m_runs[i].value});
            }
        }
    }

    // The runs over `range`, clipped to it (to compare a stretch before and after it is redone).
    RangeRuns within(TextRange range) const {
        RangeRuns out;
        forEach(range.location, range.end(), [&out](const Run& run) { out.m_runs.push_back(run); });
        out.m_shiftFrom = out.m_runs.size();
        return out;
    }

    // The stretches where these runs lay another value (or none) than `before` did, in text
    // order; touching stretches are joined.
    std::vector<TextRange> differencesFrom(const RangeRuns& before) const {
        std::vector<qsizetype> cuts;
        cuts.reserve(2 * (m_runs.size() + before.m_runs.size()));
        for (const RangeRuns* list : {this, &before}) {
            for (std::size_t i = 0; i < list->m_runs.size(); ++i) {
                cuts.push_back(list->startOf(i));
                cuts.push_back(list->endOf(i));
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
    // Where run `i` starts and ends now, its pending shift included.
    qsizetype startOf(std::size_t i) const {
        return m_runs[i].range.location + (i >= m_shiftFrom ? m_shift : 0);
    }
    qsizetype endOf(std::size_t i) const { return startOf(i) + m_runs[i].range.length; }

    // The first run that ends after `location` (the runs' ends rise with their index).
    std::size_t firstEndingAfter(qsizetype location) const {
        std::size_t low = 0;
        std::size_t high = m_runs.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (endOf(middle) > location) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }
    // The first run that starts at or after `location`.
    std::size_t firstStartingAtOrAfter(qsizetype location) const {
        std::size_t low = 0;
        std::size_t high = m_runs.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (startOf(middle) >= location) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }

    // Adds the pending shift to the runs before index `end` that still wait for it.
    void settle(std::size_t end) const {
        if (end <= m_shiftFrom) {
            return;
        }
        if (m_shift != 0) {
            for (std::size_t i = m_shiftFrom; i < end; ++i) {
                m_runs[i].range.location += m_shift;
            }
        }
        m_shiftFrom = end;
    }

    // Moves the runs from index `first` on by `delta`: those between `first` and the runs that
    // wait for the pending shift are moved now (or, when fewer, the waiting runs take their
    // shift), and the pending shift takes `delta` on.
    void shiftFrom(std::size_t first, qsizetype delta) {
        if (delta == 0) {
            return;
        }
        if (m_shift == 0) {
            m_shiftFrom = first;  // nothing waits
        } else if (first >= m_shiftFrom) {
            settle(first);
        } else if (m_runs.size() - m_shiftFrom < m_shiftFrom - first) {
            // Fewer runs wait for the pending shift than lie between them and the edit: they
            // take it now, and the pending shift starts again at the edit.
            settle(m_runs.size());
            m_shiftFrom = first;
            m_shift = 0;
        } else {
            for (std::size_t i = first; i < m_shiftFrom; ++i) {
                m_runs[i].range.location += delta;
            }
        }
        m_shift += delta;
    }

    // Sorted, without overlaps; the runs from m_shiftFrom on lie m_shift further on than their
    // stored place (settling them is a matter of reading, hence mutable).
    mutable std::vector<Run> m_runs;
    mutable std::size_t m_shiftFrom = 0;
    qsizetype m_shift = 0;
};

}  // namespace vivevod
