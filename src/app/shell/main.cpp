// The Vivevod application: `vivevod [files...]` opens the files, each in its own document
// window; a second launch hands its files and verbs to the running one.

#include "AuthCoordinator.h"
#include "PerfAggregator.h"
#include "TelemetryClient.h"
#include "account/AccountChipView.h"
#include "assistant/AssistantWindows.h"
#include "assistant/DocumentAssistant.h"
#include "assistant/ProposalEngine.h"
#include "assistant/ThreadStore.h"
#include "assistant/VevozChatStore.h"
#include "assistant/VevozPanelView.h"
#include "docsync/SyncBindingPromptBar.h"
#include "editor/chrome/StatusBarView.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "embeddings/DialogueEmbeddingsStore.h"
#include "embeddings/EmbeddingWindows.h"
#include "embeddings/SceneEmbeddingsStore.h"
#include "embeddings/VoiceDriftStore.h"
#include "platform/GLibTypeSetup.h"
#include "platform/HeapPages.h"
#include "platform/UserDefaults.h"
#include "prompter/PrompterWindows.h"
#include "shell/AppDelegate.h"
#include "shell/DataFolderLock.h"
#include "shell/OpenTimings.h"
#include "shell/SessionDocumentSyncLink.h"
#include "shell/SessionEnvironment.h"
#include "shell/SingleInstance.h"
#include "shell/VivevodApplication.h"
#include "streaks/StreakViews.h"
#include "streaks/WritingSessionTracker.h"
#include "syncui/SyncStatusChipHost.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"
#include "window/DocumentPrefetch.h"
#include "window/DocumentRecovery.h"
#include "window/PdfScreenplayImporter.h"
#include "window/RevisionModeFollower.h"
#include "window/WindowArea.h"
#include "window/WindowFactoryOpener.h"

#include <QApplication>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace vivevod;

