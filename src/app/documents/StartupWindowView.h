#pragma once

#include "documents/StartupStreakWidget.h"
#include "documents/UnifiedDocumentRow.h"
#include "windowing/CommandSignals.h"

#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vivevod {

class DocumentListView;
class StartupLibrarySource;
class SyncSignals;
class ThemeStore;
class UserDefaults;

// The start window ("startup"): the small fixed-size window shown at launch when no document is
// being opened and again when the last document window closes. Its main screen holds two panels:
// the action column (hero, "New Screenplay", "Import Screenplay", "Tutorials & Docs", the writing
// streak card, the version and "Send Feedback") and the documents column (the recent files and,
// while sync is on, the cloud documents, with "Browse…"). The third action switches to the
// tutorials screen: the featured tutorial, the "Start a Script" templates, the "Explore" entries
// and a note; its back button (Escape) returns. Return presses the focused button, else "New
// Screenplay" on the main screen.
//
// It opens documents only through the editor-window factory (WindowManager), then closes itself:
// a file (recent, browsed, dropped, a bundled tutorial or template), or nothing for a new
// screenplay. Bundled files are Fountain files, so they open as untitled documents, and they are
// never added to the recent documents. While it is the active window it answers File > Open and
// the three imports with its own open panel, and hands the sample, benchmark and revision-demo
// commands to a new document window by posting them again there.
//
// The cloud part of the list, its refresh, downloads and removals come from a
// StartupLibrarySource; unconnected, the list holds the recent files alone. The streak card
// reads a WritingStreakSource; unconnected, it shows its signed-out face.
//
// One piece (over 600 lines with its source) because the two screens, the list and the window's
// commands share one state: the rows, the downloads in flight and the screen shown.
//
// GUI thread only.
class StartupWindowView : public QWidget {
    Q_OBJECT

  public:
    struct TemplateEntry {
        QString icon;
        QString title;
        QString subtitle;
        std::optional<QString> resource;  // a bundled Fountain file's base name
        std::optional<QUrl> externalURL;
        bool disabled = false;
        std::optional<QString> trailingIcon;
    };

    struct Environment {
        UserDefaults* defaults = nullptr;         // the standard ones when null
        SyncSignals* syncSignals = nullptr;       // the shared one when null
        ThemeStore* themeStore = nullptr;         // the shared store when null
        StartupLibrarySource* library = nullptr;  // unconnected: recent files only
        WritingStreakSource* streaks = nullptr;   // unconnected: signed-out face
        StartupStreakWidget::Actions streakActions;
        // The bundled samples folder (BundledResources::directory() when empty).
        QString resourcesDirectory;
        // Opens a document window, for a file or empty (WindowManager's factory when unset).
        std::function<void(const std::optional<QUrl>&)> openEditor;
        // Opens a web or mail address (the desktop's handler when unset).
        std::function<void(const QUrl&)> openExternal;
        // The open panel: one file among these extensions (all supported ones when empty); none
        // when cancelled. A file dialog over the window when unset.
        std::function<std::optional<QString>(const QStringList& extensions)> chooseFile;
        // The row context menu's choice (the menu shown at the pointer when unset).
        std::function<QAction*(QMenu& menu)> contextMenuChoice;
        // The remove-from-cloud confirmation: true for "Remove from Cloud" (an alert when
        // unset).
        std::function<bool(const QString& title, const QString& message)> confirmCloudPurge;
        QString feedbackAddress = QStringLiteral("feedback@vivevod.app");
        QUrl documentationURL = QUrl(QStringLiteral("https://vivevod.app/docs/"));
    };

    static constexpr int contentWidth = 680;
    static constexpr int contentHeight = 600;

    // With the default services.
    explicit StartupWindowView(QWidget* parent = nullptr);
    explicit StartupWindowView(Environment environment, QWidget* parent = nullptr);

    // The catalogue of the tutorials screen.
    TemplateEntry featuredTutorial() const;
    std::vector<TemplateEntry> startTemplates() const;
    std::vector<TemplateEntry> exploreEntries() const;

