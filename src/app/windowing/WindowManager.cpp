#include "windowing/WindowManager.h"

#include "windowing/WindowEvents.h"
#include "windowing/WindowIdentifier.h"

#include <QWidget>

namespace vivevod {

WindowManager& WindowManager::shared() {
    static WindowManager* manager = new WindowManager();  // lives as long as the process
    return *manager;
}

bool WindowManager::openEditor(const std::optional<QUrl>& url) {
    if (!editorFactory) {
        return false;
    }
    editorFactory(url);
    return true;
}

void WindowManager::registerWindow(QWidget* window) {
    if (window == nullptr || m_counted.contains(window)) {
        return;
    }
    window->setObjectName(QString::fromLatin1(WindowIdentifier::editor));
    m_counted.append(window);
    m_windows.append(window);
    ++m_documentWindowCount;
    // The count drops while the close notification is delivered, so anyone who reacts to the
    // same close one turn later sees the count without the closing window.
    connect(&WindowEvents::shared(), &WindowEvents::windowWillClose, window,
            [this, window](QWidget* closing) {
                if (closing == window) {
                    uncount(window);
                }
            });
    connect(window, &QObject::destroyed, this, [this](QObject* gone) { uncount(gone); });
    emit documentWindowCountChanged(m_documentWindowCount);
}

QList<QWidget*> WindowManager::documentWindows() const {
    QList<QWidget*> windows;
    for (const QPointer<QWidget>& window : m_windows) {
        if (window != nullptr && m_counted.contains(window.data())) {
            windows.append(window.data());
        }
    }
    return windows;
}

void WindowManager::uncount(QObject* window) {
    if (!m_counted.removeOne(window)) {
        return;
    }
    m_windows.removeIf([window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
    m_documentWindowCount = std::max(0, m_documentWindowCount - 1);
    emit documentWindowCountChanged(m_documentWindowCount);
}

}  // namespace vivevod