namespace {

bool displayAvailable() {
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

// The assistant's chat store with the process-wide services, its conversation threads, the
// proposals in the editors, the assistant column of every window and the embedding stores.
void connectAssistant() {
    VevozChatStore& chat = VevozChatStore::shared();
    chat.setTelemetry(&TelemetryClient::shared());
    chat.setPerf(&PerfAggregator::shared());
    chat.setDefaults(&UserDefaults::standard());
    AssistantWindows& windows = AssistantWindows::shared();
    windows.setTelemetry(&TelemetryClient::shared());
    windows.setUserIDSource([]() -> std::optional<QString> {
        const auto& user = AuthCoordinator::shared().user();
        return user ? std::optional<QString>(user->uid) : std::nullopt;
    });
    EmbeddingStores::install(&SceneEmbeddingsStore::shared(), &DialogueEmbeddingsStore::shared());
    VoiceDriftStore::shared().setTelemetry(&TelemetryClient::shared());
    windows.setThreadStore(&ThreadStore::shared());
    ProposalEngine::install();
    windows.setPanelFactory([](DocumentAssistant& assistant, QWidget* parent) -> QWidget* {
        QObject* controller = assistant.session() ? &assistant.session()->controller() : nullptr;
        auto* panel = new VevozPanelView(VevozChatStore::shared(), &ThreadStore::shared(),
                                         controller, parent);
        AuthCoordinator& auth = AuthCoordinator::shared();
        panel->setSignInState(auth.state());
        QObject::connect(&auth, &AuthCoordinator::stateChanged, panel,
                         [panel] { panel->setSignInState(AuthCoordinator::shared().state()); });
        panel->setSignInAction(
            [] { AuthCoordinator::shared().beginBrowserSignIn(false, std::nullopt); });
        panel->setCancelSignInAction([] { AuthCoordinator::shared().cancelSignIn(); });
        return panel;
    });
}

// The root view of each document window, with the application's session services and the links
// of the subsystems that exist.
QWidget* makeContentView(const DocumentSession::Environment& environment) {
    DocumentSession::Links links;
    links.revisionMode = &RevisionModeFollower::shared();
    links.pdfImport = &PdfScreenplayImporter::shared();
    links.opener = &WindowFactoryOpener::shared();
    links.recovery = &DocumentRecovery::shared();
    links.telemetry = &TelemetryClient::shared();
    links.perf = &PerfAggregator::shared();
    links.writingSession = &WritingSessionTracker::shared();
    links.writingScript = &WritingSessionTracker::shared();
    links.assistant = &AssistantWindows::shared();
    links.indexing = &EmbeddingWindows::shared();
    links.sync = &SessionDocumentSyncLink::shared();
    auto* view = new ContentView(environment, links);
    // What each area adds to the window, attached in this order, then connected to each other in
    // this order, and detached in the reverse order when the window goes. Each row: attach,
    // connect to the others, detach.
    static const WindowArea areas[] = {
        {[](ContentView& v) { AssistantWindows::shared().attach(v); }, nullptr, nullptr},
        {[](ContentView& v) { EmbeddingWindows::shared().attach(v); }, nullptr, nullptr},
        {[](ContentView& v) { TableReadWindows::shared().attach(v); }, nullptr, nullptr},
        {nullptr, [](ContentView& v) { PrompterWindows::shared().attach(v); },
         &PrompterWindows::detach},
        {[](ContentView& v) { SyncBindingPromptBar::attach(v); }, nullptr, nullptr},
        {[](ContentView& v) { SyncStatusChipHost::attach(v); }, nullptr, nullptr},
    };
    attachWindowAreas(*view, areas);
    view->statusBar()->setAccountChip(new AccountChipView);
    // The streak toast over the window's content (nothing announces a streak yet).
    new StreakToastOverlay(view);
    OpenTimings::watchFirst(*view);
    return view;
}

int printReplies(const QList<SingleInstance::Reply>& replies) {
    int status = 0;
    for (const SingleInstance::Reply& reply : replies) {
        if (!reply.ok) {
            std::fprintf(stderr, "vivevod: %s\n", qPrintable(reply.message));
            status = 1;
        } else if (reply.value.isValid()) {
            std::printf("%s\n", qPrintable(reply.value.toString()));
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    OpenTimings::markProcessStart();
    // Before any other thread starts: the keychain's threads and the interface thread's network
    // monitor must not set up GLib's D-Bus types at the same time.
    GLibTypeSetup::prepare();
    // Opening a long script takes some 30 MB of heap on this thread.
    HeapPages::reserveHugePageHeap(std::size_t(64) << 20);
    QCoreApplication::setOrganizationName(QStringLiteral("Vivevod"));
    QCoreApplication::setApplicationName(QStringLiteral("Vivevod"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VIVEVOD_VERSION));
    QGuiApplication::setDesktopFileName(SingleInstance::serviceName());

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const auto calls = SingleInstance::callsFromArguments(arguments);
    if (!calls) {
        std::fprintf(stderr, "vivevod: %s\n", qPrintable(calls.error()));
        return 2;
    }

    if (!displayAvailable()) {
        // Without a display only a running instance can take the request.
        QCoreApplication app(argc, argv);
        const QList<SingleInstance::Reply> replies = SingleInstance::forward(*calls);
        if (replies.size() == 1 && replies.first().errorName == QLatin1String("Unreachable")) {
            std::fprintf(stderr,
                         "vivevod: no display available. Run it in a desktop session, or set "
                         "QT_QPA_PLATFORM=offscreen to run without one.\n");
            return 1;
        }
        return printReplies(replies);
    }

    // One Vivevod per data folder, across sessions: its lock is taken before anything reads or
    // writes there, and held until the process ends (past what objects write as they go).
    static std::unique_ptr<DataFolderLock> dataLock;
    const QString dataFolder = DataFolderLock::standardFolder();
    auto taken = DataFolderLock::take(dataFolder);
    dataLock = std::move(taken.second);
    const bool folderBusy = taken.first == DataFolderLock::Outcome::busy;
    // The documents are read and decoded while the application and its window are made.
    if (!folderBusy) {
        DocumentPrefetch::start(AppDelegate::documentsFromArguments(arguments));
    }
    QApplication app(argc, argv);
    if (folderBusy) {
        DataFolderLock::Launch launch = DataFolderLock::enter(
            dataFolder, *calls, QDBusConnection::sessionBus(), std::chrono::seconds(5));
        if (launch.handedOver) {
            return printReplies(*launch.handedOver);
        }
        if (launch.refused) {
            return 1;
        }
        dataLock = std::move(launch.lock);
        DocumentPrefetch::start(AppDelegate::documentsFromArguments(arguments));
    }
    QApplication::setQuitOnLastWindowClosed(false);
    connectAssistant();
    // The services of every document window's session, made once.
    const DocumentSession::Environment sessionEnvironment = applicationSessionEnvironment();
    VivevodApplication application(
        [&sessionEnvironment] { return makeContentView(sessionEnvironment); });
    application.setRecovery(&DocumentRecovery::shared());
    if (!application.channel().claim()) {
        return printReplies(SingleInstance::forward(*calls));
    }
    // The screenplay fonts and the theme are made here, before the first window: the prefetched
    // documents' text is built with them on the workers while the window is made.
    DocumentPrefetch::prepareEditorText(ScreenplayStyleSource::shared());
    application.start(arguments);
    const int status = app.exec();
    return status != 0 ? status : application.commandLineStatus();
}
