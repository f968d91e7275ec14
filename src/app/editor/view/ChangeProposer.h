#pragma once

#include "editor/engine/TextRange.h"

#include <QString>

namespace vivevod {

// Where the parts of an editor view propose changes of its text (typing, Return, deletion,
// paste, drop, input-method commits): the view ends any composition in progress, normalises the
// line breaks and hands the proposal to its change vetting. The view implements it.
//
// GUI thread only.
class ChangeProposer {
  public:
    virtual ~ChangeProposer() = default;

    // Proposes replacing `range` with `text`.
    virtual void proposeChange(TextRange range, const QString& text) = 0;
};

}  // namespace vivevod
