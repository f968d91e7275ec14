#include "windowing/WindowEvents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace vivevod {

WindowEvents& WindowEvents::shared() {
    static WindowEvents* events = new WindowEvents();  // lives as long as the process
    return *events;
}

WindowEvents::WindowEvents() {
    QCoreApplication::instance()->installEventFilter(this);
}

bool WindowEvents::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the close event before the window and its own filters decide. An accepted
    // close hides the window synchronously, so the hide that follows within the same turn is the
    // close going ahead; a refused close hides nothing and the mark is dropped on the next turn.
    if (event->type() == QEvent::Close) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->isWindow() && widget->isVisible()) {
            m_closing.insert(widget);
            QTimer::singleShot(
                0, this, [this, key = static_cast<QObject*>(widget)] { m_closing.remove(key); });
        }
    } else if (event->type() == QEvent::Hide && m_closing.contains(watched)) {
        m_closing.remove(watched);
        if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr) {
            emit windowWillClose(widget);
        }
    }
    return false;
}

}  // namespace vivevod
