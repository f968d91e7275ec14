/*
 * Runs the application's life from launch to quit: it decides which window comes first, routes
 * documents and URLs, and settles when closing a window ends the program. Documents to open go
 * into PendingOpenURLs, and an open-recent broadcast announces them once launch has finished;
 * during onboarding a single pending document is held instead. Quitting passes through an optional
 * confirmation and a review of unsaved changes, which may answer later, so m_terminationPending
 * keeps a second quit from starting meanwhile. Much work is put off to the next turn of the event
 * loop, so that it sees the state after the current event.
 */
#include "shell/AppDelegate.h"

#include "PerfInterval.h"
#include "assistant/VevozPanelView.h"
#include "documents/StartupWindowView.h"
#include "onboarding/OOBSessionFlag.h"
#include "onboarding/OOBView.h"
#include "platform/AppUpdater.h"
#include "platform/UserDefaults.h"
#include "renderkit/widgets/ThemeStore.h"
#include "shell/DeveloperUnlock.h"
#include "shell/DocumentWindow.h"
#include "shell/ShellLogging.h"
#include "shell/SingleInstance.h"
#include "windowing/CommandNames.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentDocuments.h"
#include "windowing/RecentsSignals.h"
#include "windowing/WindowEvents.h"
#include "windowing/WindowIdentifier.h"
#include "windowing/WindowManager.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace vivevod {

namespace {

// The delegate constructed last; null before the first is constructed and after that one is
// destroyed.
AppDelegate* g_instance = nullptr;

// Measures how long a key press waited between the window system and its dispatch. Reads the
// clock only while the performance category is on; never consumes or alters the event.
class KeyDownLagProbe : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !lcShellPerf().isDebugEnabled()) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // A timestamp of 0 gives nothing to measure from, and repeats of a held key are not
        // separate presses, so neither is logged.
        if (key->timestamp() == 0 || key->isAutoRepeat()) {
            return false;
        }
        // Key timestamps are milliseconds of the window system's monotonic clock.
        const double now = double(QDeadlineTimer::current().deadline());
        // A key stamped 5000 and seen here at 5012 logs 12.00ms. Both clocks count whole
        // milliseconds, so the decimals are always zero.
        const double lag = now - double(key->timestamp());
        qCDebug(lcShellPerf, "keyDown.preDispatch lag=%.2fms", lag);
        return false;
    }
};

}  // namespace

// Lower case and without the dot, to match QFileInfo::suffix().toLower(): "draft.v2.FDX" is looked
// up as "fdx".
const QStringList& AppDelegate::documentExtensions() {
    static const QStringList extensions = {QStringLiteral("fol"), QStringLiteral("fountain"),
                                           QStringLiteral("fdx"), QStringLiteral("pdf")};
    return extensions;
}

bool AppDelegate::isAcceptedDocument(const QUrl& url) {
    // A file of this computer: a file:// address naming a host is not one.
    if (!url.isLocalFile() || !url.host().isEmpty()) {
        return false;
    }
    const QFileInfo info(url.toLocalFile());
    // Anything at the path: a folder or a file this user cannot read opens a window that says
    // why it cannot be opened, rather than nothing at all.
    return documentExtensions().contains(info.suffix().toLower()) && info.exists();
}

// Gives a reason only for a path on this computer; an accepted document and an address that is not
// a local file both give nullopt. Existence is tested first, so a missing notes.txt is reported as
// "no such file", an existing one as a type Vivevod does not open.
std::optional<QString> AppDelegate::whyNotOpened(const QUrl& url) {
    if (isAcceptedDocument(url) || !url.isLocalFile() || !url.host().isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) {
        return QStringLiteral("%1: no such file").arg(info.filePath());
    }
    return QStringLiteral("%1: not a file Vivevod opens (.fol, .fountain, .fdx or .pdf)")
        .arg(info.filePath());
}

QList<QUrl> AppDelegate::documentsFromArguments(const QStringList& arguments) {
    // The command line read as a later launch hands it over: its Open call's files.
    QList<QUrl> documents;
    // Arguments that cannot be read as calls give no documents, so the launch goes on as if none
    // were named.
    const auto calls = SingleInstance::callsFromArguments(arguments);
    if (!calls) {
        return documents;
    }
    for (const SingleInstance::Call& call : *calls) {
        if (call.method != QLatin1String("Open")) {
            continue;
        }
        for (const QString& address : call.arguments) {
            const QUrl url(address);
            // A file named twice is taken once: showFirstWindow() opens one editor for each queued
            // URL, so a repeat would open a second window.
            if (isAcceptedDocument(url) && !documents.contains(url)) {
                documents.append(url);
            }
        }
    }
    return documents;
}

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
    g_instance = this;
}

