/*
 * Looks for the older edition's desktop entry in the data directories and, when one turns up, asks
 * whether to move it to the trash. At launch the stored answers decide whether to ask; the menu
 * command clears them first and so asks whenever an entry is found. Both ways end in offerRemoval,
 * which either trashes the entry or counts the answer as a dismissal, with or without showing the
 * entry in the file manager.
 */
#include "shell/LegacyEditionCheck.h"

#include "platform/UserDefaults.h"
#include "shell/Alert.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace vivevod {

LegacyEditionCheck::LegacyEditionCheck(UserDefaults& defaults, QStringList dataDirectories)
    : m_defaults(defaults), m_dataDirectories(std::move(dataDirectories)) {
    if (m_dataDirectories.isEmpty()) {
        m_dataDirectories = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    }
}

// Returns the first match in list order. The standard locations start with the user's own writable
// folder, so a per-user entry is found before a system-wide one of the same name.
std::optional<QString> LegacyEditionCheck::locate() const {
    const QString entry = QStringLiteral("applications/") + QString::fromLatin1(identifier) +
                          QStringLiteral(".desktop");
    for (const QString& folder : m_dataDirectories) {
        const QString path = QDir(folder).filePath(entry);
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return std::nullopt;
}

bool LegacyEditionCheck::shouldOffer(const std::optional<QString>& path) const {
    if (m_defaults.boolForKey(QString::fromLatin1(removedKey)) || !path) {
        return false;
    }
    // Stored counts 0, 1 and 2 still allow the offer; the third dismissal stores 3, and 3 < 3 ends
    // it.
    return m_defaults.integerForKey(QString::fromLatin1(dismissCountKey)) < 3;
}

void LegacyEditionCheck::checkAtLaunch() {
    const std::optional<QString> path = locate();
    if (shouldOffer(path)) {
        offerRemoval(*path);
    }
}

void LegacyEditionCheck::findOldInstalls() {
    // Forgets the earlier answers before looking, so later launches may ask again too; declining
    // here then stores a count of 1.
    m_defaults.removeObject(QString::fromLatin1(dismissCountKey));
    m_defaults.removeObject(QString::fromLatin1(removedKey));
    if (const std::optional<QString> path = locate()) {
        offerRemoval(*path);
        return;
    }
    Alert alert;
    alert.message = QStringLiteral("No older Vivevod found");
    alert.informative = QStringLiteral("We didn't find a legacy Vivevod install on this computer.");
    alert.run();
}

void LegacyEditionCheck::offerRemoval(const QString& path) {
    Alert alert;
    alert.message = QStringLiteral("Remove the old Vivevod?");
    alert.informative = QStringLiteral("We found an older Vivevod at:\n") + path +
                        QStringLiteral(
                            "\n\nBoth apps respond to vivevod:// links, which can cause the wrong "
                            "one to open. We recommend removing the old one.");
    alert.buttons = {QStringLiteral("Move to Trash"), QStringLiteral("Show in File Manager"),
                     QStringLiteral("Not now")};
    const int choice = alert.run();
    if (choice == 0) {
        moveToTrash(path);
        return;
    }
    // Showing the entry leaves it in place, so this falls through and counts as a dismissal, like
    // "Not now". "Move to Trash" has returned above and is not counted, even when the move fails.
    if (choice == 1) {
        reveal(path);
    }
    const QString key = QString::fromLatin1(dismissCountKey);
    m_defaults.setInteger(key, m_defaults.integerForKey(key) + 1);
}

void LegacyEditionCheck::moveToTrash(const QString& path) {
    if (QFile::moveToTrash(path)) {
        // Stored only after the move succeeded; a failed one leaves the stored answers as they
        // were.
        m_defaults.setBool(QString::fromLatin1(removedKey), true);
        Alert done;
        done.message = QStringLiteral("Old Vivevod moved to Trash");
        done.informative = QStringLiteral("Vivevod-related links will now reliably open this app.");
        done.run();
        return;
    }
    Alert failed;
    failed.style = Alert::Style::warning;
    failed.message = QStringLiteral("Couldn't move the old Vivevod to Trash");
    failed.informative = QStringLiteral(
        "The system refused the operation — usually because the old app is still running, or "
        "you don't have permission to modify its folder.\n\nYou can remove it manually from "
        "your file manager.");
    failed.buttons = {QStringLiteral("Show in File Manager"), QStringLiteral("OK")};
    if (failed.run() == 0) {
        reveal(path);
    }
}

void LegacyEditionCheck::reveal(const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    // An error, or no answer within 2000 ms, yields a message of another type; the folder holding
    // the entry is then opened instead.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
}

}  // namespace vivevod
