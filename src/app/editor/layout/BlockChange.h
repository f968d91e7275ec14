#pragma once

class QTextDocument;

namespace vivevod {

// How a change of the document's text maps its paragraphs (blocks): the blocks [first, oldLast]
// of the text before the change are [first, last] now, and every block after them only moved
// (renumbered by the change in count). Those who keep something per block (the layout, the
// pagination, the authorship counts) follow a change with it.
struct BlockChange {
    int first = 0;
    int last = 0;
    int oldLast = 0;

    // The change of `added` characters at `position` of `document`, which held `oldCount`
    // blocks before it.
    static BlockChange of(const QTextDocument& document, int position, int added, int oldCount);
    // Whether the blocks before the change are known well enough to follow it: false when
    // there were none or the mapping falls outside them (a whole new text, say).
    bool followable(int oldCount) const {
        return oldCount > 0 && first >= 0 && oldLast >= first - 1 && oldLast < oldCount;
    }
};

}  // namespace vivevod
