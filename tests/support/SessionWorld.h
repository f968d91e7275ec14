#pragma once

#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "editor/engine/EditorSignals.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "platform/UserDefaults.h"
#include "window/ActiveDocument.h"
#include "window/DocumentSession.h"
#include "window/PendingOpenList.h"
#include "window/SessionFocus.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentsSignals.h"
#include "windowing/WindowManager.h"

#include <QTemporaryDir>

namespace vivevod::testsupport {

// The services the document sessions of one test share, built once per test: defaults,
// registries, active document, pending-open list and focus of its own (in a temporary folder);
// the style source, the window manager and the signal objects are the process's.
struct SessionWorld {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    DocumentIdentityRegistry identity{dir.filePath(QStringLiteral("identity.json"))};
    OpenDocumentRegistry openDocuments;
    ActiveDocument active;
    PendingOpenURLs pendingURLs;
    SessionFocus focus;

    QString path(const QString& name) const { return dir.filePath(name); }
    // The documents waiting for a window of this test, as file paths.
    PendingOpenList pending() { return PendingOpenList(pendingURLs); }
    // A session's environment made of these services.
    DocumentSession::Environment environment() {
        DocumentSession::Environment env;
        env.defaults = &defaults;
        env.identity = &identity;
        env.openDocuments = &openDocuments;
        env.activeDocument = &active;
        env.styleSource = &ScreenplayStyleSource::shared();
        env.windows = &WindowManager::shared();
        env.pendingOpens = &pendingURLs;
        env.focus = &focus;
        env.editorSignals = &EditorSignals::shared();
        env.recentsSignals = &RecentsSignals::shared();
        return env;
    }
};

}  // namespace vivevod::testsupport
