#pragma once

#include "editor/engine/OutlineEntry.h"

#include <QUuid>

#include <vector>

namespace vivevod {

// One node of the outline tree: a row and the rows nested under it by section level.
struct OutlineNode {
    QUuid id;
    OutlineEntry entry;
    std::vector<OutlineNode> children;

    friend bool operator==(const OutlineNode&, const OutlineNode&) = default;
};

}  // namespace vivevod
