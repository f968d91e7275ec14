#include "editor/engine/TrackedRange.h"

#include "editor/engine/TextStorage.h"

#include <algorithm>

namespace vivevod {

namespace {

// Registers `item` in `list` and gives its index there, which delist() takes it out by in
// constant time: a Replace All follows thousands of ranges, made and dropped in any order.
template <typename T>
std::size_t enlist(std::vector<T*>& list, T* item) {
    list.push_back(item);
    return list.size() - 1;
}

// Takes out the item at `index`; the one moved into its place is returned, to learn its index.
template <typename T>
T* delist(std::vector<T*>& list, std::size_t index) {
    Q_ASSERT(index < list.size());
    T* const moved = list.back();
    list[index] = moved;
    list.pop_back();
    return index < list.size() ? moved : nullptr;
}

}  // namespace

TrackedPosition::TrackedPosition(TextStorage& storage, qsizetype position, Insertion insertion)
    : m_storage(storage),
      m_place{std::clamp<qsizetype>(position, 0, storage.length()), insertion},
      m_index(enlist(m_storage.m_tracked, this)) {
    Q_ASSERT_X(position == m_place.position, "TrackedPosition", "position outside the text");
}

TrackedPosition::~TrackedPosition() {
    if (TrackedPosition* moved = delist(m_storage.m_tracked, m_index)) {
        moved->m_index = m_index;
    }
}

TrackedRange::TrackedRange(TextStorage& storage, TextRange range, Edges edges)
    : m_storage(storage),
      m_start{std::clamp<qsizetype>(range.location, 0, storage.length()),
              edges == Edges::exclusive ? TrackedPosition::Insertion::movesAfter
                                        : TrackedPosition::Insertion::staysBefore},
      m_end{std::clamp<qsizetype>(range.end(), 0, storage.length()),
            edges == Edges::exclusive ? TrackedPosition::Insertion::staysBefore
                                      : TrackedPosition::Insertion::movesAfter},
      m_index(enlist(m_storage.m_trackedRanges, this)) {
    Q_ASSERT_X(range.location == m_start.position && range.end() == m_end.position, "TrackedRange",
               "range outside the text");
}

TrackedRange::~TrackedRange() {
    if (TrackedRange* moved = delist(m_storage.m_trackedRanges, m_index)) {
        moved->m_index = m_index;
    }
}

void TrackedRange::followChange(qsizetype from, qsizetype deleted, qsizetype inserted) {
    const qsizetype start = m_start.position;
    const qsizetype end = m_end.position;
    m_touched = m_touched ||
                (deleted > 0 ? from < end && from + deleted > start : start < from && from < end);
    m_start.follow(from, deleted, inserted);
    m_end.follow(from, deleted, inserted);
}

TextRange TrackedRange::range() const {
    const qsizetype start = m_start.position;
    return TextRange{start, std::max<qsizetype>(0, m_end.position - start)};
}

}  // namespace vivevod
