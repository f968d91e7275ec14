// A document window whose writer types without a pause until the process is killed, for the test
// that kills it mid-typing (UnsavedWorkTest). Usage:
//   window_typing_child <recovery folder> [<document.fol>]
// It opens the document (without one: a new untitled script), keeps its recovery copies in
// <recovery folder>, writes "ready" on standard output, and then types "w1 w2 w3 ..." with real
// key events into the editor, one character every 20 ms, in a paragraph of its own at the end of
// the script. After each word and its space it writes "typed <n> <ms>": the word's number and the
// milliseconds since typing began.

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorSignals.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "editor/view/EditorCanvas.h"
#include "platform/UserDefaults.h"
#include "window/ActiveDocument.h"
#include "window/ContentView.h"
#include "window/DocumentRecovery.h"
#include "window/SessionFocus.h"
#include "window/WindowSettings.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentsSignals.h"
#include "windowing/WindowManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace vivevod;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const QString recoveryFolder = QString::fromLocal8Bit(argv[1]);
    const QString document = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString state =
        QDir::tempPath() + QStringLiteral("/window_typing_child_%1").arg(app.applicationPid());
    UserDefaults defaults(state + QStringLiteral("-defaults.json"));
    defaults.setBool(WindowSettings::autosaveEnabled, true);
    DocumentIdentityRegistry identity(state + QStringLiteral("-identity.json"));
    OpenDocumentRegistry open;
    ActiveDocument active;
    PendingOpenURLs pendingOpens;
    SessionFocus focus;
    DocumentRecovery recovery(recoveryFolder);
    DocumentSession::Environment env;
    env.defaults = &defaults;
    env.identity = &identity;
    env.openDocuments = &open;
    env.activeDocument = &active;
    env.styleSource = &ScreenplayStyleSource::shared();
    env.windows = &WindowManager::shared();
    env.pendingOpens = &pendingOpens;
    env.focus = &focus;
    env.editorSignals = &EditorSignals::shared();
    env.recentsSignals = &RecentsSignals::shared();
    DocumentSession::Links links;
    links.recovery = &recovery;

    ContentView window(env, links);
    window.resize(1000, 800);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "window not shown\n");
        return 3;
    }
    if (!document.isEmpty()) {
        window.session().loadDocument(document, false);
        if (window.session().loadError()) {
            std::fprintf(stderr, "load failed\n");
            return 4;
        }
    }
    EditorCanvas* canvas = window.editorHost()->editor();
    canvas->setFocus();
    if (!document.isEmpty()) {
        QTest::keyClick(canvas, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_Return);
    }
    QCoreApplication::processEvents();
    std::printf("ready\n");
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    qint64 word = 1;
    QString pending = QStringLiteral("w1 ");
    QTimer typing;
    typing.setInterval(20);
    QObject::connect(&typing, &QTimer::timeout, [&] {
        const QChar next = pending.front();
        pending.remove(0, 1);
        QTest::keyClicks(canvas, QString(next));
        if (pending.isEmpty()) {
            std::printf("typed %lld %lld\n", word, clock.elapsed());
            std::fflush(stdout);
            ++word;
            pending = QStringLiteral("w%1 ").arg(word);
        }
    });
    typing.start();
    return app.exec();
}
