#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>
#include <span>

namespace vivevod {

// The application's keyboard shortcuts, in one reviewed place. The design's key equivalents
// map Command to Ctrl, Option to Alt and Control to Meta. No entry may take a key that the
// platform binds to a standard text-editing action (Ctrl+Backspace deletes a word, Ctrl+Left
// moves by a word, ...): those keys belong to the text (TextEditingKeys). No entry takes the Super
// (Meta) key, which GNOME and KDE keep for the desktop, and no two entries share keys: every
// window's shortcuts are listed here, so none is ambiguous.
struct ShortcutTable {
    ShortcutTable() = delete;

    // Where an entry's keys work.
    enum class Scope {
        menuBar,         // an item of the shared menus of every window (MainMenu)
        playMenu,        // an item of the Play menu of the document windows (TableReadCommands)
        documentWindow,  // a key of the document window itself, in no menu (WindowKeys)
        prompter,        // the prompter's window and, while one is open, its floating panels
    };

    struct Entry {
        QString command;  // the menu title, or the broadcast or action it sends
        QKeySequence keys;
        // The standard key whose meaning the entry carries (Save is Ctrl+S everywhere), when it
        // has one; it may share that standard key's binding and no other.
        std::optional<QKeySequence::StandardKey> standardMeaning;
        Scope scope = Scope::menuBar;
    };

    static std::span<const Entry> entries();
    // The entry of a command, or nothing.
    static const Entry* entry(const QString& command);
};

}  // namespace vivevod
