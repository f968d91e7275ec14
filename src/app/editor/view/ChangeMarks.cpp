#include "editor/view/ChangeMarks.h"

#include <cstdlib>

namespace vivevod {

void ChangeMarks::record(qsizetype location, const QDateTime& at) {
    if (!m_marks.empty()) {
        Mark& last = m_marks.back();
        const qint64 age = last.time.msecsTo(at);
        if (age >= 0 && age < coalesceWindowMs &&
            std::abs(last.location - location) < coalesceDistance) {
            last.location = location;
            last.time = at;
            return;
        }
    }
    m_marks.push_back(Mark{location, at});
    if (m_marks.size() > capacity) {
        m_marks.erase(m_marks.begin());
    }
    m_cursor = m_marks.size();
}

}  // namespace vivevod
