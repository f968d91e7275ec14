/*
 * Fills a session environment with the addresses of process-wide services, plus the path of the
 * bundled resources. The returned environment is a new object on each call, but its pointers lead
 * to the same shared services, which it doesn't own.
 */
#include "shell/SessionEnvironment.h"

#include "documents/BundledResources.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "editor/engine/EditorSignals.h"
#include "editor/layout/ScreenplayStyleSource.h"
#include "platform/UserDefaults.h"
#include "window/ActiveDocument.h"
#include "window/SessionFocus.h"
#include "windowing/PendingOpenURLs.h"
#include "windowing/RecentsSignals.h"
#include "windowing/WindowManager.h"

namespace vivevod {

DocumentSession::Environment applicationSessionEnvironment() {
    // The environment keeps only this object's address, so it has to outlive the call. Being
    // static, it is also the one focus object that all sessions share.
    static SessionFocus focus;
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
    environment.bundledResourcesPath = BundledResources::directory();
    return environment;
}

}  // namespace vivevod