    // --- window lookup and chrome
    // The first top-level window whose identifier is exactly "startup", visible or not.
    static QWidget* existingStartupWindow();
    // The first visible top-level window whose identifier is "editor".
    static QWidget* existingEditorWindow();
    // Centres `window` in the available area of its screen (of the primary screen when it has
    // none); leaves it where it is without any screen.
    static void centerWindowOnScreen(QWidget* window);
    // The start window's chrome: its own window, fixed content size 680 x 600, no maximise or
    // full screen, centred.
    static void configureWindow(QWidget* window);
    // The application's version; "0.0" when it has none.
    static QString appVersionString();

    // Puts the application's menu bar above the window's content.
    void setMenuBar(QMenuBar* menuBar);

    // --- state
    const std::vector<UnifiedDocumentRow>& documentRows() const { return m_documentRows; }
    const QString& version() const { return m_version; }
    bool showingTutorials() const { return m_showingTutorials; }
    void setShowingTutorials(bool showing);
    const QSet<QString>& downloadingDocIds() const { return m_downloadingDocIds; }
    const std::map<QString, SyncDownloadOutcome>& downloadFailures() const {
        return m_downloadFailures;
    }

    // --- operations
    void onAppearActions();
    void reloadDocumentRows();
    // Opens a file in a new document window (noting it as recent unless it is bundled) and
    // closes the start window.
    void openDocument(const QString& path);
    void presentOpenPanel(const QStringList& extensions);
    // The accepted dropped files are opened; true when at least one qualified.
    bool handleDrop(const QList<QUrl>& urls);
    void forwardCommandToNewEditor(CommandSignals::Signal command);
    void startNewScreenplay();
    void sendFeedback();
    void openTemplateEntry(const TemplateEntry& entry);
    void openBundledTemplate(const QString& name);
    void openRow(const UnifiedDocumentRow& row);
    void downloadToThisMac(const UnifiedDocumentRow& row);
    void refreshFromCloud();
    bool showsCloudControls() const;
    // The context menu's "Remove from Cloud…": asks, then removes the cloud copy.
    void confirmCloudPurge(const UnifiedDocumentRow& row);
    void purgeFromCloud(const UnifiedDocumentRow& row);
    const std::optional<UnifiedDocumentRow>& pendingCloudPurge() const {
        return m_pendingCloudPurge;
    }

    // --- parts, for tests
    QList<QWidget*> actionRows() const;
    // The document list (an item view over the rows).
    DocumentListView* documentList() const { return m_documentList; }
    // The "No recent documents." note, while it shows.
    QLabel* emptyListLabel() const {
        return m_emptyList && !m_emptyList->isHidden() ? m_emptyList : nullptr;
    }
    QPushButton* browseButton() const { return m_browse; }
    QToolButton* backButton() const { return m_back; }
    QList<QAbstractButton*> templateButtons() const { return m_templateButtons; }
    StartupStreakWidget* streakWidget() const { return m_streak; }
    QToolButton* refreshButton() const { return m_refresh; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void build();
    QWidget* buildActionColumn();
    QWidget* buildDocumentsColumn();
    QWidget* buildTutorialsScreen();
    QWidget* templateTile(const TemplateEntry& entry, bool featured);
    void rebuildDocumentList();
    void showRowMenu(const UnifiedDocumentRow& row, QPoint globalPosition);
    void closeStartWindow();
    bool isKeyWindow() const;

    Environment m_env;
    std::vector<UnifiedDocumentRow> m_documentRows;
    QString m_version;
    bool m_showingTutorials = false;
    QSet<QString> m_downloadingDocIds;
    std::map<QString, SyncDownloadOutcome> m_downloadFailures;
    std::optional<UnifiedDocumentRow> m_pendingCloudPurge;

    QVBoxLayout* m_outer = nullptr;
    QStackedWidget* m_screens = nullptr;
    QWidget* m_mainScreen = nullptr;
    QWidget* m_tutorialsScreen = nullptr;
    QList<QWidget*> m_actionRows;
    QLabel* m_emptyList = nullptr;
    DocumentListView* m_documentList = nullptr;
    QPushButton* m_browse = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_refresh = nullptr;
    QList<QAbstractButton*> m_templateButtons;
    StartupStreakWidget* m_streak = nullptr;
    QLabel* m_versionLabel = nullptr;
};

}  // namespace vivevod
