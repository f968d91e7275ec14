#pragma once

#include "shell/SingleInstance.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace vivevod {

class AppDelegate;
class LegacyEditionCheck;
class MainMenu;
class TableReadCommands;
class DocumentRecovery;

// The application itself: its delegate, its menus, the single-instance channel and the
// older-edition check, wired together. main() makes one after the QApplication and calls
// start() with the command line.
//
// Main thread only.
class VivevodApplication : public QObject {
    Q_OBJECT
  public:
    // `contentFactory` makes the document window's root view.
    explicit VivevodApplication(std::function<QWidget*()> contentFactory,
                                QObject* parent = nullptr);
    ~VivevodApplication() override;

    AppDelegate& delegate() { return *m_delegate; }
    MainMenu& menu() { return *m_menu; }
    SingleInstance& channel() { return m_channel; }

    // Runs the launch; the command line's own verbs follow once it has finished.
    void start(const QStringList& arguments);
    // What the process ends with besides the event loop's own status: 1 once a verb of the
    // command line failed or a file it named opened nothing (it said why on standard error),
    // else 0. A command line whose verb failed and that left no document window ends at once.
    int commandLineStatus() const { return m_commandLineStatus; }
    // Answers one call of the single-instance channel (also the command line's own).
    SingleInstance::Reply handle(const SingleInstance::Call& call);

    // Opens a new document window as File ▸ New does.
    void openNewWindow();

    // The recovery copies of untitled documents: once launch has finished, the copies an
    // earlier run left are offered for reopening. None (the default): nothing is offered.
    void setRecovery(DocumentRecovery* recovery) { m_recovery = recovery; }

  private:
    // The settings window's hosted panes and the routes to the settings, update and About
    // windows.
    void wireSettings();
    void wireTableRead();
    void openUpdateWindow();
    void openAboutWindow();
    // The sign-in coordinator's and the sign-in observers' launch steps and the URL hand-off.
    void wireAccount();
    // Launch telemetry, the writing-session tracker and the statistics reset at quit.
    void wireTelemetry();
    // What an Open call asked for that opens no window, each as "<path>: <why>"; once any is,
    // the window says so too.
    QStringList refusedOpens(const SingleInstance::Call& call);

    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainMenu> m_menu;
    std::unique_ptr<TableReadCommands> m_tableReadCommands;
    std::unique_ptr<LegacyEditionCheck> m_legacy;
    SingleInstance m_channel;
    DocumentRecovery* m_recovery = nullptr;
    int m_commandLineStatus = 0;
};

}  // namespace vivevod
