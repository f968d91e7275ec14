#pragma once

#include "editor/engine/PageBreak.h"

#include <vector>

namespace vivevod {

// The live paginator of an editor, as the editor text engine uses it. The pagination subsystem
// provides it; an engine without one publishes a single page and a document end of 0.
class LivePagination {
  public:
    virtual ~LivePagination() = default;
    // Schedules a pagination pass (debounced); returns at once.
    virtual void scheduleRecompute() = 0;
    // Page breaks of the last pass, in document order.
    virtual std::vector<PageBreak> pageBreaks() const = 0;
    // Bottom of the last paragraph of the last pass, in text-container coordinates.
    virtual double documentEndY() const = 0;
};

}  // namespace vivevod
