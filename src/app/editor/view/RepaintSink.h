#pragma once

#include "editor/engine/TextRange.h"

#include <vector>

namespace vivevod {

// Where the parts of an editor view send their repaint requests. The view implements it.
//
// GUI thread only.
class RepaintSink {
  public:
    virtual ~RepaintSink() = default;

    // Requests a repaint of the whole visible view.
    virtual void setNeedsDisplay() = 0;
    // Repaints only the paragraphs of `range` (and the margins beside them), or of `ranges`.
    virtual void setNeedsDisplay(TextRange range) = 0;
    virtual void setNeedsDisplay(const std::vector<TextRange>& ranges) = 0;
    // Repaints the band of the view from `top` to `bottom` (view points) across its width.
    virtual void invalidateViewBand(double top, double bottom) = 0;
};

}  // namespace vivevod
