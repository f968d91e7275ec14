#pragma once

#include "windowing/PendingEditsTarget.h"

#include <QString>
#include <QUrl>

#include <expected>

class QWidget;

namespace vivevod {

// The actions the application offers to the desktop's automation: new screenplay, open a recent
// screenplay by part of its file name, go to scene, and accept or reject every pending assistant
// edit. They are reached through the session D-Bus interface and the command-line verbs
// (SingleInstance); none touches a document directly.
//
// A document window that acts on a pending-edit shortcut offers the PendingEditsTarget
// interface; the document of the active document window (or, with none active, the document
// window in front) is the one acted on.
//
// Main thread only.
struct SystemShortcuts {
    SystemShortcuts() = delete;

    struct Error {
        enum class Kind { noActiveScript, noRecentMatch };
        Kind kind;
        QString message;
    };

    // Opens a new, empty document window: through the active document window when there is one
    // (the "vivevod.newDocument" command), else directly. Fails only when no window could be
    // opened.
    static std::expected<void, Error> newScreenplay();
    // The first recent document (most recent first) whose file name contains `query`, ignoring
    // case; asks for "vivevod.openRecent" with it and answers its file name.
    static std::expected<QString, Error> openRecentScreenplay(const QString& query);
    // Shows the go-to-scene sheet of the document window in front; noActiveScript without one.
    static std::expected<void, Error> goToScene();
    // Applies or discards every staged edit of the front document; the number handled.
    static std::expected<int, Error> acceptAllPendingEdits();
    static std::expected<int, Error> rejectAllPendingEdits();

    // The document window the shortcuts act on: the active one, else the front one; null when
    // no document window is open (it is brought forward).
    static QWidget* targetDocumentWindow();
};

}  // namespace vivevod
