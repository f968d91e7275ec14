/*
 * Keeps the candidates and the selected row as two separate values; each setter emits changed()
 * only for a real difference.
 */
#include "find/AutocompletePopoverModel.h"

namespace vivevod {

void AutocompletePopoverModel::setCandidates(const std::vector<AutocompleteCandidate>& candidates) {
    if (m_candidates == candidates) {
        return;
    }
    m_candidates = candidates;
    emit changed();
}

void AutocompletePopoverModel::setSelectedIndex(int index) {
    if (m_selectedIndex == index) {
        return;
    }
    m_selectedIndex = index;
    emit changed();
}

// Replacing the list leaves the index as it was, so it can lie past the end.
std::optional<AutocompleteCandidate> AutocompletePopoverModel::selectedCandidate() const {
    if (m_selectedIndex < 0 || m_selectedIndex >= int(m_candidates.size())) {
        return std::nullopt;
    }
    return m_candidates[std::size_t(m_selectedIndex)];
}

void AutocompletePopoverModel::moveSelection(int by) {
    const int count = int(m_candidates.size());
    if (count == 0) {
        return;
    }
    // With 3 rows, -1 from row 0 gives -1, then 2.
    setSelectedIndex(((m_selectedIndex + by) % count + count) % count);
}

}  // namespace vivevod
