/*
 * Asks the session bus's file manager to select the item, and falls back to opening its parent
 * folder.
 */
#include "documents/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace vivevod {

void FileManagerReveal::showItem(const QString& path) {
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1"),
                           QDBusConnection::sessionBus());
    if (manager.isValid()) {
        const QDBusMessage reply =
            manager.call(QStringLiteral("ShowItems"), QStringList{uri}, QString());
        // Only a proper reply ends here. An error, such as a service that lacks the method or a
        // call that timed out, goes on to the fallback below.
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return;
        }
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace vivevod
