#include "editor/engine/TrackedRange.h"

#include "editor/engine/TextStorage.h"

#include <algorithm>

namespace vivevod {

TrackedPosition::TrackedPosition(TextStorage& storage, qsizetype position, Insertion insertion)
    : m_storage(storage),
      m_position(std::clamp<qsizetype>(position, 0, storage.length())),
      m_insertion(insertion) {
    Q_ASSERT_X(position == m_position, "TrackedPosition", "position outside the text");
    m_storage.m_tracked.push_back(this);
}

TrackedPosition::~TrackedPosition() {
    std::erase(m_storage.m_tracked, this);
}

void TrackedPosition::follow(qsizetype from, qsizetype deleted, qsizetype inserted) {
    const qsizetype to = from + deleted;
    if (m_position < from) {
        return;
    }
    if (m_position > to) {
        m_position += inserted - deleted;
    } else if (deleted == 0) {
        if (m_insertion == Insertion::movesAfter) {
            m_position += inserted;
        }
    } else if (m_position == to) {
        m_position = from + inserted;
    } else if (m_position > from) {
        m_position = m_insertion == Insertion::movesAfter ? from + inserted : from;
    }
}

TrackedRange::TrackedRange(TextStorage& storage, TextRange range, Edges edges)
    : m_start(storage, range.location,
              edges == Edges::exclusive ? TrackedPosition::Insertion::movesAfter
                                        : TrackedPosition::Insertion::staysBefore),
      m_end(storage, range.end(),
            edges == Edges::exclusive ? TrackedPosition::Insertion::staysBefore
                                      : TrackedPosition::Insertion::movesAfter) {}

TextRange TrackedRange::range() const {
    const qsizetype start = m_start.position();
    return TextRange{start, std::max<qsizetype>(0, m_end.position() - start)};
}

}  // namespace vivevod
