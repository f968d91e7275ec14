#pragma once

#include "platform/CommandTarget.h"
#include "window/DocumentSession.h"
#include "windowing/WindowCloseGuard.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMessageBox;
class QToolButton;

namespace vivevod {

class BeatBoardView;
class EditorHost;
class LivePaginator;
class WindowFindTools;
class ResizeHandle;
class SidebarView;
class PDFImportModel;
class StatusBarView;

// The root view of a document window: the widget that shows a DocumentSession. From top to
// bottom it holds the error line (red, only while there is an error), the title strip (the
// document's name and the unsaved dot) with the toolbar row, the editor (EditorHost, attached to
// the session's document, fed with the zoom settings and paginated live; while the
// cards mode "vivevod.cardsModeVisible" is on, the beat board stands in its place and the editor
// waits hidden, so the board's moves and clicks land in it), and the status row (the window's save
// status and the editor's status bar). It accepts dropped files, asks before closing a window with
// unsaved edits, carries the menu commands to its session while its window is the active window,
// answers the editing actions sent to it (CommandTarget), shows the PDF import progress and the
// print and export sheets, and tells its session when its window becomes active.
//
// The view works on its own as a top-level window, or hosted inside another window (the
// application's document window, with its menu bar): it binds to whatever window holds it
// (bindHostWindow), so the close question, the quit review and the window title belong to the
// host window.
//
// The find bar, completion and the go-to and title page sheets come from the find tools
// (WindowFindTools); the sidebar shows the outline. The other subsystems join the window from
// outside when it is made: the assistant gives its column (setAssistantColumn), sync its binding
// bar (setBindingPromptBar) and status chip, the table read its float panel and casting sheet,
// the teleprompter its start sheet. A tint of the theme's workspace colour lies behind it all
// (ThemeTintOverlay).
//
// GUI thread only.
class ContentView : public QWidget, public CommandTarget {
    Q_OBJECT

  public:
    // The dialogs the window uses (replaced by tests).
    struct Dialogs {
        std::function<DocumentSession::AlertAnswer(const QString& message)> askToSaveChanges;
        // Prints a rendered PDF under a name (the print dialog, then the printer); none: the
        // system's.
        std::function<void(const QByteArray& pdf, const QString& documentName)> print;
    };

    // `links.panels` and `links.prompts` default to the window's own file dialogs and alerts.
    explicit ContentView(DocumentSession::Environment environment,
                         DocumentSession::Links links = {}, QWidget* parent = nullptr);
    ~ContentView() override;

    DocumentSession& session() { return *m_session; }
    EditorHost* editorHost() const { return m_editor; }
    // The sidebar column (shown while "vivevod.outlineDrawerVisible" is on) and its handle.
    SidebarView* sidebar() const { return m_sidebar; }
    ResizeHandle* sidebarHandle() const { return m_sidebarHandle; }
    StatusBarView* statusBar() const { return m_statusBar; }
    // The beat board while the cards mode is on (none otherwise), and its toolbar toggle.
    BeatBoardView* beatBoard() const;
    QToolButton* beatBoardButton() const { return m_boardButton; }
    // The revision menu of the toolbar row: "None", then one swatch per generation; it acts on
    // this window's document.
    QToolButton* revisionButton() const { return m_revisionButton; }
    // The focus menu of the toolbar row: the Focus menu's items.
    QToolButton* focusButton() const { return m_focusButton; }
    LivePaginator* paginator() const { return m_paginator.get(); }
    void setDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }
    // Puts a status bar beside the window's own save status line.
    void setStatusBar(QWidget* statusBar);
    // The bar that offers to sync the document, directly above the status bar.
    void setBindingPromptBar(QWidget* bar);
    // The assistant's column at the right of the editor (the view takes it), shown while
    // "vivevod.vevozPanelVisible" is on (the toolbar's Vevoz button, WindowKeys' Ctrl+0, the
    // menu); while
    // this window is active, the session's assistantInputFocusRequested() gives it the focus
    // (through its focus proxy, the chat's input). None until the assistant gives one.
    void setAssistantColumn(QWidget* column);
    QWidget* assistantColumn() const { return m_assistantColumn; }
    // The handle at the assistant column's leading edge: dragging it sets the column's width
    // "vivevod.vevozColumnWidth" (240 ... 520), which every window follows.
    ResizeHandle* assistantHandle() const { return m_assistantHandle; }

    // The window that holds this view (this view itself while it is a top-level window). The
    // close question, the quit review and the window title go to it; binding a different window
    // moves them there. None is ignored.
    QWidget* hostWindow() const { return m_host; }
    void bindHostWindow(QWidget* window);
    void applyWindowTitle(const QString& title);

    // Loads the sample, the revision demonstration or the benchmark document on the next turn
    // (a new window asked for one; standard loads nothing).
    void loadContentLater(DocumentWindowOpener::Content content);

