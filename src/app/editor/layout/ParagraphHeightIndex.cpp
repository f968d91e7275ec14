/*
 * Keeps paragraph heights in short runs and answers position queries from prefix sums over those
 * runs. A query uses the Fenwick trees to reach a run, then walks the entries inside it. An edit
 * changes a run's entries first, then its height, the totals and the trees; when a run empties or
 * outgrows its limit, restructure() reshapes the runs and rebuildTrees() derives the sums afresh.
 * Between public calls no run is empty, which the lookups rely on.
 */
#include "editor/layout/ParagraphHeightIndex.h"

#include <algorithm>
#include <tuple>

namespace vivevod {

namespace {

// Gives how many runs tree slot i covers: 12 is binary 1100, so the result is 4 and slot 12 sums
// runs 9 to 12, counted from 1.
std::size_t lowestBit(std::size_t i) {
    return i & (~i + 1);
}

// The largest power of two not above n (n > 0).
std::size_t highestStep(std::size_t n) {
    std::size_t step = 1;
    while (step * 2 <= n) {
        step *= 2;
    }
    return step;
}

qint64 heightOf(std::span<const ParagraphHeightIndex::Entry> entries) {
    qint64 sum = 0;
    for (const ParagraphHeightIndex::Entry& entry : entries) {
        sum += entry.advance();
    }
    return sum;
}

}  // namespace

void ParagraphHeightIndex::clear() {
    m_runs.clear();
    m_lengthTree.clear();
    m_heightTree.clear();
    m_size = 0;
    m_total = 0;
}

// The entries must lie outside this index, because clear() runs before they are copied.
void ParagraphHeightIndex::assign(std::span<const Entry> entries) {
    clear();
    for (std::size_t from = 0; from < entries.size(); from += runLength) {
        const std::span<const Entry> part =
            entries.subspan(from, std::min<std::size_t>(runLength, entries.size() - from));
        m_runs.push_back(Run{std::vector<Entry>(part.begin(), part.end()), heightOf(part)});
    }
    rebuildTrees();
}

const ParagraphHeightIndex::Entry& ParagraphHeightIndex::at(int index) const {
    const auto [run, offset] = locate(index);
    return m_runs[run].entries[std::size_t(offset)];
}

void ParagraphHeightIndex::set(int index, const Entry& entry) {
    const auto [run, offset] = locate(index);
    Entry& old = m_runs[run].entries[std::size_t(offset)];
    // A change that only shifts height between gap and content, say 5 + 20 to 8 + 17, has delta 0:
    // the entry is stored and no sum needs touching.
    const qint64 delta = entry.advance() - old.advance();
    old = entry;
    if (delta != 0) {
        m_runs[run].height += delta;
        m_total += delta;
        adjustRun(run, 0, delta);
    }
}

void ParagraphHeightIndex::replace(int first, int count, std::span<const Entry> entries) {
    first = std::clamp(first, 0, m_size);
    count = std::clamp(count, 0, m_size - first);
    if (m_runs.empty()) {
        assign(entries);
        return;
    }
    // The run that receives the new entries: the one holding `first`, or the last one when they
    // are appended.
    std::size_t run = m_runs.size() - 1;
    // One past the last entry, for appending; locate() cannot give this place, since for index
    // m_size it returns a run past the end.
    int offset = int(m_runs[run].entries.size());
    if (first < m_size) {
        std::tie(run, offset) = locate(first);
    }
    // The trees are adjusted run by run unless a run empties or grows too long, which rebuilds
    // them from the runs afterwards.
    bool reshape = false;
    // Call it after the run's entries have changed, as it reads their new length. Once set,
    // reshape stays set and the trees go stale; nothing reads them before restructure() recomputes
    // them with m_size and m_total.
    const auto changeRun = [&](std::size_t r, int lengthDelta, qint64 heightDelta) {
        m_runs[r].height += heightDelta;
        m_size += lengthDelta;
        m_total += heightDelta;
        const std::size_t length = m_runs[r].entries.size();
        reshape = reshape || length == 0 || length > std::size_t(2 * runLength);
        if (!reshape) {
            adjustRun(r, lengthDelta, heightDelta);
        }
    };
    // A removal can cross runs: with full runs of 64, taking 10 from paragraph 60 erases 4 at the
    // end of run 0, then 6 at the start of run 1. Emptied runs stay in place here, so the run
    // numbers remain valid.
    for (std::size_t r = run, at = std::size_t(offset), left = std::size_t(count); left > 0;
         ++r, at = 0) {
        std::vector<Entry>& list = m_runs[r].entries;
        const std::size_t taken = std::min(left, list.size() - at);
        const qint64 height = heightOf(std::span<const Entry>(list).subspan(at, taken));
        list.erase(list.begin() + std::ptrdiff_t(at), list.begin() + std::ptrdiff_t(at + taken));
        changeRun(r, -int(taken), -height);
        left -= taken;
    }
    if (!entries.empty()) {
        // The receiving run still stands, even if the removal emptied it.
        std::vector<Entry>& list = m_runs[run].entries;
        list.insert(list.begin() + offset, entries.begin(), entries.end());
        changeRun(run, int(entries.size()), heightOf(entries));
    }
    if (reshape) {
        restructure();
    }
}

qint64 ParagraphHeightIndex::top(int index) const {
    if (index <= 0 || m_runs.empty()) {
        return 0;
    }
    if (index >= m_size) {
        return m_total;
    }
    const auto [run, offset] = locate(index);
    const std::vector<Entry>& list = m_runs[run].entries;
    return heightBefore(run) + heightOf(std::span<const Entry>(list.data(), std::size_t(offset)));
}

int ParagraphHeightIndex::indexAt(qint64 y) const {
    if (m_runs.empty()) {
        return 0;
    }
    // The last run whose top is at or above y, then the last paragraph in it whose top is.
    const std::size_t n = m_runs.size();
    std::size_t position = 0;
    qint64 remaining = y;
    int before = 0;
    // The descent needs sums that never fall, so heights must not be negative. The <= makes the
    // last of several equal tops win. With advances 10, 20 and 30 in one run, y = 10 gives
    // paragraph 1, while y = 60 passes the whole run and ends at the last paragraph.
    for (std::size_t step = highestStep(n); step > 0; step /= 2) {
        if (position + step <= n && m_heightTree[position + step] <= remaining) {
            position += step;
            remaining -= m_heightTree[position];
            before += m_lengthTree[position];
        }
    }
    if (position == n) {
        return m_size - 1;
    }
    const std::vector<Entry>& list = m_runs[position].entries;
    std::size_t offset = 0;
    qint64 below = list[0].advance();  // the top of the paragraph after `offset` in the run
    while (offset + 1 < list.size() && below <= remaining) {
        ++offset;
        below += list[offset].advance();
    }
    return before + int(offset);
}

bool ParagraphHeightIndex::consistent() const {
    int size = 0;
    qint64 total = 0;
    for (std::size_t r = 0; r < m_runs.size(); ++r) {
        const Run& run = m_runs[r];
        // Comparing the prefix sums at each run also checks tree slots that the grand totals alone
        // would not read.
        if (run.entries.empty() || run.entries.size() > std::size_t(2 * runLength) ||
            run.height != heightOf(run.entries) || lengthBefore(r) != size ||
            heightBefore(r) != total) {
            return false;
        }
        size += int(run.entries.size());
        total += run.height;
    }
    return size == m_size && total == m_total && lengthBefore(m_runs.size()) == m_size &&
           heightBefore(m_runs.size()) == m_total;
}

std::pair<std::size_t, int> ParagraphHeightIndex::locate(int index) const {
    // The last run that starts at or before `index` (every run holds entries).
    const std::size_t n = m_runs.size();
    std::size_t position = 0;
    int remaining = index;
    // With runs of 64, 64 and 10, index 130 takes slot 2 (128 <= 130), leaving 2, then rejects
    // slot 3 (10 > 2), which gives run 2, offset 2.
    for (std::size_t step = highestStep(n); step > 0; step /= 2) {
        if (position + step <= n && m_lengthTree[position + step] <= remaining) {
            position += step;
            remaining -= m_lengthTree[position];
        }
    }
    return {position, remaining};
}

int ParagraphHeightIndex::lengthBefore(std::size_t runs) const {
    int sum = 0;
    for (std::size_t i = std::min(runs, m_runs.size()); i > 0; i -= lowestBit(i)) {
        sum += m_lengthTree[i];
    }
    return sum;
}

qint64 ParagraphHeightIndex::heightBefore(std::size_t runs) const {
    qint64 sum = 0;
    for (std::size_t i = std::min(runs, m_runs.size()); i > 0; i -= lowestBit(i)) {
        sum += m_heightTree[i];
    }
    return sum;
}

// Adds to each slot whose range includes the run: with 5 runs, run 2 updates slots 3 and 4, and
// the next, 8, is past the end. The caller updates m_size and m_total.
void ParagraphHeightIndex::adjustRun(std::size_t run, int lengthDelta, qint64 heightDelta) {
    for (std::size_t i = run + 1; i <= m_runs.size(); i += lowestBit(i)) {
        m_lengthTree[i] += lengthDelta;
        m_heightTree[i] += heightDelta;
    }
}

void ParagraphHeightIndex::restructure() {
    std::vector<Run> runs;
    runs.reserve(m_runs.size() + 1);
    for (Run& run : m_runs) {
        if (run.entries.empty()) {
            continue;
        }
        if (run.entries.size() <= std::size_t(2 * runLength)) {
            runs.push_back(std::move(run));
            continue;
        }
        // Cutting at runLength turns 130 entries into 64, 64 and 2, in order, and leaves each
        // piece room to grow before another split.
        const std::span<const Entry> all(run.entries);
        for (std::size_t from = 0; from < all.size(); from += runLength) {
            const std::span<const Entry> part =
                all.subspan(from, std::min<std::size_t>(runLength, all.size() - from));
            runs.push_back(Run{std::vector<Entry>(part.begin(), part.end()), heightOf(part)});
        }
    }
    m_runs = std::move(runs);
    rebuildTrees();
}

void ParagraphHeightIndex::rebuildTrees() {
    const std::size_t n = m_runs.size();
    m_lengthTree.assign(n + 1, 0);
    m_heightTree.assign(n + 1, 0);
    m_size = 0;
    m_total = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        const Run& run = m_runs[i - 1];
        m_lengthTree[i] += int(run.entries.size());
        m_heightTree[i] += run.height;
        m_size += int(run.entries.size());
        m_total += run.height;
        // Lower slots have already passed on their sums, so slot i is complete here and one linear
        // pass builds both trees.
        const std::size_t parent = i + lowestBit(i);
        if (parent <= n) {
            m_lengthTree[parent] += m_lengthTree[i];
            m_heightTree[parent] += m_heightTree[i];
        }
    }
}

}  // namespace vivevod
