#pragma once

class QKeyEvent;
class QObject;

namespace vivevod {

// Keys typed in a text field belong to that field: an application-wide key filter asks here
// before it takes a key. A text field is a line edit, a text or plain-text edit, a spin box or an
// editable combo box; the script editor is none of these, so the keys meant for it still reach
// the filters made for it.
//
// A filter that carries commands on chords (Ctrl with a key) asks the field instead whether it
// uses the chord itself: a field says so as it says it to Qt's own shortcuts, by accepting the
// shortcut override Qt sends it before any shortcut (a line edit takes its editing chords, Ctrl+Z
// or Ctrl+Backspace; a field that acts on a chord of its own accepts it too). A chord the field
// does not use is a command, not typing.
//
// GUI thread only.
namespace TextFieldKeys {

// Whether a key event delivered to `receiver` was typed in a text field: the receiver or the
// widget with the keyboard focus (a key that a field let through reaches its parents too) is one.
bool typedInTextField(const QObject* receiver);

// Whether the text field that `key` was typed in (as typedInTextField() finds it) uses that key
// itself: it accepts the key's shortcut override. False outside a text field.
bool fieldUsesKey(const QObject* receiver, const QKeyEvent& key);

}  // namespace TextFieldKeys

}  // namespace vivevod
