/*
 * Builds the outline tree in two passes over a flat list of entries. The first hangs a temporary
 * node for each entry under its parent, using a stack of open sections and a pointer to the latest
 * section or heading. The second copies the finished temporary tree recursively into the returned
 * nodes, which hold their own entries.
 */
#include "outline/OutlineTree.h"

#include "editor/engine/OutlineTreeBuilder.h"

#include <memory>

namespace vivevod {

namespace {

// A node while it is being nested; the root has no entry.
struct Builder {
    // Points into the caller's vector, which must stay unchanged until build() has copied the
    // entries. It is null in the root, so convert() is called on the root's children and not on
    // the root itself.
    const OutlineEntry* entry = nullptr;
    // Held by pointer so that a node keeps its address when this vector grows; build() keeps raw
    // pointers to nodes across later insertions.
    std::vector<std::unique_ptr<Builder>> children;
};

OutlineNode convert(const Builder& builder) {
    OutlineNode node{builder.entry->id, *builder.entry, {}};
    node.children.reserve(builder.children.size());
    for (const auto& child : builder.children) {
        node.children.push_back(convert(*child));
    }
    return node;
}

class TreeBuilder final : public OutlineTreeBuilder {
  public:
    std::vector<OutlineNode> build(const std::vector<OutlineEntry>& from) const override {
        return OutlineTree::build(from);
    }
};

}  // namespace

std::vector<OutlineNode> OutlineTree::build(const std::vector<OutlineEntry>& from) {
    Builder root;
    std::vector<Builder*> openSections;
    Builder* attachment = nullptr;
    for (const OutlineEntry& entry : from) {
        auto node = std::make_unique<Builder>();
        node->entry = &entry;
        // Taken before the move below, which leaves `node` null.
        Builder* placed = node.get();
        switch (entry.kind) {
            case OutlineEntry::Kind::synopsis:
            case OutlineEntry::Kind::note: {
                Builder* parent =
                    attachment ? attachment : (openSections.empty() ? &root : openSections.back());
                parent->children.push_back(std::move(node));
                break;
            }
            case OutlineEntry::Kind::section:
                // Equal levels close too, making them siblings. With levels 1, 3, 2, the 3 nests
                // under the 1; the 2 then pops the 3, stops at the 1 and becomes its second child.
                while (!openSections.empty() &&
                       openSections.back()->entry->sectionLevel >= entry.sectionLevel) {
                    openSections.pop_back();
                }
                (openSections.empty() ? &root : openSections.back())
                    ->children.push_back(std::move(node));
                openSections.push_back(placed);
                attachment = placed;
                break;
            case OutlineEntry::Kind::sceneHeading:
                (openSections.empty() ? &root : openSections.back())
                    ->children.push_back(std::move(node));
                // The heading takes the notes that follow but stays off the stack, so the next
                // heading becomes its sibling.
                attachment = placed;
                break;
        }
    }
    std::vector<OutlineNode> nodes;
    nodes.reserve(root.children.size());
    for (const auto& child : root.children) {
        nodes.push_back(convert(*child));
    }
    return nodes;
}

const OutlineTreeBuilder& OutlineTree::builder() {
    static const TreeBuilder instance;
    return instance;
}

}  // namespace vivevod
