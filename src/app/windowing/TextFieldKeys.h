#pragma once

class QObject;

namespace vivevod {

// Keys typed in a text field belong to that field: an application-wide key filter asks here
// before it takes a key. A text field is a line edit, a text or plain-text edit, a spin box or an
// editable combo box; the script editor is none of these, so the keys meant for it still reach
// the filters made for it.
//
// GUI thread only.
namespace TextFieldKeys {

// Whether a key event delivered to `receiver` was typed in a text field: the receiver or the
// widget with the keyboard focus (a key that a field let through reaches its parents too) is one.
bool typedInTextField(const QObject* receiver);

}  // namespace TextFieldKeys

}  // namespace vivevod
