/*
 * Finds the handler of an editing action by climbing from a start widget through its parents and
 * asking each CommandTarget on the way.
 */
#include "windowing/ActionRouter.h"

#include "platform/CommandTarget.h"

#include <QApplication>
#include <QWidget>

namespace vivevod {

namespace {

CommandTarget* findTarget(QWidget* start, const QString& action) {
    for (QWidget* widget = start; widget != nullptr; widget = widget->parentWidget()) {
        // The cast gives null for a widget that is no CommandTarget, and a target that declines
        // the action is passed over too, so an outer one can still answer.
        auto* target = dynamic_cast<CommandTarget*>(widget);
        if (target != nullptr && target->respondsToAction(action)) {
            return target;
        }
    }
    return nullptr;
}

QWidget* startWidget() {
    QWidget* focus = QApplication::focusWidget();
    // Both can be null; the search then ends at once and send() returns false.
    return focus != nullptr ? focus : QApplication::activeWindow();
}

}  // namespace

CommandTarget* ActionRouter::targetFor(const QString& action) {
    return findTarget(startWidget(), action);
}

bool ActionRouter::send(const QString& action, const QVariant& sender) {
    return sendFrom(startWidget(), action, sender);
}

bool ActionRouter::sendFrom(QWidget* start, const QString& action, const QVariant& sender) {
    CommandTarget* target = findTarget(start, action);
    if (target == nullptr) {
        return false;
    }
    target->performAction(action, sender);
    return true;
}

}  // namespace vivevod
