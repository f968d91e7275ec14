#include "shell/VivevodApplication.h"

#include "AuthCoordinator.h"
#include "BackendConfiguration.h"
#include "CloudFunctions.h"
#include "SyncTelemetry.h"
#include "TelemetryBootstrap.h"
#include "TelemetryClient.h"
#include "account/AccountMenu.h"
#include "account/AccountPane.h"
#include "account/AuthChangeObservers.h"
#include "account/FocusedDocumentSource.h"
#include "account/ManualTokenEntryView.h"
#include "assistant/AssistantWindows.h"
#include "assistant/ThreadStore.h"
#include "casting/VoiceCapabilityStore.h"
#include "casting/VoiceSettingsPane.h"
#include "docsync/DocumentSync.h"
#include "docsync/SyncPullPasses.h"
#include "documents/FileManagerReveal.h"
#include "documents/StartupWindowView.h"
#include "editor/view/NavigationMenuState.h"
#include "embeddings/DialogueEmbeddingsStore.h"
#include "embeddings/SceneEmbeddingsStore.h"
#include "onboarding/OOBView.h"
#include "onboarding/OnboardingServices.h"
#include "platform/AppUpdater.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"
#include "renderkit/widgets/ThemeStore.h"
#include "settings/AboutView.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsView.h"
#include "settings/SoftwareUpdates.h"
#include "settings/UpdateCheckWindow.h"
#include "shell/Alert.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentWindow.h"
#include "shell/LegacyEditionCheck.h"
#include "shell/MainMenu.h"
#include "shell/RecoveryOffer.h"
#include "shell/SyncedLibrarySource.h"
#include "shell/SystemShortcuts.h"
#include "streaks/CurrentAccount.h"
#include "streaks/StatsStreakSource.h"
#include "streaks/StreakStateStore.h"
#include "streaks/WritingCadencePane.h"
#include "streaks/WritingSessionTracker.h"
#include "streaks/WritingStatsStore.h"
#include "syncsession/SyncBootstrapper.h"
#include "syncsession/SyncEnrollment.h"
#include "syncsession/SyncPreference.h"
#include "syncsession/SyncedCloudLibrary.h"
#include "syncui/RecoveryKitEnrollment.h"
#include "syncui/RecoveryKitOffer.h"
#include "syncui/SyncSettingsPane.h"
#include "tableread/CloudCatalogProber.h"
#include "tableread/TableReadCommands.h"
#include "tableread/TableReadMenuState.h"
#include "tableread/TableReadTelemetry.h"
#include "tableread/TableReadWindows.h"
#include "window/ActiveDocument.h"
#include "windowing/CommandNames.h"
#include "windowing/RecentDocuments.h"
#include "windowing/WindowIdentifier.h"
#include "windowing/WindowManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

#ifndef VIVEVOD_WEBSITE_URL
#define VIVEVOD_WEBSITE_URL "https://vivevod.app/"
#endif
#ifndef VIVEVOD_COPYRIGHT
#define VIVEVOD_COPYRIGHT ""
#endif

namespace vivevod {

namespace {

// The voice providers, clip cache and cloud catalog probe every window's table reads share.
const TableReadFactories& liveFactories() {
    static const TableReadFactories factories = liveTableReadFactories();
    return factories;
}

// Whether the Voice pane may offer cloud voices: the account's catalog answered, now or earlier.
QCoro::Task<bool> cloudVoicesOffered() {
    const TableReadFactories& factories = liveFactories();
    if (!factories.cloudCatalog) {
        co_return false;
    }
    QCoro::Task<CloudCatalogResult> probe = factories.cloudCatalog();
    const CloudCatalogResult result = co_await std::move(probe);
    if (std::holds_alternative<CloudCatalogResult::Available>(result.value)) {
        co_return true;
    }
    const auto* offline = std::get_if<CloudCatalogResult::Offline>(&result.value);
    co_return offline && offline->catalog.has_value();
}

// The sign-in observers' view of the focused document: the project value the key document
// window last wrote.
class FocusedWindowDocument : public FocusedDocumentSource {
  public:
    std::optional<FolFile> focusedProjectFile() const override {
        return ActiveDocument::shared().folFile();
    }
};

// The writer's theme choice, kept in the application's user defaults.
class DefaultsThemeStorage final : public ThemeStore::Storage {
  public:
    explicit DefaultsThemeStorage(UserDefaults& defaults) : m_defaults(defaults) {}
    std::optional<QString> string(const QString& key) const override {
        return m_defaults.stringForKey(key);
    }
    void setString(const QString& key, const QString& value) override {
        m_defaults.setString(key, value);
    }

