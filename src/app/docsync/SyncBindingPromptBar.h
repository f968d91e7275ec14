#pragma once

#include "SyncBindingPrompt.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace vivevod {

class ContentView;

// The thin bar above a document window's status bar that shows the binding prompt model: the
// offer with "Turn On Sync" and "No Thanks", then the sign-in request, the progress, the success
// note or the failure with "Try Again". No decisions of its own; with nothing to show it takes
// no space. Main thread.
class SyncBindingPromptBar : public QWidget {
    Q_OBJECT
  public:
    explicit SyncBindingPromptBar(SyncBindingPromptModel::Services services,
                                  QWidget* parent = nullptr);

    // Puts a bar with the standard services into the window and feeds it the window's document.
    static SyncBindingPromptBar* attach(ContentView& view);

    SyncBindingPromptModel& model() { return *m_model; }
    // The window's document changed (first save, save under another name): the model is told.
    void showDocument(const std::optional<QString>& url, bool isBound);
    void boundDidChange(bool isBound);

    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* secondaryButton() const { return m_secondary; }
    QPushButton* closeButton() const { return m_close; }

  private:
    void layoutPresentation();

    SyncBindingPromptModel* m_model = nullptr;
    std::optional<std::optional<QString>> m_shownURL;
    bool m_isBound = false;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_secondary = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace vivevod
