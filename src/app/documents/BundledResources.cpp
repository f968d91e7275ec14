/*
 * Finds shipped files by testing paths relative to the executable and returns paths, never
 * contents. url() and contains() use the folder that directory() picks unless the caller names
 * another, and that folder is looked up on disk again for each such call.
 */
#include "documents/BundledResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vivevod {

QString BundledResources::directory() {
    const QString base = QCoreApplication::applicationDirPath();
    const QString built = QDir::cleanPath(base + QStringLiteral("/samples"));
    const QString installed = QDir::cleanPath(base + QStringLiteral("/../share/vivevod/samples"));
    if (QFileInfo(built).isDir()) {
        return built;
    }
    if (QFileInfo(installed).isDir()) {
        return installed;
    }
    // The folder may not exist, in which case url() finds no file in it.
    return built;
}

std::optional<QString> BundledResources::url(const QString& name, const QString& extension,
                                             const QString& directory) {
    const QString path = directory + QLatin1Char('/') + name + QLatin1Char('.') + extension;
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    return path;
}

bool BundledResources::contains(const QString& path, const QString& directory) {
    // Both paths are made absolute and cleaned, then compared as text without resolving links. The
    // added slash keeps "/app/samples-old/a.fountain" out of "/app/samples"; the folder itself
    // does not count as inside.
    const QString folder = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath())
        .startsWith(folder + QLatin1Char('/'));
}

}  // namespace vivevod
