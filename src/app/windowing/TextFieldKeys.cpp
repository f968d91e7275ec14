/*
 * Decides whether a key belongs to a text field. Both queries look at the receiver first and then
 * at the focus widget, using the same type test. The first query stops there, while the second
 * sends the field a synthetic shortcut override and reads the answer from the event's accepted
 * flag.
 */
#include "windowing/TextFieldKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vivevod {

namespace {

bool isTextField(const QObject* object) {
    if (object == nullptr) {
        return false;
    }
    // A combo box is judged by its own editable flag, so one that only offers a list does not
    // count.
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

bool TextFieldKeys::fieldUsesKey(const QObject* receiver, const QKeyEvent& key) {
    QObject* field = nullptr;
    if (isTextField(receiver)) {
        // The const is dropped because sendEvent() needs a mutable receiver.
        field = const_cast<QObject*>(receiver);
    } else if (QWidget* focus = QApplication::focusWidget(); isTextField(focus)) {
        field = focus;
    }
    if (field == nullptr) {
        return false;
    }
    // Asked as Qt asks before a shortcut: the field (and the filters installed on it) accept
    // the override for the keys they act on.
    QKeyEvent probe(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text(),
                    key.isAutoRepeat(), ushort(key.count()));
    // Key events start out accepted, so without this an override that nobody handled would read as
    // used.
    probe.ignore();
    // Delivery is synchronous, so the answer is ready on return and the probe can live on the
    // stack.
    QCoreApplication::sendEvent(field, &probe);
    return probe.isAccepted();
}

}  // namespace vivevod
