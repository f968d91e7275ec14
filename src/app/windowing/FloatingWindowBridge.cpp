/*
 * Makes the window around a zero-sized child float: a ParentChange or Show event queues a call to
 * configure() for whichever window holds the child by then.
 */
#include "windowing/FloatingWindowBridge.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace vivevod {

FloatingWindowBridge::FloatingWindowBridge(bool fullScreenAuxiliary, bool aggressiveFocus,
                                           QWidget* parent)
    : QWidget(parent),
      m_fullScreenAuxiliary(fullScreenAuxiliary),
      m_aggressiveFocus(aggressiveFocus) {
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FloatingWindowBridge::configure(QWidget* window, bool, bool aggressiveFocus) {
    if (window == nullptr) {
        return;
    }
    // Set only when missing: the change hides and reshows a visible window, which can bring the
    // bridge another Show event, and this test keeps that from going round again.
    if (!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (visible) {
            window->show();  // changing flags hides a shown window
        }
    }
    window->raise();
    if (aggressiveFocus) {
        window->activateWindow();
    }
}

bool FloatingWindowBridge::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        QPointer<FloatingWindowBridge> self(this);
        QTimer::singleShot(0, this, [self] {
            // Without a parent, window() would be the bridge itself, so one taken out before the
            // timer fires does nothing.
            if (self && self->parentWidget() != nullptr) {
                configure(self->window(), self->m_fullScreenAuxiliary, self->m_aggressiveFocus);
            }
        });
    }
    return QWidget::event(event);
}

}  // namespace vivevod
