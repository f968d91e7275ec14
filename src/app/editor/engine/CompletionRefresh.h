#pragma once

namespace vivevod {

class EditorEngine;

// Recomputes the completion suggestions for the caret after each input action. The completion
// subsystem provides it; without one no suggestions are offered.
class CompletionRefresh {
  public:
    virtual ~CompletionRefresh() = default;

    virtual void refreshAutocomplete(EditorEngine& engine) = 0;
};

}  // namespace vivevod
