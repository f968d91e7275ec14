#pragma once

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace vivevod {

// Return and Enter in a window that has a default button, for windows that are not dialogs: the
// focused button of `window`, when a button has the focus, is pressed as Space would press it;
// otherwise (or when the focused button is the chosen one of an exclusive choice) `defaultButton`,
// while it is shown and enabled. A key with Ctrl, Alt or Meta, or any
// other key, is left alone. True when the key was taken (and accepted).
//
// GUI thread only.
namespace DefaultButton {

bool pressForReturn(QWidget* window, QKeyEvent* event, QAbstractButton* defaultButton);

}  // namespace DefaultButton

}  // namespace vivevod
