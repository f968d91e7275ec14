#pragma once

#include "windowing/UnsavedChangesRegistry.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace vivevod {

class OOBView;

// The application's delegate: the launch sequence, every way a document reaches the application
// from outside a document window (command line, a second launch, the desktop entry, URLs), the
// window factories, the reaction to windows closing, and the quit with its unsaved-changes
// review. One per process, created by main() after the QApplication.
//
// Services of subsystems that are not built yet are reached through `services`: each slot is
// called at its step of the launch or quit and does nothing while unset.
//
// It is one piece (over 600 lines with its source) because launch, open, close and quit share
// the two launch flags and the window factories, and the order between them is the behaviour.
//
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
  public:
    enum class ReopenAction { focusOOB, focusEditor, focusPicker, openPicker, activate };
    enum class TerminateReply { now, cancel, later };

    // Launch and quit steps owned by other subsystems, in the order they run.
    struct Services {
        std::function<void()> startTelemetry;                // launch 4
        std::function<void()> installTableReadTelemetry;     // launch 5
        std::function<void()> installAuthChangeObservers;    // launch 6
        std::function<void()> startAuthCoordinator;          // launch 7
        std::function<void()> refreshVoiceCapabilities;      // launch 8
        std::function<void()> startSyncBootstrapper;         // launch 9
        std::function<void()> startRecoveryKitPrompt;        // launch 10
        std::function<void()> startWritingSessionTracker;    // launch 11
        std::function<void()> installPendingEditKeyMonitor;  // launch 13
        // A URL of the application's scheme, after the shell logged its scheme (launch 15).
        std::function<void(const QUrl&)> handleOpenURL;
        // Resets the writing-statistics store (quit tear-down).
        std::function<void()> resetWritingStats;
    };

    // Accepted document extensions, compared lower-cased: "fol", "fountain", "fdx", "pdf".
    static const QStringList& documentExtensions();
    // An accepted extension on anything at the path (a window says why a folder or a file that
    // cannot be read does not open).
    static bool isAcceptedDocument(const QUrl& url);
    // Why a file asked for on the command line (or handed over by a later launch) opens no
    // window at all: nothing at the path, or a file of a kind Vivevod does not open. None when
    // it is accepted.
    static std::optional<QString> whyNotOpened(const QUrl& url);
    // The accepted documents among command-line arguments after the program path (paths or
    // file:// addresses, SingleInstance::callsFromArguments()), skipping switches (arguments
    // that begin with "-") and the value of a switch that takes one; in order, without repeats.
    // None when the command line is refused.
    static QList<QUrl> documentsFromArguments(const QStringList& arguments);

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* instance();

    Services services;

    // The document window's root view; without it a document window is empty.
    std::function<QWidget*()> contentFactory;
    // The start window; a StartupWindowView with the default services when unset.
    std::function<QWidget*()> startupWindowFactory;
    // The onboarding window's root view; without it the onboarding cannot be shown.
    std::function<OOBView*()> onboardingViewFactory;
    // Asks "Are you sure you want to quit Vivevod?"; true for Quit. The assistant panel's quit
    // alert (VevozPanelView::quitConfirmation) when unset.
    std::function<bool()> quitConfirmation;
    // Ends the process's event loop; QCoreApplication::quit() when unset.
    std::function<void()> terminateApplication;
    // Whether a background update check may run now, and the check itself (launch 14).
    std::function<bool()> canCheckForUpdates;
    std::function<void()> checkForUpdatesInBackground;
    // The older-edition check that follows the start window at launch.
    std::function<void()> legacyEditionCheck;

    bool launchedWithDocument() const { return m_launchedWithDocument; }
    bool isFinishedLaunching() const { return m_isFinishedLaunching; }

    // -- Launch --
    void applicationDidFinishLaunching(const QStringList& arguments);
    void showFirstWindow();

    // -- Opening --
    // A single document from outside (the file manager, a second launch); false when refused.
    bool queueOpenRequest(const QString& path);
    // Several documents at once; the refused ones are dropped.
    void openURLs(const QList<QUrl>& urls);
    void openEditorWindow(const std::optional<QUrl>& url);
    void showOnboardingWindow();
    // A second launch without documents (the Linux form of clicking the dock icon).
    ReopenAction reopen();
    // A URL passed to the application ("vivevod://..."): logged by scheme only.
    void handleOpenURL(const QString& text);
    void clearRecentDocuments();

    // -- Windows --
    void showStartupWindow();
    QWidget* existingStartupWindow() const;
    QWidget* existingEditorWindow() const;
    QWidget* existingOnboardingWindow() const;

    // -- Quit --
    // Asks to quit, as the Quit command does. `later` while the unsaved-changes review runs
    // (it ends in terminated() or terminationCancelled()); `now` has already quit.
    TerminateReply terminate();
    bool terminationPending() const { return m_terminationPending; }

  signals:
    void launchFinished();
    void windowOpened(QWidget* window);
    void terminated();
    void terminationCancelled();

  private:
    TerminateReply applicationShouldTerminate();
    void replyToTermination(UnsavedChangesRegistry::ReviewResult result);
    void hideAllWindowsForQuit();
    void tearDownForQuit();
    void handleWindowWillClose(QWidget* window);
    void handleOnboardingClosedWithoutExit();
    void handleOpenRecent(const QUrl& url);
    void activate(QWidget* window);
    bool confirmQuit();

    bool m_launchedWithDocument = false;
    bool m_isFinishedLaunching = false;
    bool m_terminationPending = false;
    QPointer<QObject> m_keyProbe;
};

}  // namespace vivevod