// Clears the pointer only if it still refers to this object, so destroying an older delegate does
// not unset a newer one.
AppDelegate::~AppDelegate() {
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

AppDelegate* AppDelegate::instance() {
    return g_instance;
}

// The order matters. The factories come first because every later window is made through them, and
// the command-line documents are queued before showFirstWindow() counts them. That call waits for
// the next turn, so the connections made at the end are in place when the first window appears.
void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
    // 1. Window factories.
    WindowManager& manager = WindowManager::shared();
    manager.editorFactory = [this](const std::optional<QUrl>& url) { openEditorWindow(url); };
    manager.oobPresenter = [this] { showOnboardingWindow(); };

    // 2. Key-down probe for the performance log.
    if (m_keyProbe.isNull()) {
        auto* probe = new KeyDownLagProbe(this);
        qApp->installEventFilter(probe);
        m_keyProbe = probe;
    }

    // 3. Command-line documents.
    const QList<QUrl> documents = documentsFromArguments(arguments);
    if (!documents.isEmpty()) {
        // Makes showFirstWindow() open editors instead of the start window.
        m_launchedWithDocument = true;
        for (const QUrl& url : documents) {
            PendingOpenURLs::shared().append(url);
        }
    }

    // 4 to 11: services of other subsystems, each once, in order.
    for (const auto* step :
         {&services.startTelemetry, &services.installTableReadTelemetry,
          &services.installAuthChangeObservers, &services.startAuthCoordinator,
          &services.refreshVoiceCapabilities, &services.startSyncBootstrapper,
          &services.startRecoveryKitPrompt, &services.startWritingSessionTracker}) {
        // A service that was not supplied is an empty function, and calling one would throw.
        if (*step) {
            (*step)();
        }
    }
    // 12. The developer-unlock key monitor (development builds only).
#ifdef VIVEVOD_DEVELOPER_MODE
    DeveloperUnlock::shared().install();
#endif
    // 13.
    if (services.installPendingEditKeyMonitor) {
        services.installPendingEditKeyMonitor();
    }

    // 14. A background update check two seconds from now, when the updater allows one.
    QTimer::singleShot(2000, this, [this] {
        // The hooks are read when the timer fires, not when it is armed, so they may be set up to
        // two seconds after this method returns.
        if (canCheckForUpdates && checkForUpdatesInBackground && canCheckForUpdates()) {
            checkForUpdatesInBackground();
        }
    });

    // 15. URLs arrive through the command line and the single-instance channel (main and
    // SingleInstance call handleOpenURL()).

    // 16. The first window, on the next turn.
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->showFirstWindow();
        }
    });

    // 17. Window closing and the open-recent broadcast.
    connect(&WindowEvents::shared(), &WindowEvents::windowWillClose, this,
            &AppDelegate::handleWindowWillClose);
    CommandSignals& commands = CommandSignals::shared();
    connect(&commands, &CommandSignals::openRecent, this, &AppDelegate::handleOpenRecent);
    // The start window on request, from any window.
    connect(&commands, &CommandSignals::showStartup, this, &AppDelegate::showStartupWindow);
    // The onboarding window on request.
    connect(&commands, &CommandSignals::showOOB, this, [] {
        if (WindowManager::shared().oobPresenter) {
            WindowManager::shared().oobPresenter();
        }
    });
}

// Onboarding takes precedence over documents, and documents over the start window. The flag is set
// first, so that an open request made from here on is broadcast as well as queued.
void AppDelegate::showFirstWindow() {
    m_isFinishedLaunching = true;
    WindowManager& manager = WindowManager::shared();
    if (OOBSessionFlag::shared().active) {
        if (manager.oobPresenter) {
            manager.oobPresenter();
        }
        if (QWidget* startup = existingStartupWindow()) {
            startup->close();
        }
    } else if (m_launchedWithDocument) {
        // Three queued URLs open three editors; an empty queue still opens one. The count is taken
        // before the loop, so a queue that changes as windows open does not alter it. openEditor()
        // gets no URL because the URLs are already queued.
        const qsizetype count = std::max<qsizetype>(1, PendingOpenURLs::shared().size());
        for (qsizetype i = 0; i < count; ++i) {
            manager.openEditor();
        }
        // Closed after the editors are open: handleWindowWillClose() quits the application when
        // the start window goes and no document window is left.
        if (QWidget* startup = existingStartupWindow()) {
            startup->close();
        }
    } else {
        if (QWidget* startup = existingStartupWindow()) {
            activate(startup);
        } else {
            showStartupWindow();
        }
        if (legacyEditionCheck) {
            QTimer::singleShot(0, this, [this] {
                // Tested again because the hook may have been cleared between arming the timer and
                // this turn.
                if (legacyEditionCheck) {
                    legacyEditionCheck();
                }
            });
        }
    }
    emit launchFinished();
}

