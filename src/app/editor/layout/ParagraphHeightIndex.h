#pragma once

#include <QtGlobal>

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace vivevod {

// The heights of a document's paragraphs, in order, with the sums that place them: the top of
// any paragraph and the paragraph at any height are found in logarithmic time, and inserting,
// removing or resizing paragraphs costs the same whatever follows them, so the paragraphs below
// an edit move by an offset rather than by work on each of them.
//
// The paragraphs are kept in runs of a few dozen; two Fenwick trees over the runs hold their
// lengths and their heights. A lookup descends the trees to its run and then reads inside that
// run. A run that grows past twice its usual length is split, an emptied one dropped (which
// rebuilds the trees over the runs: a few hundred entries for a feature script).
//
// Heights are whole numbers (the layout's 1/64 points). Any thread, not shared between threads.
class ParagraphHeightIndex {
  public:
    // One paragraph: its spacing as its block format gives it, and in 1/64 points the space
    // above it (the larger of its spacing before and the previous paragraph's spacing after)
    // and the height of its lines. It takes `gap + content` of the document's height.
    struct Entry {
        qreal topMargin = 0;
        qreal bottomMargin = 0;
        qint64 gap = 0;
        qint64 content = 0;
        qint64 advance() const { return gap + content; }
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The usual length of a run; a run is split when it grows past twice this.
    static constexpr int runLength = 64;

    int size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear();
    // Replaces the whole index with `entries`.
    void assign(std::span<const Entry> entries);

    // Paragraph `index` (0 <= index < size()).
    const Entry& at(int index) const;
    // Changes paragraph `index` (0 <= index < size()).
    void set(int index, const Entry& entry);
    // Replaces the `count` paragraphs from `first` on with `entries` (which may be more, fewer
    // or none): `first + count <= size()`.
    void replace(int first, int count, std::span<const Entry> entries);

    // The sum of the advances of the paragraphs before `index` (clamped to [0, size()]): the
    // top of the space above paragraph `index`.
    qint64 top(int index) const;
    // The sum of all advances.
    qint64 total() const { return m_total; }
    // The last paragraph whose band (its space above and its lines) starts at or above `y`
    // (0 above the first one, the last one below the end); 0 when the index is empty.
    int indexAt(qint64 y) const;

    // The runs and their sums agree with the entries (for tests).
    bool consistent() const;

  private:
    struct Run {
        std::vector<Entry> entries;
        qint64 height = 0;
    };

    // The run holding paragraph `index` and the paragraph's place in it (index < size()).
    std::pair<std::size_t, int> locate(int index) const;
    // Sums of the first `runs` runs' lengths and heights.
    int lengthBefore(std::size_t runs) const;
    qint64 heightBefore(std::size_t runs) const;
    void adjustRun(std::size_t run, int lengthDelta, qint64 heightDelta);
    // Splits long runs, drops empty ones and rebuilds both trees.
    void restructure();
    void rebuildTrees();

    std::vector<Run> m_runs;
    // Fenwick trees (1-based) over the runs: their lengths and their heights.
    std::vector<int> m_lengthTree;
    std::vector<qint64> m_heightTree;
    int m_size = 0;
    qint64 m_total = 0;
};

}  // namespace vivevod
