/*
 * Has the window manager open a window, then looks up its content view and asks it to load the
 * requested content. If a step yields nothing, the call ends there without an error.
 */
#include "window/WindowFactoryOpener.h"

#include "window/ContentView.h"
#include "windowing/WindowManager.h"

#include <QWidget>

namespace vivevod {

WindowFactoryOpener& WindowFactoryOpener::shared() {
    static WindowFactoryOpener opener;
    return opener;
}

void WindowFactoryOpener::openWindow(Content content) {
    WindowManager& manager = WindowManager::shared();
    if (!manager.openEditor()) {
        return;
    }
    if (content == Content::standard) {
        return;
    }
    // The factory registers the window it made last.
    const QList<QWidget*> windows = manager.documentWindows();
    if (windows.isEmpty()) {
        return;
    }
    QWidget* window = windows.last();
    // The window may be the content view itself or merely contain it.
    ContentView* view = qobject_cast<ContentView*>(window);
    if (!view) {
        view = window->findChild<ContentView*>();
    }
    if (view) {
        view->loadContentLater(content);
    }
}

}  // namespace vivevod
