// A process that saves one document over and over through the document window's save path, for
// the test that kills it at random moments (DocumentSaveKillTest). Usage:
//   window_save_child <document.fol> <first iteration>
// It loads the document, writes "ready" on standard output, then for iteration n = first,
// first + 1, ... replaces the editor's text with saveChildElements(n) and saves, forever.

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSignals.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "platform/UserDefaults.h"
#include "window/ActiveDocument.h"
#include "window/DocumentSession.h"
#include "window/SaveChildContent.h"
#include "window/SessionFocus.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentsSignals.h"
#include "windowing/WindowManager.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

using namespace vivevod;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qint64 first = QString::fromLatin1(argv[2]).toLongLong();
    const QString state =
        QDir::tempPath() + QStringLiteral("/window_save_child_%1").arg(app.applicationPid());
    UserDefaults defaults(state + QStringLiteral("-defaults.json"));
    DocumentIdentityRegistry identity(state + QStringLiteral("-identity.json"));
    OpenDocumentRegistry open;
    ActiveDocument active;
    PendingOpenURLs pending;
    SessionFocus focus;
    DocumentSession::Environment env;
    env.defaults = &defaults;
    env.identity = &identity;
    env.openDocuments = &open;
    env.activeDocument = &active;
    env.styleSource = &ScreenplayStyleSource::shared();
    env.windows = &WindowManager::shared();
    env.pendingOpens = &pending;
    env.focus = &focus;
    env.editorSignals = &EditorSignals::shared();
    env.recentsSignals = &RecentsSignals::shared();
    DocumentSession session(env, {});
    EditorEngine& engine = session.document();
    session.loadDocument(path, false);
    if (session.loadError()) {
        std::fprintf(stderr, "load failed\n");
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (qint64 n = first;; ++n) {
        engine.loadElements(saveChildElements(n));
        session.saveDocument(false);
        if (session.loadError()) {
            std::fprintf(stderr, "save failed\n");
            return 4;
        }
    }
}
