#pragma once

#include "editor/engine/TextRange.h"

namespace vivevod {

// The temporary decorations that the marks subsystem keeps over an editor view's text: revision
// colours, character cue colours, focus-mode dimming, authorship tint and rehearsal dimming.
// They never reach the text storage or the undo history. A view without them skips the steps.
class EditorDecorationHooks {
  public:
    virtual ~EditorDecorationHooks() = default;

    virtual void applyRevisionDecorations(TextRange in) = 0;
    virtual void applyCharacterColors() = 0;
    virtual void applyFocusDimming() = 0;
    // Over the whole document.
    virtual void applyAuthorshipTint() = 0;
    virtual void applyRehearseDim() = 0;
};

}  // namespace vivevod
