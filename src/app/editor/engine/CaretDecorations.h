#pragma once

#include <QtGlobal>

namespace vivevod {

// The decorations of the paragraph at the caret that follow an input action: the character
// cue colours of the speech around it, and the focus dimming with the authorship tint. The
// marks subsystem provides it; without one the decorations stay as they were drawn last. The
// cue colours are refreshed only while the engine has a controller (the colours are its
// character data).
class CaretDecorations {
  public:
    virtual ~CaretDecorations() = default;

    virtual void recolorCueBlock(qsizetype location) = 0;
    virtual void refreshFocusAndAuthorship(qsizetype location) = 0;
};

}  // namespace vivevod
