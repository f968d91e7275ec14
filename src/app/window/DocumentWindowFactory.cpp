#include "window/DocumentWindowFactory.h"

#include "window/ContentView.h"
#include "windowing/WindowManager.h"

#include <QApplication>

namespace vivevod {

DocumentWindowFactory::DocumentWindowFactory(DocumentSession::Environment environment,
                                             DocumentSession::Links links, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)), m_links(links) {
    m_links.opener = this;
    m_links.panels = nullptr;  // every window its own dialogs
    m_links.prompts = nullptr;
}

void DocumentWindowFactory::openWindow(Content content) {
    createWindow(content);
}

ContentView* DocumentWindowFactory::createWindow(Content content) {
    auto* window = new ContentView(m_environment, m_links);
    WindowManager::shared().registerWindow(window);
    if (m_onCreated) {
        m_onCreated(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    window->loadContentLater(content);
    return window;
}

}  // namespace vivevod
