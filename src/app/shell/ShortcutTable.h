#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>
#include <span>

namespace vivevod {

// The application's keyboard shortcuts, in one reviewed place. The design's key equivalents
// map Command to Ctrl, Option to Alt and Control to Meta. No entry may take a key that the
// platform binds to a standard text-editing action (Ctrl+Backspace deletes a word, Ctrl+Left
// moves by a word, ...): those keys belong to the text (TextEditingKeys).
struct ShortcutTable {
    ShortcutTable() = delete;

    struct Entry {
        QString command;  // the menu title, or the broadcast or action it sends
        QKeySequence keys;
        // The standard key whose meaning the entry carries (Save is Ctrl+S everywhere), when it
        // has one; it may share that standard key's binding and no other.
        std::optional<QKeySequence::StandardKey> standardMeaning;
    };

    static std::span<const Entry> entries();
    // The entry of a command, or nothing.
    static const Entry* entry(const QString& command);
};

}  // namespace vivevod
