#pragma once

#include "find/AutocompleteEngine.h"

#include <QObject>

#include <optional>
#include <vector>

namespace vivevod {

// The list the completion popover shows: the candidates and the selected row, which Return,
// Enter or Tab would accept. Emits changed() after every change.
//
// GUI thread only.
class AutocompletePopoverModel : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    const std::vector<AutocompleteCandidate>& candidates() const { return m_candidates; }
    void setCandidates(const std::vector<AutocompleteCandidate>& candidates);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    // The candidate at the selected index, if the index lies inside the list.
    std::optional<AutocompleteCandidate> selectedCandidate() const;
    // Moves the selection by `by` (+1 or -1), wrapping around; nothing without candidates.
    void moveSelection(int by);

  signals:
    void changed();

  private:
    std::vector<AutocompleteCandidate> m_candidates;
    int m_selectedIndex = 0;
};

}  // namespace vivevod
