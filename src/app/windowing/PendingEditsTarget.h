#pragma once

namespace vivevod {

// Offered by a document window's root view (or a widget inside it) that holds staged assistant
// edits, so the system shortcuts can accept or reject them all. Main thread only.
class PendingEditsTarget {
  public:
    virtual ~PendingEditsTarget() = default;
    // Accepts (true) or rejects every staged edit of this document in list order, each as one
    // undoable step, empties its list, and answers how many there were.
    virtual int resolveAllPendingEdits(bool accept) = 0;
};

}  // namespace vivevod
