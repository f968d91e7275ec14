#pragma once

class QShortcut;
class QWidget;

namespace vivevod {

// The keys that close a small window as they close a dialog: Escape, Ctrl+W (the menus' Close)
// and the desktop's own Close keys, from anywhere in `window`. The shortcut is named
// "closeKeys" and belongs to `window`.
//
// GUI thread only.
namespace CloseKeys {

QShortcut* install(QWidget* window);

}  // namespace CloseKeys

}  // namespace vivevod
