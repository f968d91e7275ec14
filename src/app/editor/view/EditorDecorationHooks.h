#pragma once

#include "editor/engine/TextRange.h"

#include <functional>
#include <optional>

namespace vivevod {

// The temporary decorations that the marks subsystem keeps over an editor view's text: revision
// colours, character cue colours, authorship tint, production highlight and rehearsal dimming
// (focus mode's dimming is the view's own). They never reach the text storage or the undo
// history. A view without them skips the steps.
class EditorDecorationHooks {
  public:
    virtual ~EditorDecorationHooks() = default;

    virtual void applyRevisionDecorations(TextRange in) = 0;
    virtual void applyCharacterColors() = 0;
    // Re-adds the production highlight; `dimAlpha` gives focus mode's alpha over a range (none
    // where the text is not dimmed), which the highlight of dimmed text takes too.
    virtual void applyProductionHighlight(
        const std::function<std::optional<double>(TextRange)>& dimAlpha) = 0;
    // Over the whole document.
    virtual void applyAuthorshipTint() = 0;
    virtual void applyRehearseDim() = 0;
};

}  // namespace vivevod
