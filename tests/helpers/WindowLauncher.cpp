// A manual launcher of the document window without the application shell: opens one
// document window (with the files given on the command line queued for it) and binds keys to the
// window's commands: Ctrl+N new, Ctrl+O open, Ctrl+S save, Ctrl+Shift+S save as, F5 export
// Fountain, F6 export Final Draft, F7 export Markdown, F8 import Fountain, F9 revert, F4 close the
// window, Ctrl+Q quit. (Keys the editor itself uses, such as Ctrl+E and Ctrl+W, are left alone.)
// "--no-autosave" turns autosave off.

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "editor/engine/EditorSignals.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "platform/UserDefaults.h"
#include "window/ActiveDocument.h"
#include "window/ContentView.h"
#include "window/DocumentWindowFactory.h"
#include "window/PendingOpenList.h"
#include "window/SessionFocus.h"
#include "window/WindowSettings.h"
#include "windowing/CommandNames.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentsSignals.h"
#include "windowing/WindowManager.h"

#include <QApplication>
#include <QFileInfo>
#include <QShortcut>

using namespace vivevod;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vivevod-window-launcher"));
    // The windows' session services: the process's, as in the application.
    SessionFocus focus;
    DocumentSession::Environment environment;
    environment.defaults = &UserDefaults::standard();
    environment.identity = &DocumentIdentityRegistry::shared();
    environment.openDocuments = &OpenDocumentRegistry::shared();
    environment.activeDocument = &ActiveDocument::shared();
    environment.styleSource = &ScreenplayStyleSource::shared();
    environment.windows = &WindowManager::shared();
    environment.pendingOpens = &PendingOpenURLs::shared();
    environment.focus = &focus;
    environment.editorSignals = &EditorSignals::shared();
    environment.recentsSignals = &RecentsSignals::shared();
    PendingOpenList waiting(PendingOpenURLs::shared());
    for (const QString& arg : app.arguments().mid(1)) {
        if (!arg.startsWith(QLatin1Char('-')) && QFileInfo::exists(arg)) {
            waiting.append(QFileInfo(arg).absoluteFilePath());
        }
    }
    if (app.arguments().contains(QStringLiteral("--no-autosave"))) {
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, false);
    }
    DocumentWindowFactory factory(environment, {});
    auto bind = [](QWidget* window) {
        const std::pair<QKeySequence, const char*> commands[] = {
            {QKeySequence(Qt::CTRL | Qt::Key_N), CommandNames::newDocument},
            {QKeySequence(Qt::CTRL | Qt::Key_O), CommandNames::openDocument},
            {QKeySequence(Qt::CTRL | Qt::Key_S), CommandNames::saveDocument},
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), CommandNames::saveAsDocument},
            {QKeySequence(Qt::Key_F5), CommandNames::exportFountain},
            {QKeySequence(Qt::Key_F6), CommandNames::exportFinalDraft},
            {QKeySequence(Qt::Key_F7), CommandNames::exportMarkdown},
            {QKeySequence(Qt::Key_F8), CommandNames::importFountain},
            {QKeySequence(Qt::Key_F9), CommandNames::revertToSaved},
        };
        for (const auto& [keys, name] : commands) {
            auto* shortcut = new QShortcut(keys, window);
            QObject::connect(shortcut, &QShortcut::activated, window,
                             [name] { CommandNames::post(name); });
        }
        auto* close = new QShortcut(QKeySequence(Qt::Key_F4), window);
        QObject::connect(close, &QShortcut::activated, window, [window] { window->close(); });
        auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
        QObject::connect(quit, &QShortcut::activated, window,
                         [] { QApplication::closeAllWindows(); });
    };
    factory.setOnCreated(bind);
    // The application's window factory, as the shell installs it at launch.
    WindowManager::shared().editorFactory = [&factory](const std::optional<QUrl>& url) {
        if (url) {
            PendingOpenURLs::shared().append(*url);
        }
        factory.openWindow(DocumentWindowOpener::Content::standard);
    };
    const int pending = std::max<int>(1, int(waiting.paths().size()));
    for (int i = 0; i < pending; ++i) {
        factory.openWindow(DocumentWindowOpener::Content::standard);
    }
    return app.exec();
}
