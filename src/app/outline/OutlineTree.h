#pragma once

#include "editor/engine/OutlineEntry.h"
#include "editor/engine/OutlineNode.h"

#include <vector>

namespace vivevod {

class OutlineTreeBuilder;

// Nests the outline rows: sections by strictly increasing level (skipped levels are fine),
// scene headings under the innermost open section, and synopses and notes under the most
// recent scene heading or section (at the top level before either). A scene heading never
// opens a level. Every row appears once; read depth-first the tree is in document order.
//
// Pure and stateless; safe on any thread.
struct OutlineTree {
    OutlineTree() = delete;

    static std::vector<OutlineNode> build(const std::vector<OutlineEntry>& from);
    // build() as the editor engine's tree builder (the window installs it).
    static const OutlineTreeBuilder& builder();
};

}  // namespace vivevod
