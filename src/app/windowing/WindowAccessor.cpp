/*
 * Reports the hosting window to a callback through a zero-delay timer, so the parent chain is read
 * after the current event has been handled.
 */
#include "windowing/WindowAccessor.h"

#include <QEvent>
#include <QTimer>

namespace vivevod {

WindowAccessor::WindowAccessor(std::function<void(QWidget*)> onWindow, QWidget* parent)
    : QWidget(parent), m_onWindow(std::move(onWindow)) {
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void WindowAccessor::refresh() {
    QPointer<WindowAccessor> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self.isNull() || !self->m_onWindow) {
            return;
        }
        // Without a parent, window() would return this widget itself, so that case is reported as
        // null.
        QWidget* host = self->parentWidget() != nullptr ? self->window() : nullptr;
        self->m_onWindow(host);
    });
}

bool WindowAccessor::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        refresh();
    }
    return QWidget::event(event);
}

}  // namespace vivevod
