#include "windowing/DefaultButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace vivevod {

bool DefaultButton::pressForReturn(QWidget* window, QKeyEvent* event,
                                   QAbstractButton* defaultButton) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        return false;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    QAbstractButton* target = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    // A choice of several that is already the chosen one has nothing left to press: Return
    // goes on with the default button, as after choosing with Space or the arrow keys.
    const bool chosenAlready = target != nullptr && target->isCheckable() &&
                               target->autoExclusive() && target->isChecked();
    if (target == nullptr || !window->isAncestorOf(target) || chosenAlready) {
        target = defaultButton;
    }
    if (target == nullptr || !target->isVisible() || !target->isEnabled()) {
        return false;
    }
    target->click();
    event->accept();
    return true;
}

}  // namespace vivevod
