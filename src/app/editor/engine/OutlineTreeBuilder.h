#pragma once

#include "editor/engine/OutlineEntry.h"
#include "editor/engine/OutlineNode.h"

#include <vector>

namespace vivevod {

// Nests outline rows by section level. The outline subsystem provides it; the editor publishes
// an empty tree while none is installed.
class OutlineTreeBuilder {
  public:
    virtual ~OutlineTreeBuilder() = default;
    // The rows, in document order, as nodes nested by section level.
    virtual std::vector<OutlineNode> build(const std::vector<OutlineEntry>& from) const = 0;
};

}  // namespace vivevod
