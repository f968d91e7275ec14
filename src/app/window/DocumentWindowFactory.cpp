/*
 * Builds document windows on request and brings each to the front. openWindow is the opener
 * interface's entry and forwards to createWindow, which makes the window from the stored
 * environment and links, registers it, shows it and queues any special content. Every window gets
 * the factory as its opener, so a request made in one window leads back here.
 */
#include "window/DocumentWindowFactory.h"

#include "window/DocumentWindow.h"
#include "windowing/WindowManager.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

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

DocumentWindow* DocumentWindowFactory::createWindow(Content content) {
    auto* window = new DocumentWindow(m_environment, m_links);
    WindowManager::shared().registerWindow(window);
    // The callback runs after registration but before show, so what it sets up is in place when
    // the window first appears.
    if (m_onCreated) {
        m_onCreated(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    if (content != Content::standard) {
        QPointer<DocumentWindow> guarded(window);
        // The zero timer puts loading off until control returns to the event loop, after the
        // caller has its pointer. With the window as context, destroying it first cancels the
        // call.
        QTimer::singleShot(0, window, [guarded, content] {
            if (!guarded) {
                return;
            }
            DocumentSession& session = guarded->session();
            switch (content) {
                case Content::sample:
                    session.loadSampleScript();
                    break;
                case Content::revisionDemo:
                    session.loadRevisionDemo();
                    break;
                case Content::benchmark:
                    session.performCommand(QStringLiteral("vivevod.loadBenchmark"));
                    break;
                case Content::standard:
                    break;
            }
        });
    }
    return window;
}

}  // namespace vivevod
