#pragma once

#include <QMainWindow>

class QListWidget;

namespace vivevod {

// A minimal start window, shown when the application has no document window: "New Screenplay",
// "Open…" and the recent documents. It stands in for the full start window (library, cloud
// documents, templates and tutorials), which is built elsewhere and then replaces it through
// AppDelegate::startupWindowFactory. Its buttons post the same broadcasts as the menus, so the
// application opens the documents.
//
// Main thread only.
class StartupWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit StartupWindow(QWidget* parent = nullptr);

  private:
    void reloadRecents();
    void openFromDialog();

    QListWidget* m_recents;
    std::uint64_t m_recentsToken = 0;
};

}  // namespace vivevod