  private:
    UserDefaults& m_defaults;
};

// What this build sends, and where: to the analytics service the backend configuration names
// (none: no analytics at all, as TelemetryBootstrap decides), and the writing sessions to the
// service that keeps the account.
PrivacyDisclosure privacyDisclosure() {
    PrivacyDisclosure privacy;
    const auto& analytics = BackendConfiguration::shared().analytics;
    if (analytics && !analytics->projectKey.isEmpty() && !analytics->host.host().isEmpty()) {
        privacy.analyticsHost = analytics->host.host();
    }
    privacy.accountHost = CloudFunctions::baseURL().host();
    return privacy;
}

SingleInstance::Reply failure(const SystemShortcuts::Error& error) {
    SingleInstance::Reply reply;
    reply.ok = false;
    reply.errorName = error.kind == SystemShortcuts::Error::Kind::noActiveScript
                          ? QStringLiteral("NoActiveScript")
                          : QStringLiteral("NoRecentMatch");
    reply.message = error.message;
    return reply;
}

}  // namespace

VivevodApplication::VivevodApplication(std::function<QWidget*()> contentFactory, QObject* parent)
    : QObject(parent), m_delegate(std::make_unique<AppDelegate>()) {
    // The theme the writer chose last time is in force before any window is made, and every
    // later choice is kept.
    static DefaultsThemeStorage themeStorage(UserDefaults::standard());
    ThemeStore::installSharedStorage(&themeStorage);
    m_delegate->contentFactory = std::move(contentFactory);
    m_legacy = std::make_unique<LegacyEditionCheck>(UserDefaults::standard());
    m_delegate->legacyEditionCheck = [this] { m_legacy->checkAtLaunch(); };
    m_delegate->canCheckForUpdates = [] {
        return SoftwareUpdates::shared().canCheckInBackground();
    };
    m_delegate->checkForUpdatesInBackground = [] { SoftwareUpdates::shared().checkInBackground(); };

    MainMenu::Hooks hooks;
    hooks.quit = [this] { m_delegate->terminate(); };
    hooks.openNewWindow = [this] { openNewWindow(); };
    hooks.findOldInstalls = [this] { m_legacy->findOldInstalls(); };
    hooks.recentDocuments = [] { return RecentDocuments::standard().urls(); };
    hooks.clearRecentDocuments = [] { RecentDocuments::standard().clear(); };
    // The update window at once, the check on the next turn.
    hooks.checkForUpdates = [this] {
        openUpdateWindow();
        QTimer::singleShot(0, this, [] { SoftwareUpdates::shared().updater().checkForUpdates(); });
    };
    // The focused document's own title-page setting, read from its snapshot.
    hooks.documentTitlePageVisible = []() -> std::optional<bool> {
        const std::shared_ptr<const FolFile> file = ActiveDocument::shared().folFileSnapshot();
        return file ? file->current.script.metadata.showTitlePageInEditor : std::nullopt;
    };
    m_menu = std::make_unique<MainMenu>(std::move(hooks), UserDefaults::standard());
    wireSettings();
    wireTableRead();
    // The Account menu; its settings entry opens the settings window at the Account pane.
    auto* account = new AccountMenu();
    account->setTitle(QStringLiteral("&Account"));
    account->setSettingsEntry([] { SettingsView::openAt(SettingsCategory::account); });
    m_menu->addMenuBeforeHelp(account);
    wireAccount();
    wireTelemetry();
    DocumentWindow::menuBarFactory() = [this](QWidget* window) {
        return m_menu->createMenuBar(window);
    };
    // The onboarding window over the process-wide services; its sync step turns sync on through
    // the sync session's bootstrapper and enrolment.
    OnboardingServices& onboarding = OnboardingServices::shared();
    onboarding.setSyncPreferenceOn = [](SyncTelemetry::Via via) {
        SyncBootstrapper::shared().setPreference(SyncPreference::on, via);
    };
    onboarding.declineSync = [](SyncTelemetry::Via via) {
        const SyncPreference chosen = SyncPreferenceStore::load(SyncPreferenceStore::currentScope(),
                                                                UserDefaults::standard());
        if (chosen == SyncPreference::unchosen) {
            SyncBootstrapper::shared().setPreference(SyncPreference::off, via);
        }
    };
    onboarding.beginEnrollment = [] { SyncEnrollmentCoordinator::shared().begin(); };
    // Without a security key, turning sync on asks for a recovery kit in a window of its own.
    SyncEnrollmentCoordinator::shared().setRecoveryKitPresenter([](QString accountEmail) {
        RecoveryKitEnrollmentWindow::present(SyncEnrollmentCoordinator::shared(), accountEmail);
    });
    m_delegate->onboardingViewFactory = [] {
        OOBFlow::Environment environment{UserDefaults::standard(), ThemeStore::shared(),
                                         AuthCoordinator::shared(), OnboardingServices::shared()};
        environment.telemetry = &TelemetryClient::shared();
        environment.setAnalyticsOptIn = [](bool enabled) {
            TelemetryClient::shared().setOptIn(enabled);
        };
        environment.recordSyncPromptShown = [] { SyncTelemetry::shared().recordPromptShown(); };
        environment.privacy = privacyDisclosure();
        return new OOBView(std::move(environment));
    };
    // The start window, with the menus, the sign-in actions of its streak card, the writing
    // statistics it shows and the library of recent, synced and cloud documents.
    m_delegate->startupWindowFactory = [this] {
        StartupWindowView::Environment environment;
        auto* library = new SyncedLibrarySource(SyncedLibrarySource::liveInputs());
        connect(&SyncBootstrapper::shared(), &SyncBootstrapper::sessionChanged, library,
                &StartupLibrarySource::changed);
        connect(&SyncSignals::shared(), &SyncSignals::preferenceDidChange, library,
                &StartupLibrarySource::changed);
        environment.library = library;
        environment.streakActions.beginSignIn = [](bool createAccount) {
            AuthCoordinator::shared().beginBrowserSignIn(createAccount, std::nullopt);
        };
        environment.streakActions.presentManualTokenEntry = [](QWidget* over) {
            auto* sheet = new ManualTokenEntryView(AuthCoordinator::shared(), over);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        };
        // The streak card follows the sign-in coordinator and the writing statistics.
        auto* streaks =
            new StatsStreakSource(AuthCoordinator::shared(), WritingStatsStore::shared());
        environment.streaks = streaks;
        auto* view = new StartupWindowView(std::move(environment));
        streaks->setParent(view);
        library->setParent(view);
        view->setMenuBar(m_menu->createMenuBar(view));
        // An update window the updater wants on screen but that no window shows (closed with the
        // last window, or asked for before any window existed) comes back with the start window.
        QTimer::singleShot(0, view, [this] {
            const UpdaterViewState& state = SoftwareUpdates::shared().viewState();
            if (state.isWindowVisible() && !state.isWindowMounted()) {
                openUpdateWindow();
            }
        });
        return view;
    };
    // Back and Forward follow the history of the focused editor.
    NavigationMenuState& navigation = NavigationMenuState::shared();
    const auto followNavigation = [this, &navigation] {
        m_menu->setNavigationState(navigation.canGoBack(), navigation.canGoForward());
    };
    connect(&navigation, &NavigationMenuState::canGoBackChanged, this, followNavigation);
    connect(&navigation, &NavigationMenuState::canGoForwardChanged, this, followNavigation);
    m_channel.setHandler([this](const SingleInstance::Call& call) { return handle(call); });
}

void VivevodApplication::wireSettings() {
    // The panes of other areas that the settings window hosts.
    SettingsServices& settings = SettingsServices::shared();
    settings.accountPane = [] { return new AccountPane(); };
    settings.writingPane = [] { return new WritingCadencePane(StreakStateStore::shared()); };
    settings.checkForUpdates = [] { SoftwareUpdates::shared().updater().checkForUpdates(); };
    settings.updatesAvailable = [] { return SoftwareUpdates::shared().updatesAvailable(); };
    settings.setAnalyticsOptIn = [](bool enabled) { TelemetryClient::shared().setOptIn(enabled); };
    settings.privacy = privacyDisclosure();
    // The Voice category, offered while the signed-in account has voice features.
    settings.voiceCapability = &VoiceCapabilityStore::shared();
    settings.voicePane = [] {
        VoiceSettingsPane::Services services = VoiceSettingsPane::Services::live();
        services.cloudProbe = &cloudVoicesOffered;
        return new VoiceSettingsPane(std::move(services));
    };
    // The sync session and its turn-on-sync flow for the Sync category's pane.
    settings.syncSession = [] { return SyncBootstrapper::shared().session(); };
    settings.syncBootstrapper = &SyncBootstrapper::shared();
    settings.syncEnrollment = &SyncEnrollmentCoordinator::shared();
    settings.syncPane = [] {
        return SyncSettingsPane::live(SyncBootstrapper::shared(),
                                      SyncEnrollmentCoordinator::shared());
    };
    // Edit ▸ Settings… (Ctrl+Comma) and the status bar's settings button.
    CommandSignals& commands = CommandSignals::shared();
    connect(&commands, &CommandSignals::showSettings, this, [] { SettingsView::openWindow(); });
    // The update window whenever the update state asks for it; a verified package is shown in
    // the file manager.
    SoftwareUpdates::shared().updater().setRevealPackage(
        [](const QString& path) { FileManagerReveal::showItem(path); });
    // The writer installs a verified package once Vivevod has quit: the update window's quit
    // goes through the ordinary quit, with its review of unsaved scripts.
    QPointer<AppDelegate> delegate(m_delegate.get());
    SoftwareUpdates::shared().driver().setQuitRequest([delegate] {
        if (delegate) {
            delegate->terminate();
        }
    });
    connect(&commands, &CommandSignals::showUpdates, this, &VivevodApplication::openUpdateWindow);
    // Help ▸ About Vivevod.
    connect(&commands, &CommandSignals::showAbout, this, &VivevodApplication::openAboutWindow);
}

void VivevodApplication::wireTableRead() {
    // The Play menu, before the Account menu; it shows while the account has voice features.
    m_tableReadCommands = std::make_unique<TableReadCommands>(TableReadMenuState::shared());
    m_menu->addMenuBeforeHelp(m_tableReadCommands->menu());
    VoiceCapabilitySource* capability = &VoiceCapabilityStore::shared();
    m_tableReadCommands->setCapability(capability);
    TableReadWindows& windows = TableReadWindows::shared();
    windows.setCapability(capability);
    windows.setFactories([] { return liveFactories(); });
}

void VivevodApplication::openAboutWindow() {
    const auto given = [](const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    AboutView::Info info;
    info.shortVersion = given(QCoreApplication::applicationVersion());
    info.build = given(AppUpdater::currentBuild());
    info.copyright = given(QStringLiteral(VIVEVOD_COPYRIGHT));
    info.website = QUrl(QStringLiteral(VIVEVOD_WEBSITE_URL));
    info.documentation = MainMenu::documentationURL();
    AboutView::open(ThemeStore::shared(), std::move(info),
                    [](const QUrl& url) { QDesktopServices::openUrl(url); });
}

void VivevodApplication::openUpdateWindow() {
    SoftwareUpdates& updates = SoftwareUpdates::shared();
    UpdateCheckWindow::open(updates.viewState(), updates.updater(), ThemeStore::shared());
}

void VivevodApplication::wireAccount() {
    AppDelegate::Services& services = m_delegate->services;
    // The per-user stores the sign-in and sign-out notifications reload or reset; the account's
    // voice flag feeds the voice capability the Play menu and the Voice pane follow.
    services.installAuthChangeObservers = [] {
        static FocusedWindowDocument focused;
        AuthObservedStores stores;
        stores.focusedDocument = &focused;
        stores.voiceCapability = &VoiceCapabilityStore::shared();
        stores.writingStats = &WritingStatsStore::shared();
        stores.sceneEmbeddings = &SceneEmbeddingsStore::shared();
        stores.dialogueEmbeddings = &DialogueEmbeddingsStore::shared();
        stores.threads = &ThreadStore::shared();
        installAuthChangeObservers(stores);
    };
    // At launch the signed-in account's kept voice flag is published at once; the profile is
    // fetched only when the sign-in notification arrives.
    services.refreshVoiceCapabilities = [] {
        if (const std::optional<QString> uid = currentAccountUid()) {
            VoiceCapabilityStore::shared().setAccount(uid);
        }
    };
    services.startAuthCoordinator = [] { AuthCoordinator::shared().start(); };
    // The sync session follows the sign-in and the sync preference from here on.
    services.startSyncBootstrapper = [] {
        // Before any session exists: the ledger, the binder factory and the coordinator (with
        // its quit flush, deactivation and window-close checkpoints) follow the session.
        DocumentSync::install();
        // Remote changes reach this machine's files through the pull passes; lost races and
        // removals of the after-commit path go to the same conflict copies and unbinding.
        SyncPullPasses::installShared();
        SyncNetworkReachability::shared().start();
        // The cloud library shows its cached list as soon as a session exists and refreshes
        // from the service once the library is open.
        connect(&SyncSignals::shared(), &SyncSignals::sessionStateDidChange,
                &SyncedCloudLibrary::shared(), [] { SyncedCloudLibrary::shared().refresh(); });
        SyncBootstrapper::shared().start();
    };
    // The recovery kit is offered once, after the first version of a document reached the
    // sync service.
    services.startRecoveryKitPrompt = [] { RecoveryKitFirstSyncPrompt::shared().start(); };
    // "vivevod://" links: the coordinator only logs them, as the loopback listener owns the
    // hand-off of a browser sign-in.
    services.handleOpenURL = [](const QUrl& url) { AuthCoordinator::shared().handleOpenURL(url); };
}

void VivevodApplication::wireTelemetry() {
    AppDelegate::Services& services = m_delegate->services;
    // Analytics goes to the configured service only; without one, telemetry stays off.
    services.startTelemetry = [] {
        TelemetryBootstrap::Inputs inputs;
        if (const auto& analytics = BackendConfiguration::shared().analytics) {
            inputs.config = TelemetryConfig{analytics->projectKey, analytics->host};
        }
        inputs.version = QCoreApplication::applicationVersion();
        inputs.build = AppUpdater::currentBuild();
        TelemetryBootstrap::start(UserDefaults::standard(), std::move(inputs));
    };
    // Table reads, rehearsals and prompter runs report through the telemetry client.
    services.installTableReadTelemetry = [] {
        static const std::shared_ptr<TableReadTelemetry> telemetry =
            TableReadTelemetry::over(TelemetryClient::shared());
        telemetry->install();
    };
    services.startWritingSessionTracker = [] { WritingSessionTracker::shared().start(); };
    services.resetWritingStats = [] { WritingStatsStore::shared().reset(); };
    services.installPendingEditKeyMonitor = [] {
        AssistantWindows::shared().installPendingEditKeyMonitor();
    };
}

VivevodApplication::~VivevodApplication() {
    DocumentWindow::menuBarFactory() = nullptr;
}

void VivevodApplication::start(const QStringList& arguments) {
    const auto calls = SingleInstance::callsFromArguments(arguments);
    connect(
        m_delegate.get(), &AppDelegate::launchFinished, this,
        [this, calls] {
            m_channel.ready();
            if (m_recovery) {
                RecoveryOffer::present(*m_recovery);
            }
            // The command line's verbs run here once launch has finished (its documents were
            // queued by the launch itself). One that fails says why where it was typed, and the
            // process ends failing, as a later launch handing it over does.
            if (calls) {
                bool verbFailed = false;
                for (const SingleInstance::Call& call : *calls) {
                    if (call.method == QLatin1String("Activate")) {
                        continue;
                    }
                    if (call.method == QLatin1String("Open")) {
                        // The launch queued what opens; what opens nothing says why.
                        if (const QStringList refused = refusedOpens(call); !refused.isEmpty()) {
                            for (const QString& why : refused) {
                                std::fprintf(stderr, "vivevod: %s\n", qPrintable(why));
                            }
                            m_commandLineStatus = 1;
                        }
                        continue;
                    }
                    if (const SingleInstance::Reply reply = handle(call); !reply.ok) {
                        std::fprintf(stderr, "vivevod: %s\n", qPrintable(reply.message));
                        m_commandLineStatus = 1;
                        verbFailed = true;
                    }
                }
                // A command line that only asked for what failed has nothing to leave on
                // screen: it ends at once, failing, as a later launch handing it over does.
                if (verbFailed && WindowManager::shared().documentWindowCount() == 0) {
                    QTimer::singleShot(0, this, [this] { m_delegate->terminate(); });
                }
            }
        },
        Qt::SingleShotConnection);
    m_delegate->applicationDidFinishLaunching(arguments);
}

void VivevodApplication::openNewWindow() {
    // Separate windows stand in for tabs: a new document window, centred.
    WindowManager::shared().openEditor();
}

QStringList VivevodApplication::refusedOpens(const SingleInstance::Call& call) {
    QStringList refused;
    for (const QString& uri : call.arguments) {
        if (const std::optional<QString> why = AppDelegate::whyNotOpened(QUrl(uri))) {
            refused.append(*why);
        }
    }
    if (!refused.isEmpty()) {
        // Said in the window too, once the caller has its answer: a launch from a file manager
        // or a launcher has no terminal to read.
        QTimer::singleShot(0, this, [refused] {
            Alert alert;
            alert.style = Alert::Style::warning;
            alert.message =
                refused.size() == 1
                    ? QStringLiteral("Vivevod couldn't open a file it was asked to open.")
                    : QStringLiteral("Vivevod couldn't open %1 files it was asked to open.")
                          .arg(refused.size());
            alert.informative = refused.join(u'\n');
            alert.run();
        });
    }
    return refused;
}

SingleInstance::Reply VivevodApplication::handle(const SingleInstance::Call& call) {
    SingleInstance::Reply reply;
    const QString& method = call.method;
    if (method == QLatin1String("Open")) {
        QList<QUrl> documents;
        for (const QString& uri : call.arguments) {
            const QUrl url(uri);
            if (url.isLocalFile()) {
                documents.append(url);
            } else {
                m_delegate->handleOpenURL(uri);
            }
        }
        if (!documents.isEmpty()) {
            m_delegate->openURLs(documents);
        }
        if (const QStringList refused = refusedOpens(call); !refused.isEmpty()) {
            reply.ok = false;
            reply.errorName = QStringLiteral("NotOpened");
            reply.message = refused.join(QStringLiteral("\nvivevod: "));
        }
    } else if (method == QLatin1String("Activate")) {
        m_delegate->reopen();
    } else if (method == QLatin1String("ClearRecentDocuments")) {
        m_delegate->clearRecentDocuments();
    } else if (method == QLatin1String("NewScreenplay")) {
        if (auto result = SystemShortcuts::newScreenplay(); !result) {
            return failure(result.error());
        }
    } else if (method == QLatin1String("OpenRecentScreenplay")) {
        auto result = SystemShortcuts::openRecentScreenplay(call.arguments.value(0));
        if (!result) {
            return failure(result.error());
        }
        reply.value = *result;
    } else if (method == QLatin1String("GoToScene")) {
        if (auto result = SystemShortcuts::goToScene(); !result) {
            return failure(result.error());
        }
    } else if (method == QLatin1String("AcceptAllPendingEdits") ||
               method == QLatin1String("RejectAllPendingEdits")) {
        auto result = method.startsWith(QLatin1String("Accept"))
                          ? SystemShortcuts::acceptAllPendingEdits()
                          : SystemShortcuts::rejectAllPendingEdits();
        if (!result) {
            return failure(result.error());
        }
        reply.value = *result;
    } else {
        reply.ok = false;
        reply.errorName = QStringLiteral("UnknownMethod");
        reply.message = QStringLiteral("Unknown request.");
    }
    return reply;
}

}  // namespace vivevod