// Answers false, changing nothing, when the file is not accepted. A relative path is resolved
// against the current working directory. During onboarding a later request replaces the document
// held before it.
bool AppDelegate::queueOpenRequest(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (!isAcceptedDocument(url)) {
        return false;
    }
    m_launchedWithDocument = true;
    if (OOBSessionFlag::shared().active) {
        oobPendingDocumentURL() = url;
        return true;
    }
    PendingOpenURLs::shared().append(url);
    // Before launch has finished, queueing is enough: showFirstWindow() opens an editor for what
    // it finds. Afterwards nobody counts the queue again, so the broadcast is needed.
    if (m_isFinishedLaunching) {
        CommandNames::postOpenRecent(url);
    }
    return true;
}

// Unaccepted URLs are dropped silently, and if none remain the launch state is untouched.
void AppDelegate::openURLs(const QList<QUrl>& urls) {
    QList<QUrl> accepted;
    for (const QUrl& url : urls) {
        if (isAcceptedDocument(url)) {
            accepted.append(url);
        }
    }
    if (accepted.isEmpty()) {
        return;
    }
    m_launchedWithDocument = true;
    if (OOBSessionFlag::shared().active) {
        // The onboarding holds one document: of several opened together, the first.
        oobPendingDocumentURL() = accepted.first();
        return;
    }
    // All URLs are queued before the first is announced, so whoever answers the first broadcast
    // finds the complete queue.
    for (const QUrl& url : accepted) {
        PendingOpenURLs::shared().append(url);
    }
    if (m_isFinishedLaunching) {
        for (const QUrl& url : accepted) {
            CommandNames::postOpenRecent(url);
        }
    }
}

// Acts only when no document window exists. If two URLs are broadcast with none open, the first
// opens an editor here, and for the second the count is already 1, so this does nothing.
void AppDelegate::handleOpenRecent(const QUrl& url) {
    if (m_isFinishedLaunching && WindowManager::shared().documentWindowCount() < 1) {
        // Closing the start window first does not quit the application: the check in
        // handleWindowWillClose() waits for the next turn, and the editor is registered by then.
        if (QWidget* startup = existingStartupWindow()) {
            startup->close();
        }
        WindowManager::shared().openEditor(url);
    }
}

// The window is not handed the URL; it goes into the queue before the window's content is made.
void AppDelegate::openEditorWindow(const std::optional<QUrl>& url) {
    if (url) {
        PendingOpenURLs::shared().append(*url);
    }
    // emplace() destroys the previous interval before it constructs the next, so making, showing
    // and activating are timed one after another without overlap.
    std::optional<PerfInterval> step(std::in_place, "window.make", nullptr);
    auto* window = new DocumentWindow(contentFactory ? contentFactory() : nullptr);
    WindowManager::shared().registerWindow(window);
    // A window made after the theme was chosen takes its look now: the store touches the
    // document windows only when the theme changes.
    ThemeStore::shared().applyToWindows();
    window->setMinimumSize(800, 600);
    // The usual size, or as much as the screen's available area holds on a smaller one, the
    // window's frame included.
    window->resize(1500, 900);
    window->fitToScreen();
    step.emplace("window.show", nullptr);
    window->show();
    step.emplace("window.activate", nullptr);
    activate(window);
    step.reset();
    emit windowOpened(window);
}

void AppDelegate::showOnboardingWindow() {
    QWidget* window = OOBView::present([this]() -> OOBView* {
        OOBView* view = onboardingViewFactory ? onboardingViewFactory() : nullptr;
        if (view != nullptr) {
            // Connected where the view is built, so each view is connected once however often the
            // onboarding is presented.
            connect(view, &OOBView::closedWithoutExit, this,
                    &AppDelegate::handleOnboardingClosedWithoutExit);
        }
        return view;
    });
    if (window != nullptr) {
        emit windowOpened(window);
    }
}

