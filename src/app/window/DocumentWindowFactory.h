#pragma once

#include "window/DocumentSession.h"
#include "window/WindowLinks.h"

#include <QObject>

#include <functional>

namespace vivevod {

class DocumentWindow;

// Opens document windows: each new window gets the factory's environment and links (its own
// file dialogs and alerts) and the factory as its opener, is shown, claims the first pending
// file, and then loads the sample, the revision demonstration or the benchmark document when
// asked. `onCreated` sees every new window before it is shown (the shell registers it there).
// GUI thread only.
class DocumentWindowFactory final : public QObject, public DocumentWindowOpener {
    Q_OBJECT
  public:
    DocumentWindowFactory(DocumentSession::Environment environment, DocumentSession::Links links,
                          QObject* parent = nullptr);

    void setOnCreated(std::function<void(DocumentWindow*)> onCreated) {
        m_onCreated = std::move(onCreated);
    }
    void openWindow(Content content) override;
    DocumentWindow* createWindow(Content content);

  private:
    DocumentSession::Environment m_environment;
    DocumentSession::Links m_links;
    std::function<void(DocumentWindow*)> m_onCreated;
};

}  // namespace vivevod