    // The quit review of this window: answers through `completion` exactly once, after asking
    // the writer when the document has unsaved edits.
    void reviewUnsavedChanges(const std::function<void(DocumentSession::ReviewResult)>& completion);

    // The sheet shown now: the PDF import progress, or the print and export sheet; none.
    QWidget* presentedSheet() const;

    // The panes the keyboard focus moves between with F6 and Shift+F6 (WindowKeys), in their
    // order on screen: the sidebar column, the find bar, the script (or the beat board in its
    // place) and the assistant's column, each while it is shown.
    std::vector<QWidget*> panes() const;
    // Moves the focus into the next pane (the previous one when `forward` is false), from the
    // pane that holds it, or from the script when none does, wrapping around.
    void focusNextPane(bool forward);

    // The notification names the window carries to its session.
    static const QStringList& commandNames();

    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, const QVariant& sender) override;
    std::optional<ActionState> actionState(const QString& action) const override;

  signals:
    // The window is being destroyed: emitted first, while its editor, session and every part
    // the areas attached still stand (attachWindowAreas() detaches the areas here).
    void closingDown();

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Return on a focused button (the find bar's, the assistant's) presses it, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    class Sheet;

    // The constructor's steps: the widgets in their places, then what each one is bound to.
    void buildLayout();
    QWidget* buildTitleStrip();
    void buildToolbarButtons();
    void bindToolbar();
    void bindStatusBar();
    void bindSettings();
    void bindSession();
    void bindCommands();
    void applyThemeColors();

    void refresh();
    void refreshEditor();
    // Hands the editor the view settings it reads (focus mode and scope, typewriter scrolling,
    // Fountain markers, the Tab cycle, spelling) from the window's user defaults.
    void applyEditorSettings();
    void refreshSidebar();
    void refreshBeatBoard();
    void refreshRevisionControl();
    void refreshFindButton();
    void hostWindowClosing();
    bool actsForInactiveApplication() const;
    void restoreFocus();
    void performViewCommand(const QString& name);
    void updatePdfImportSheet();
    void showExportSheet(const QString& sheet);
    void printPDF(const QByteArray& pdf, const QString& documentName);
    // The script's file (an untitled import's: the imported file); none for an untitled script.
    std::optional<QString> documentPath() const;
    // Where a file made from the script is proposed: beside the script, else the writer's
    // documents folder.
    QString documentFolder() const;
    // The close decision of the window's close guard.
    WindowCloseDecision decideClose();
    // Asks whether to save the unsaved edits and calls `answered` with the answer: at once with
    // the tests' dialogs, else once the writer answers the sheet. While a question is up, a
    // further ask waits for its answer instead of asking again.
    void askToSave(std::function<void(DocumentSession::AlertAnswer)> answered);
    void answerPrompt(DocumentSession::AlertAnswer answer);

    std::unique_ptr<DocumentPanels> m_panels;
    std::unique_ptr<DocumentPrompts> m_prompts;
    std::unique_ptr<DocumentSession> m_session;
    Dialogs m_dialogs;
    QPointer<QWidget> m_host;
    QLabel* m_errorLine = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_dirtyDot = nullptr;
    QToolButton* m_outlineButton = nullptr;
    QToolButton* m_vevozButton = nullptr;
    QToolButton* m_findButton = nullptr;
    QPointer<QWidget> m_assistantColumn;
    ResizeHandle* m_assistantHandle = nullptr;
    QToolButton* m_boardButton = nullptr;
    QToolButton* m_revisionButton = nullptr;
    QToolButton* m_focusButton = nullptr;
    QAction* m_revisionNone = nullptr;
    std::vector<QAction*> m_revisionItems;
    QHBoxLayout* m_middle = nullptr;
    QPointer<BeatBoardView> m_board;
    EditorHost* m_editor = nullptr;
    // Find, completion, the go-to sheets and the title page editor.
    WindowFindTools* m_findTools = nullptr;
    QWidget* m_sidebarColumn = nullptr;
    SidebarView* m_sidebar = nullptr;
    ResizeHandle* m_sidebarHandle = nullptr;
    std::unique_ptr<LivePaginator> m_paginator;
    QWidget* m_statusSlot = nullptr;
    QLabel* m_statusLine = nullptr;
    StatusBarView* m_statusBar = nullptr;
    QPointer<Sheet> m_importSheet;
    QPointer<PDFImportModel> m_importModel;
    QPointer<Sheet> m_exportSheet;
    // The unsaved-changes question on screen, and who waits for its answer.
    QPointer<QMessageBox> m_closePrompt;
    std::vector<std::function<void(DocumentSession::AlertAnswer)>> m_promptWaiters;
};

}  // namespace vivevod
