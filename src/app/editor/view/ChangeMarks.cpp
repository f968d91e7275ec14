/*
 * Keeps a bounded list of edit marks and a cursor into it. Recording leaves the cursor one past
 * the newest mark, so the first step back lands on that mark.
 */
#include "editor/view/ChangeMarks.h"

#include <algorithm>
#include <cstdlib>

namespace vivevod {

void ChangeMarks::record(qsizetype location, const QDateTime& at) {
    if (!m_marks.empty()) {
        Mark& last = m_marks.back();
        const qint64 age = last.time.msecsTo(at);
        // Merging also renews the time, so nearby edits at 0, 2 and 4 seconds share one mark. A
        // negative age, from a clock set back, adds a new one.
        if (age >= 0 && age < coalesceWindowMs &&
            std::abs(last.location - location) < coalesceDistance) {
            last.location = location;
            last.time = at;
            m_cursor = m_marks.size();
            return;
        }
    }
    m_marks.push_back(Mark{location, at});
    if (m_marks.size() > capacity) {
        m_marks.erase(m_marks.begin());
    }
    m_cursor = m_marks.size();
}

std::optional<qsizetype> ChangeMarks::goToPrevious() {
    if (m_marks.empty()) {
        return std::nullopt;
    }
    m_cursor = std::min(m_cursor, m_marks.size());
    if (m_cursor > 0) {
        --m_cursor;
    }
    return m_marks[m_cursor].location;
}

std::optional<qsizetype> ChangeMarks::goToNext() {
    if (m_marks.empty() || m_cursor + 1 >= m_marks.size()) {
        return std::nullopt;
    }
    ++m_cursor;
    return m_marks[m_cursor].location;
}

}  // namespace vivevod
