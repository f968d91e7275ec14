/*
 * Builds one shortcut from the platform's Close keys plus Escape and Ctrl+W and ties it to the
 * window's close().
 */
#include "windowing/CloseKeys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace vivevod {

QShortcut* CloseKeys::install(QWidget* window) {
    QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ControlModifier | Qt::Key_W)}) {
        // The platform's list may already hold one of these, so each is added only when missing.
        if (!closeKeys.contains(keys)) {
            closeKeys.append(keys);
        }
    }
    auto* closeKey = new QShortcut(window);
    closeKey->setObjectName(QStringLiteral("closeKeys"));
    closeKey->setKeys(closeKeys);
    QObject::connect(closeKey, &QShortcut::activated, window, &QWidget::close);
    return closeKey;
}

}  // namespace vivevod
