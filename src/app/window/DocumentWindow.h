#pragma once

#include "window/DocumentSession.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QToolButton;

namespace vivevod {

class EditorHost;
class NotificationCenter;
struct ObserverToken;

// A document window: the widget that shows a DocumentSession. From top to bottom it holds the
// error line (red, only while there is an error), the title strip (the document's name and the
// unsaved dot) with the toolbar row, the editor (EditorHost, fed with the session's elements and
// load generation and the zoom settings), and the status row. It accepts dropped files, asks
// before closing a window with unsaved edits, carries the menu commands to its session while it
// is the active window, and tells its session when it becomes active.
//
// The status bar, the sync binding bar, the side columns and the sheets of other subsystems are
// not built yet: the window keeps a slot for the status bar (setStatusBar) and shows its own
// status line until then; the sheets it is asked for are not connected.
//
// GUI thread only.
class DocumentWindow : public QWidget {
    Q_OBJECT

  public:
    // The dialogs the window uses (replaced by tests).
    struct Dialogs {
        std::function<DocumentSession::AlertAnswer(const QString& message)> askToSaveChanges;
    };

    // `links.panels` and `links.prompts` default to the window's own file dialogs and alerts.
    explicit DocumentWindow(DocumentSession::Environment environment = {},
                            DocumentSession::Links links = {}, QWidget* parent = nullptr);
    ~DocumentWindow() override;

    DocumentSession& session() { return *m_session; }
    EditorHost* editorHost() const { return m_editor; }
    void setDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }
    // Puts the status bar of the editor views in place of the window's own status line.
    void setStatusBar(QWidget* statusBar);

    // The quit review of this window: answers through `completion` exactly once, after asking
    // the writer when the document has unsaved edits.
    void reviewUnsavedChanges(const std::function<void(DocumentSession::ReviewResult)>& completion);

    // The notification names the window carries to its session.
    static const QStringList& commandNames();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void refresh();
    void refreshEditor();
    DocumentSession::AlertAnswer ask(const QString& message);

    std::unique_ptr<DocumentPanels> m_panels;
    std::unique_ptr<DocumentPrompts> m_prompts;
    std::unique_ptr<DocumentSession> m_session;
    NotificationCenter* m_center = nullptr;
    std::vector<ObserverToken> m_tokens;
    Dialogs m_dialogs;
    QLabel* m_errorLine = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_dirtyDot = nullptr;
    QToolButton* m_outlineButton = nullptr;
    QToolButton* m_vevozButton = nullptr;
    EditorHost* m_editor = nullptr;
    QWidget* m_statusSlot = nullptr;
    QLabel* m_statusLine = nullptr;
};

}  // namespace vivevod
