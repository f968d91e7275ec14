#pragma once

#include <QPointF>

#include <optional>

class QMenu;

namespace vivevod {

class EditorCanvas;

// The editor view's context menu, built afresh for every right click, in fixed sections: the
// misspelled word under the click (suggestions, add to dictionary, ignore), look up and web
// search of the selection, Cut / Copy / Paste, Mark As, Writing Tools (only with a writing
// tools service), Element Type with its seven kinds, Centered, Lock or Unlock Scene Number on a
// scene heading, Transformations, Speech, and the read-aloud items while voice features are
// enabled. Every item names its command ("vivevod.action"), its symbol ("vivevod.symbol") and
// carries its represented object as the action's data; choosing it performs the command on the
// view with that object. Items keep the enabled state given when the menu was built.
//
// GUI thread only.
struct EditorContextMenu {
    EditorContextMenu() = delete;

    // Places the caret at the clicked character unless the click fell inside the selection,
    // then builds the menu ("Editor"), parented to the view. `viewportPosition` is the click in
    // viewport pixels; none when the menu was asked for from the keyboard.
    static QMenu* build(EditorCanvas& view, std::optional<QPointF> viewportPosition);
};

}  // namespace vivevod
