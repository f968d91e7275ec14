#include "windowing/TextFieldKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vivevod {

namespace {

bool isTextField(const QObject* object) {
    if (object == nullptr) {
        return false;
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(object)) {
        return combo->isEditable();
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(object)) {
        return !edit->isReadOnly();
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(object)) {
        return !edit->isReadOnly();
    }
    return qobject_cast<const QLineEdit*>(object) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(object) != nullptr;
}

}  // namespace

bool TextFieldKeys::typedInTextField(const QObject* receiver) {
    return isTextField(receiver) || isTextField(QApplication::focusWidget());
}

}  // namespace vivevod
