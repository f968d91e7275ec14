#pragma once

#include <QKeySequence>
#include <QTextCursor>

#include <optional>
#include <span>

class QKeyEvent;

namespace vivevod {

// The keys that belong to the editor's text, as one table from the platform's standard key to
// what the editor does with it: movement and selection, deletion, line breaks, the clipboard,
// undo and redo, and Tab; besides them every key that types text. No menu shortcut may take one
// of them.
struct TextEditingKeys {
    TextEditingKeys() = delete;

    enum class Action {
        undo,
        redo,
        copy,
        cut,
        paste,
        selectAll,
        // Deletes the selection, or from the caret to where `move` takes it.
        deleteBy,
        newParagraph,
        tab,
        backtab,
        // Moves the caret (extending the selection when `extend`).
        moveBy,
        // Moves the caret a screen up or down.
        pageUp,
        pageDown,
        // Belongs to the text but does nothing in the editor.
        reserved,
    };

    struct Binding {
        QKeySequence::StandardKey key = QKeySequence::UnknownKey;
        Action action = Action::reserved;
        QTextCursor::MoveOperation move = QTextCursor::NoMove;
        bool extend = false;
    };

    // The table, in matching order.
    static std::span<const Binding> bindings();
    // The standard keys of the table.
    static std::span<const QKeySequence::StandardKey> standardKeys();
    // What `event` does in the text: the first binding of the table it matches, or Tab, Shift-Tab
    // and Shift-Backspace; nothing for any other key (typed text included).
    static std::optional<Binding> binding(const QKeyEvent* event);
    // Whether `event` is one of the standard keys, Tab or Shift-Tab without a command modifier,
    // or a key that types a printable character.
    static bool matches(const QKeyEvent* event);
    // Whether `event` matches `key` only through the desktops' line-edit deletions on Control and
    // a letter (Control-D, -K and -U delete on X11 desktops): those stay with the application's
    // shortcuts (Focus Mode, Underline) and the text never takes them.
    static bool yieldsToApplication(QKeySequence::StandardKey key, const QKeyEvent* event);
};

}  // namespace vivevod
