/*
 * Turns a text change into the block numbers it covers now, and works back from them to the last
 * one it covered before.
 */
#include "editor/layout/BlockChange.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace vivevod {

BlockChange BlockChange::of(const QTextDocument& document, int position, int added, int oldCount) {
    QTextBlock firstBlock = document.findBlock(position);
    if (!firstBlock.isValid()) {
        firstBlock = document.lastBlock();
    }
    QTextBlock lastBlock = document.findBlock(position + added);
    if (!lastBlock.isValid()) {
        lastBlock = document.lastBlock();
    }
    BlockChange change;
    change.first = firstBlock.blockNumber();
    change.last = std::max(change.first, lastBlock.blockNumber());
    // Blocks after the change shift by the count's growth: from 10 to 12 blocks, last 5 gives
    // oldLast 3.
    change.oldLast = change.last - (document.blockCount() - oldCount);
    return change;
}

}  // namespace vivevod
