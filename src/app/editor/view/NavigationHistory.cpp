#include "editor/view/NavigationHistory.h"

namespace vivevod {

void NavigationHistory::record(qsizetype anchor, qsizetype caret, double scrollY) {
    const Position position{anchor, caret, scrollY};
    m_forward.clear();
    if (!m_back.empty() && m_back.back() == position) {
        return;
    }
    m_back.push_back(position);
    if (m_back.size() > capacity) {
        m_back.erase(m_back.begin());
    }
}

}  // namespace vivevod
