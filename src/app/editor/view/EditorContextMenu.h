#pragma once

#include <QPointF>

#include <optional>

class QMenu;

namespace vivevod {

class EditorCommands;
class EditorEngine;
class EditorSpellcheck;
class EditorViewport;
struct LineActionSlots;

// The editor view's context menu, built afresh for every right click (and for the Menu key and
// Shift+F10, which open it at the caret), in fixed sections: the misspelled word under the click
// or, from the keyboard, at the caret (suggestions, add to dictionary, ignore), look up and web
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
    // What the menu reads and where its items go.
    struct Sources {
        EditorEngine& document;
        EditorViewport& viewport;
        EditorSpellcheck& spellcheck;
        EditorCommands& commands;
        const LineActionSlots& lineActions;
        // Whether a writing tools service and a definition look-up are installed.
        bool writingTools = false;
        bool lookUp = false;
    };

    static QMenu* build(const Sources& view, std::optional<QPointF> viewportPosition);
};

}  // namespace vivevod
