#pragma once

#include "prompter/PrompterController.h"

#include <QKeySequence>

#include <optional>

namespace vivevod {

// The prompter's keys, in one table: plain Space, Right and Page Down go to the next line, Left
// and Page Up to the previous one, Home back to the top, Escape closes; Ctrl+. pauses, Ctrl+=
// (or +) and Ctrl+- (or U+2212) change the text size; Alt+Up and Alt+Down change the speed
// (Ctrl+Alt with the arrows belongs to the desktop's workspaces). Only Ctrl, Alt and Meta take
// part in the match, and exactly; Shift and the keypad are ignored. The floating panels answer
// chords only (below), none of them a key of a menu.
struct PrompterKeys {
    PrompterKeys() = delete;

    static std::optional<PrompterCommand> command(int key, Qt::KeyboardModifiers modifiers);
    // The chords of the speed commands, as the help texts name them.
    static QKeySequence faster() { return QKeySequence(Qt::AltModifier | Qt::Key_Up); }
    static QKeySequence slower() { return QKeySequence(Qt::AltModifier | Qt::Key_Down); }
    // The line keys of the floating panels, which work from every window of the application
    // while a panel is open: Alt with Page Up and Page Down, as the full-screen window takes
    // Page Up and Page Down. Alt with Left and Right is the document window's Back and Forward,
    // and Ctrl+Alt with them switches the desktop's workspaces.
    static QKeySequence previousLine() { return QKeySequence(Qt::AltModifier | Qt::Key_PageUp); }
    static QKeySequence nextLine() { return QKeySequence(Qt::AltModifier | Qt::Key_PageDown); }
    // Pause and resume: the full-screen window's key, which the floating panels answer too (the
    // Play menu's Play is Ctrl+Alt+Space).
    static QKeySequence pause() { return QKeySequence(Qt::ControlModifier | Qt::Key_Period); }
    // Back to the top, from a floating panel.
    static QKeySequence backToTop() {
        return QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Return);
    }
};

}  // namespace vivevod
