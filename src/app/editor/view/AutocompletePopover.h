#pragma once

namespace vivevod {

// The completion popover of an editor view, as the view's key handling uses it. The completion
// subsystem provides it; a view without one offers no completion and passes every key on.
class AutocompletePopover {
  public:
    virtual ~AutocompletePopover() = default;

    // Whether the popover's panel exists and is shown.
    virtual bool isVisible() const = 0;
    // Whether the selected index lies inside the candidate list.
    virtual bool hasSelectedCandidate() const = 0;
    // Accepts the selected candidate into the text (and hides the popover).
    virtual void acceptSelectedCandidate() = 0;
    // Orders the panel out and empties the candidates (selected index 0).
    virtual void hide() = 0;
    // Moves the selection by +1 or -1, wrapping around the list.
    virtual void moveSelection(int by) = 0;
    // The writer asked for completion (Ctrl+Space): shows what matches the typed text however
    // short it is.
    virtual void showRequested() = 0;
};

}  // namespace vivevod
