#pragma once

#include "platform/SettingsSignals.h"
#include "shell/DeveloperUnlock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vivevod {

class FocusMenuContents;
class UserDefaults;

// The application's menus. They are built once and shared by the menu bar of every window, so
// a check mark or an enabled state is the same everywhere and a shortcut works in whichever
// window is active. Items never touch a document: each one asks for a command through
// CommandNames::post() (named by its action's "vivevod.broadcast" property), sends an editing
// action through the ActionRouter ("vivevod.action"), writes a view setting and emits its
// SettingsSignals signal (named by "vivevod.settingSignal"), or acts on the application. Shortcuts
// come from the ShortcutTable; the standard Edit items show their keys without taking them, as
// those keys belong to the focused text.
//
// Check marks are read from the preferences whenever a menu is about to show and whenever a
// preference changes, so a change made elsewhere is reflected.
//
// Over 600 lines with its source: the menu bar is one table of items, and splitting it would
// only scatter that table.
//
// Main thread only.
class MainMenu : public QObject {
    Q_OBJECT
  public:
    // What the application supplies.
    struct Hooks {
        std::function<void()> quit;
        std::function<void()> openNewWindow;    // File ▸ New
        std::function<void()> findOldInstalls;  // Help ▸ Find Old Vivevod Installs…
        // The focused document's own title-page setting, when it has one.
        std::function<std::optional<bool>()> documentTitlePageVisible;
        std::function<QList<QUrl>()> recentDocuments;
        std::function<void()> clearRecentDocuments;
        // Help ▸ Check for Updates…: opens the update window and starts a check.
        std::function<void()> checkForUpdates;
        // The Debug menu (sample script, revision demo, benchmark): development builds only.
        bool developerCommands = DeveloperUnlock::available;
    };

    MainMenu(Hooks hooks, UserDefaults& defaults, QObject* parent = nullptr);
    ~MainMenu() override;

    // A new menu bar holding the shared menus, for `window`.
    QMenuBar* createMenuBar(QWidget* window) const;
    const QList<QMenu*>& menus() const { return m_menus; }
    // Adds a menu of another area (the Account menu), made without a parent, before Help and
    // takes it over; menu bars made afterwards show it.
    void addMenuBeforeHelp(QMenu* menu);

    // The Back and Forward items follow the navigation state of the focused editor.
    void setNavigationState(bool canGoBack, bool canGoForward);

    // Re-reads every check mark and enabled state.
    void refresh();

    // The help pages (configuration values).
    static QUrl whatsNewURL();
    static QUrl documentationURL();
    static QUrl fountainSyntaxURL();
    static QUrl fountainURL();

    // The Open Recent submenu, rebuilt from the recent documents.
    void rebuildOpenRecent();

  private:
    QMenu* addMenu(const QString& title);
    QAction* broadcastItem(QMenu* menu, const QString& title, const char* name,
                           const char* symbol = nullptr);
    QAction* actionItem(QMenu* menu, const QString& title, const QString& action,
                        const char* symbol = nullptr);
    QAction* toggleItem(QMenu* menu, const QString& title, const QString& key, bool unsetValue,
                        SettingsSignals::Signal changed, const char* symbol = nullptr);
    QAction* linkItem(QMenu* menu, const QString& title, const QUrl& url);
    void applyShortcut(QAction* action, const QString& title) const;

    void buildFileMenu();
    void buildEditMenu();
    void buildFormatMenu();
    void buildRevisionMenu();
    void buildViewMenu();
    void buildFocusMenu();
    void buildGoMenu();
    void buildDebugMenu();
    void buildHelpMenu();
    void rebuildRevisionGenerations();
    void refreshRevisionChecks();
    // The editing items of a menu that is about to show take the state the target of their
    // action gives (enabled, title); when it hides they are enabled again under their own title.
    void validateItems(QMenu* menu);
    void restoreItems(QMenu* menu);
    void refreshTitlePageToggle();

    struct Toggle {
        QAction* action;
        QString key;
        bool unsetValue;
    };

    Hooks m_hooks;
    UserDefaults& m_defaults;
    QList<QMenu*> m_menus;
    std::vector<Toggle> m_toggles;
    FocusMenuContents* m_focus = nullptr;
    QMenu* m_openRecent = nullptr;
    QMenu* m_generations = nullptr;
    QAction* m_revisionModeToggle = nullptr;
    QAction* m_noneGeneration = nullptr;
    QList<QAction*> m_generationItems;
    QAction* m_titlePageToggle = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
};

}  // namespace vivevod
