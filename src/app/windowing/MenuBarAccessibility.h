#pragma once

namespace vivevod {

// What a screen reader meets in a window's menu bar: one menu item per top-level menu, named by
// its title without the mnemonic marker ("File"), with the menu as its one child.
//
// The application's menus are shared: every window's menu bar shows the same QMenu objects. Qt's
// own interface for a menu bar keeps one item per menu for the whole process, bound to the first
// bar that showed it, so once that window closed every other bar's items were void (a screen
// reader met null children and said nothing for Alt+F). With install() each menu bar has items
// of its own, which live as long as their bar.
//
// GUI thread only.
namespace MenuBarAccessibility {

// Makes every QMenuBar's accessible interface the one above (once; later calls do nothing).
// Call before the first menu bar is asked for its interface.
void install();

}  // namespace MenuBarAccessibility

}  // namespace vivevod
