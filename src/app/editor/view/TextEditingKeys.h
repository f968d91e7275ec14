#pragma once

#include <QKeySequence>

#include <span>

class QKeyEvent;

namespace vivevod {

// The keys that belong to the editor's text: the standard keys of movement, selection,
// deletion, line breaks, the clipboard, undo and redo, and the keys that type text. No menu
// shortcut may take one of them.
struct TextEditingKeys {
    TextEditingKeys() = delete;

    static std::span<const QKeySequence::StandardKey> standardKeys();
    // Whether `event` is one of the standard keys, Tab or Shift-Tab without a command modifier,
    // or a key that types a printable character.
    static bool matches(const QKeyEvent* event);
};

}  // namespace vivevod
