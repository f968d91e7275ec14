/*
 * Filters a window's close events and swallows those that the callback defers. The guard is found
 * again as a direct child of the window, so no separate table of guards is needed.
 */
#include "windowing/WindowCloseGuard.h"

#include <QCloseEvent>
#include <QWidget>

namespace vivevod {

WindowCloseGuard::WindowCloseGuard(QWidget* window, OnClose onClose)
    : QObject(window), m_window(window), m_onClose(std::move(onClose)) {}

WindowCloseGuard* WindowCloseGuard::install(QWidget* window, OnClose onClose) {
    if (window == nullptr) {
        return nullptr;
    }
    // Deleting the earlier guard also removes its event filter, so one close never asks two
    // callbacks.
    delete of(window);
    auto* guard = new WindowCloseGuard(window, std::move(onClose));
    window->installEventFilter(guard);
    return guard;
}

WindowCloseGuard* WindowCloseGuard::of(const QWidget* window) {
    return window != nullptr
               ? window->findChild<WindowCloseGuard*>(QString(), Qt::FindDirectChildrenOnly)
               : nullptr;
}

bool WindowCloseGuard::windowShouldClose() {
    return !m_onClose || m_onClose(m_window) == WindowCloseDecision::allow;
}

bool WindowCloseGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close && !windowShouldClose()) {
        // Ignoring the event tells its sender the close was refused; returning true keeps it from
        // the window's own handler.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vivevod