void AppDelegate::handleOnboardingClosedWithoutExit() {
    // Nothing is stored and the onboarding stays due. With no other window left there is nothing
    // to come back to (no dock icon here): the application quits, and the next launch shows the
    // onboarding again.
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_terminationPending ||
            WindowManager::shared().documentWindowCount() > 0) {
            return;
        }
        // A visible window with an identifier keeps the application running. Top-level widgets
        // without one, such as tooltips, do not count.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->isWindow() &&
                !WindowIdentifier::of(window).isEmpty()) {
                return;
            }
        }
        self->terminate();
    });
}

// Chooses an action, carries it out and returns it to the caller. Onboarding comes first, then
// documents, then the start window: with the start window and two documents open, an editor is
// focused. With none of these, another visible widget means activating what is there, and
// otherwise the start window is opened.
AppDelegate::ReopenAction AppDelegate::reopen() {
    const int documents = WindowManager::shared().documentWindowCount();
    ReopenAction action;
    if (existingOnboardingWindow() != nullptr) {
        action = ReopenAction::focusOOB;
    } else if (existingStartupWindow() != nullptr) {
        action = documents > 0 ? ReopenAction::focusEditor : ReopenAction::focusPicker;
    } else if (documents > 0) {
        action = ReopenAction::focusEditor;
    } else {
        bool visible = false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            visible = visible || window->isVisible();
        }
        action = visible ? ReopenAction::activate : ReopenAction::openPicker;
    }
    switch (action) {
        case ReopenAction::focusOOB:
            activate(existingOnboardingWindow());
            break;
        case ReopenAction::focusEditor:
            activate(existingEditorWindow());
            break;
        case ReopenAction::focusPicker:
            activate(existingStartupWindow());
            break;
        case ReopenAction::openPicker:
            if (QWidget* startup = existingStartupWindow()) {
                activate(startup);
            } else {
                showStartupWindow();
            }
            break;
        case ReopenAction::activate:
            if (QWidget* active = QApplication::activeWindow()) {
                activate(active);
            }
            break;
    }
    return action;
}

void AppDelegate::handleOpenURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing rejects malformed text, and text without a scheme, such as "scripts/a.fol",
    // is dropped too. QUrl lower-cases the scheme, so "VIVEVOD:" passes the comparison below.
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    // Only the scheme is logged: the rest of a URL may carry a sign-in token.
    qCInfo(lcShell, "URL received: scheme=%s", qPrintable(url.scheme()));
    if (url.scheme() != QLatin1String("vivevod")) {
        qCInfo(lcShell, "URL scheme mismatch: ignoring");
        return;
    }
    if (services.handleOpenURL) {
        services.handleOpenURL(url);
    }
}

void AppDelegate::clearRecentDocuments() {
    RecentDocuments::standard().clear();
    emit RecentsSignals::shared().recentsChanged();
}

