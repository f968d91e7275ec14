#pragma once

#include <QKeySequence>

namespace vivevod {

// The document window's own keys, which no menu item carries: Ctrl+0 shows or hides the Vevoz
// panel, F6 and Shift+F6 move the keyboard focus to the next and the previous pane (the sidebar,
// the find bar, the script and the Vevoz panel, as far as they are shown), as F6 does in the
// GNOME and KDE applications. The shell's shortcut table lists them with the menus' keys.
struct WindowKeys {
    WindowKeys() = delete;

    static QKeySequence vevozPanel() { return QKeySequence(Qt::ControlModifier | Qt::Key_0); }
    static QKeySequence nextPane() { return QKeySequence(Qt::Key_F6); }
    static QKeySequence previousPane() { return QKeySequence(Qt::ShiftModifier | Qt::Key_F6); }
};

}  // namespace vivevod
