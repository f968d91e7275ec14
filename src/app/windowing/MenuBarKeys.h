#pragma once

class QMenuBar;

namespace vivevod {

// Escape in a menu of a window's menu bar closes the menu and gives the keys back to the widget
// that had them before the menu opened, as menus do on the Linux desktops. Qt would leave the
// keys on the menu bar (its keyboard mode, on the menu's title), where nothing on screen shows
// them and the next keys act on the bar: Return opened the menu again, Ctrl+Z undid through it.
// Escape in a submenu still goes back to its parent menu; Alt and F10 still put the keys on the
// bar when the writer asks for it.
//
// GUI thread only.
namespace MenuBarKeys {

// Watches the menus `bar` shows now (menus shared by several bars are watched once).
void install(QMenuBar* bar);

}  // namespace MenuBarKeys

}  // namespace vivevod