void AppDelegate::showStartupWindow() {
    if (QWidget* startup = existingStartupWindow()) {
        activate(startup);
        return;
    }
    QWidget* window = startupWindowFactory ? startupWindowFactory() : new StartupWindowView();
    // Named before it is shown, so that existingStartupWindow() finds it by its identifier and a
    // second request activates this window instead of making another. It has no owner here, hence
    // deletion on close.
    window->setObjectName(QString::fromLatin1(WindowIdentifier::startup));
    StartupWindowView::configureWindow(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    activate(window);
    emit windowOpened(window);
}

namespace {

// Returns the first match, or null. With `visibleOnly` a window that is hidden but not yet deleted
// is passed over, so callers do not bring back one that has been closed.
QWidget* findWindow(const char* identifier, bool visibleOnly) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (WindowIdentifier::is(window, identifier) && (!visibleOnly || window->isVisible())) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

QWidget* AppDelegate::existingStartupWindow() const {
    return findWindow(WindowIdentifier::startup, true);
}

QWidget* AppDelegate::existingEditorWindow() const {
    return findWindow(WindowIdentifier::editor, true);
}

QWidget* AppDelegate::existingOnboardingWindow() const {
    return findWindow(WindowIdentifier::oob, true);
}

// Accepts null, so the result of a lookup can be passed straight in. A minimized window is
// restored first, since raising alone would not bring it back.
void AppDelegate::activate(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// -- Quit --

AppDelegate::TerminateReply AppDelegate::terminate() {
    if (m_terminationPending) {
        return TerminateReply::later;  // a review is under way; it answers this request too
    }
    // On `now` the windows are already hidden and the teardown is done, so only the signal and the
    // exit remain. On `later` replyToTermination() does that work once the review answers; on
    // `cancel` nothing more happens.
    const TerminateReply reply = applicationShouldTerminate();
    if (reply == TerminateReply::now) {
        emit terminated();
        if (terminateApplication) {
            terminateApplication();
        } else {
            QCoreApplication::quit();
        }
    }
    return reply;
}

bool AppDelegate::confirmQuit() {
    return quitConfirmation ? quitConfirmation() : VevozPanelView::quitConfirmation();
}

// Two gates: the confirmation, then the review of unsaved changes. A quit started by the updater
// skips the first but not the second.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    const bool confirm =
        UserDefaults::standard().boolForKey(QStringLiteral("vivevod.confirmBeforeQuit"));
    const bool byUpdater = UpdaterQuitCoordinator::shared().isUpdaterInitiatedTermination;
    // confirmQuit() stands last, so the question appears only when the preference is on, a
    // document is open and the updater did not start the quit.
    if (confirm && WindowManager::shared().documentWindowCount() >= 1 && !byUpdater &&
        !confirmQuit()) {
        return TerminateReply::cancel;
    }
    if (UnsavedChangesRegistry::shared().hasRegisteredWindows()) {
        // Set before the review starts: a review that answered during the call would clear the
        // flag, and setting it afterwards would block every later quit.
        m_terminationPending = true;
        QPointer<AppDelegate> self(this);
        UnsavedChangesRegistry::shared().reviewBeforeQuit(
            [self](UnsavedChangesRegistry::ReviewResult result) {
                if (self) {
                    self->replyToTermination(result);
                } else {
                    // With the delegate gone nothing can finish the quit, so the coordinator is
                    // told that it was cancelled.
                    UpdaterQuitCoordinator::shared().terminationWasCancelled();
                }
            });
        return TerminateReply::later;
    }
    hideAllWindowsForQuit();
    tearDownForQuit();
    return TerminateReply::now;
}

// Finishes a quit that was answered `later`. The flag is cleared first, so that after a cancel the
// next terminate() starts afresh. Otherwise the steps match the immediate quit: hide, tear down,
// announce, exit.
void AppDelegate::replyToTermination(UnsavedChangesRegistry::ReviewResult result) {
    m_terminationPending = false;
    if (result == UnsavedChangesRegistry::ReviewResult::cancel) {
        UpdaterQuitCoordinator::shared().terminationWasCancelled();
        emit terminationCancelled();
        return;
    }
    hideAllWindowsForQuit();
    tearDownForQuit();
    emit terminated();
    if (terminateApplication) {
        terminateApplication();
    } else {
        QCoreApplication::quit();
    }
}

// Windows are hidden, not closed: hide() sends no close event, so the windows' close handling does
// not run during the quit.
void AppDelegate::hideAllWindowsForQuit() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->setWindowOpacity(0);
            window->hide();
        }
    }
}

void AppDelegate::tearDownForQuit() {
    if (services.resetWritingStats) {
        services.resetWritingStats();
    }
    // Sync's quit flush observes QCoreApplication::aboutToQuit and waits there, within its own
    // time budget, for enqueues still in flight; no hosted database client needs shutting down.
}

void AppDelegate::handleWindowWillClose(QWidget* window) {
    // Read now, because the window may be deleted before the next turn. The deferred checks use
    // only this delegate and the window count, which by then should no longer include the closing
    // window.
    const QString identifier = WindowIdentifier::of(window);
    QPointer<AppDelegate> self(this);
    if (identifier == QLatin1String(WindowIdentifier::startup)) {
        // Closing the start window quits only if nothing else is going on: after it gave way to an
        // editor the count is 1 and the application stays, as it does during onboarding.
        QTimer::singleShot(0, this, [self] {
            if (self && !OOBSessionFlag::shared().active &&
                WindowManager::shared().documentWindowCount() == 0 && !self->m_terminationPending) {
                self->terminate();
            }
        });
    } else if (identifier == QLatin1String(WindowIdentifier::editor)) {
        // Closing one of two editors leaves a count of 1 and changes nothing; closing the last
        // brings back the start window, unless a quit is under review.
        QTimer::singleShot(0, this, [self] {
            if (self && WindowManager::shared().documentWindowCount() == 0 &&
                !self->m_terminationPending) {
                self->showStartupWindow();
            }
        });
    }
}

}  // namespace vivevod
