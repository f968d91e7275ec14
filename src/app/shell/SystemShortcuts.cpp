/*
 * Carries out desktop automation requests by choosing a document window and then posting a command
 * or calling an interface found inside it. The scene and pending-edit shortcuts first go through
 * targetDocumentWindow(), which may raise a window as well as pick one. Failures come back as
 * Error values holding a message for the caller to show.
 */
#include "shell/SystemShortcuts.h"

#include "windowing/CommandNames.h"
#include "windowing/RecentDocuments.h"
#include "windowing/WindowManager.h"

#include <QApplication>
#include <QWidget>

namespace vivevod {

namespace {

SystemShortcuts::Error noActiveScript() {
    return {SystemShortcuts::Error::Kind::noActiveScript,
            QStringLiteral("No Vivevod script is open. Open or create a script first.")};
}

std::expected<int, SystemShortcuts::Error> resolveAll(bool accept) {
    QWidget* window = SystemShortcuts::targetDocumentWindow();
    if (window == nullptr) {
        return std::unexpected(noActiveScript());
    }
    // findChildren leaves out the window itself, so it is put first. The first widget that
    // implements PendingEditsTarget handles the request and later ones are not asked.
    QList<QWidget*> candidates{window};
    candidates.append(window->findChildren<QWidget*>());
    for (QWidget* widget : candidates) {
        if (auto* target = dynamic_cast<PendingEditsTarget*>(widget)) {
            return target->resolveAllPendingEdits(accept);
        }
    }
    // Zero is a success, distinct from the error given when no document window is open.
    return 0;  // this document holds no staged edits
}

}  // namespace

QWidget* SystemShortcuts::targetDocumentWindow() {
    const QList<QWidget*> windows = WindowManager::shared().documentWindows();
    if (windows.isEmpty()) {
        return nullptr;
    }
    QWidget* active = QApplication::activeWindow();
    // An active dialog or start window is not in the list, and neither is the null of an inactive
    // application; each falls through to the window opened last.
    if (windows.contains(active)) {
        return active;
    }
    QWidget* front = windows.last();  // the one opened last
    front->show();
    front->raise();
    front->activateWindow();
    return front;
}

std::expected<void, SystemShortcuts::Error> SystemShortcuts::newScreenplay() {
    WindowManager& manager = WindowManager::shared();
    // Counted before the broadcast so that its effect can be detected: going from 2 to 3 means a
    // window was opened, while a count still at 2 leads to the direct call.
    const int before = manager.documentWindowCount();
    if (manager.documentWindows().contains(QApplication::activeWindow())) {
        CommandNames::post(CommandNames::newDocument);
    }
    // Nobody acted on the broadcast (no active document window): open the window here.
    if (manager.documentWindowCount() == before && !manager.openEditor()) {
        return std::unexpected(noActiveScript());
    }
    return {};
}

// Only the file name is searched, not its folder: "pilot" finds "My Pilot.fol". An empty query
// matches the first recent. Success means the request was posted, not that the document has
// opened.
std::expected<QString, SystemShortcuts::Error> SystemShortcuts::openRecentScreenplay(
    const QString& query) {
    const QString needle = query.toLower();
    for (const QUrl& url : RecentDocuments::standard().urls()) {
        if (url.fileName().toLower().contains(needle)) {
            CommandNames::postOpenRecent(url);
            return url.fileName();
        }
    }
    return std::unexpected(
        Error{Error::Kind::noRecentMatch,
              QStringLiteral("No recent script matched \"%1\". Try a different name.").arg(query)});
}

std::expected<void, SystemShortcuts::Error> SystemShortcuts::goToScene() {
    // This call also brings the window forward, so it has to come before the command is posted.
    if (targetDocumentWindow() == nullptr) {
        return std::unexpected(noActiveScript());
    }
    CommandNames::post(CommandNames::goToScene);
    return {};
}

std::expected<int, SystemShortcuts::Error> SystemShortcuts::acceptAllPendingEdits() {
    return resolveAll(true);
}

std::expected<int, SystemShortcuts::Error> SystemShortcuts::rejectAllPendingEdits() {
    return resolveAll(false);
}

}  // namespace vivevod
