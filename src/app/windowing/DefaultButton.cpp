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
    if (target == nullptr || !window->isAncestorOf(target)) {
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
