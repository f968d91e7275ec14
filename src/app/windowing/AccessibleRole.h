#pragma once

#include <QAccessible>

class QWidget;

namespace vivevod {

// The role a screen reader is given for a plain widget that stands for more than its class says:
// a top-level window made of a plain widget reads as a filler unless it is told it is a dialog or
// a window, and a button that is one of several choices reads as a radio button only when told.
// Set it before anything asks for the widget's accessible interface (in its constructor); the
// widget keeps its name, description and children as Qt gives them, and a button its text as its
// name, its checked state and its press action.
//
// GUI thread only.
namespace AccessibleRole {

void set(QWidget* widget, QAccessible::Role role);

}  // namespace AccessibleRole

}  // namespace vivevod
