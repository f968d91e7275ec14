/*
 * Replaces a file in one step by completing the new version under a hidden name in the same folder
 * and renaming it over the target. write() settles the target, clears old leftovers, commits the
 * bytes, and then sets permissions and time on the staging file, so that the rename brings
 * everything into view at once. Each cleanup function lists candidates with a wide pattern and
 * lets isLeftoverName() decide which of them may be deleted.
 */
#include "documents/AtomicFileWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcAtomicWrite, "ziri.roredodaz.vivevod.documents.atomicwrite", QtWarningMsg)

const QString kStagingSuffix = QStringLiteral(".vivevod-saving");

// Where the bytes really go: the target of a symbolic link, else the path itself.
QString resolvedTarget(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty()) {
            return target;
        }
    }
    return info.absoluteFilePath();
}

// Syncing the folder makes the rename itself durable, not just the file's bytes. A folder that
// cannot be opened is passed over, since the new file is already in place by then.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return;
    }
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

QString AtomicFileWriter::Error::kindName() const {
    switch (kind) {
        case Kind::cannotCreate:
            return QStringLiteral("cannotCreate");
        case Kind::cannotWrite:
            return QStringLiteral("cannotWrite");
        case Kind::cannotCommit:
            return QStringLiteral("cannotCommit");
    }
    // Reached only by a value outside the enum; it gives every path a return value.
    return QStringLiteral("cannotWrite");
}

// "/a/play.fol" gives "/a/.play.fol.vivevod-saving". It has to be the target's own folder because
// rename() cannot cross file systems.
QString AtomicFileWriter::stagingPath(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1String("/.") + info.fileName() + kStagingSuffix;
}

// Accepts two forms only. For the target "a.fol" these are ".a.fol.vivevod-saving" and, for
// example, ".a.fol.vivevod-saving.Ab12Cd"; a longer or shorter ending is refused. The six
// characters themselves are not examined.
bool AtomicFileWriter::isLeftoverName(const QString& fileName, const QString& targetFileName) {
    const QString staging = QLatin1Char('.') + targetFileName + kStagingSuffix;
    if (fileName == staging) {
        return true;
    }
    // QSaveFile's temporary of the staging file: the staging name, a dot and six characters.
    return fileName.size() == staging.size() + 7 && fileName.startsWith(staging) &&
           fileName.at(staging.size()) == QLatin1Char('.');
}

int AtomicFileWriter::removeLeftovers(const QString& path) {
    return removeLeftoversOf(resolvedTarget(path));
}

int AtomicFileWriter::removeLeftoversOf(const QString& targetPath) {
    const QFileInfo target(targetPath);
    const QDir folder = target.absoluteDir();
    const QString prefix = QLatin1Char('.') + target.fileName() + kStagingSuffix;
    int removed = 0;
    // The names start with a dot, so they are listed only with Hidden; System adds links whose
    // target is gone.
    const QStringList names =
        folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // The pattern also matches names with other endings, so the exact check comes before the
        // deletion. Only files that were really removed are counted.
        if (isLeftoverName(name, target.fileName()) && QFile::remove(folder.filePath(name))) {
            ++removed;
        }
    }
    if (removed > 0) {
        qCDebug(lcAtomicWrite) << "removed" << removed << "leftover files of an interrupted write";
    }
    return removed;
}

int AtomicFileWriter::removeLeftoversIn(const QString& folderPath) {
    const QDir folder(folderPath);
    int removed = 0;
    const QStringList names =
        folder.entryList({QStringLiteral(".*") + kStagingSuffix + QLatin1Char('*')},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // ".<target>.vivevod-saving" or ".<target>.vivevod-saving.XXXXXX"
        const qsizetype at = name.lastIndexOf(kStagingSuffix);
        // The suffix must follow a dot and at least one character of a target name, so 2 is its
        // lowest position. A result of -1, for no suffix in this spelling, is skipped as well.
        if (at < 2) {
            continue;
        }
        // In ".a.fol.vivevod-saving" the suffix is at 6, and the 5 characters from position 1 are
        // "a.fol".
        const QString target = name.mid(1, at - 1);
        if (isLeftoverName(name, target) && QFile::remove(folder.filePath(name))) {
            ++removed;
        }
    }
    return removed;
}

std::expected<void, AtomicFileWriter::Error> AtomicFileWriter::write(
    const QString& path, const QByteArray& data, const std::optional<QDateTime>& modified,
    Links links) {
    // With Links::replace the link's own path stays the target, so the rename below puts the new
    // file where the link was.
    const QString target =
        links == Links::followTarget ? resolvedTarget(path) : QFileInfo(path).absoluteFilePath();
    // Also a staging name that is a link goes (as a link): the staging file is always new.
    removeLeftoversOf(target);
    const QString staging = stagingPath(target);

    QSaveFile file(staging);
    if (!file.open(QIODevice::WriteOnly)) {
        return std::unexpected(Error{Error::Kind::cannotCreate, file.errorString()});
    }
    // A short write counts as a failure. The error text is taken first because cancelWriting()
    // sets an error of its own.
    if (file.write(data) != data.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return std::unexpected(Error{Error::Kind::cannotWrite, why});
    }
    // This commit only puts the finished bytes under the staging name. The target is still
    // untouched, so a failure here is cannotWrite and not cannotCommit.
    if (!file.commit()) {
        return std::unexpected(Error{Error::Kind::cannotWrite, file.errorString()});
    }
    // The permissions of what is replaced: a file, or the target of a followed link (a link
    // that is replaced itself lends none).
    if (const QFileInfo replaced(target);
        replaced.exists() && !(links == Links::replace && replaced.isSymLink())) {
        // Done before the rename, so the target never appears with the staging file's permissions.
        QFile::setPermissions(staging, QFile::permissions(target));
    }
    // The time is set after the last byte is written, as a later write would change it again. An
    // invalid date counts as none.
    if (modified && modified->isValid()) {
        const qint64 ms = modified->toMSecsSinceEpoch();
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;  // the access time stays
        times[1].tv_sec = time_t(ms / 1000);
        times[1].tv_nsec = long(ms % 1000) * 1000000L;
        if (ms < 0) {
            times[1].tv_sec -= 1;
            times[1].tv_nsec += 1000000000L;
        }
        if (::utimensat(AT_FDCWD, QFile::encodeName(staging).constData(), times, 0) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(staging);
            return std::unexpected(Error{Error::Kind::cannotWrite, why});
        }
    }
    if (std::rename(QFile::encodeName(staging).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        // errno is read before the staging file is removed, because that call may change it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(staging);
        return std::unexpected(Error{Error::Kind::cannotCommit, why});
    }
    syncFolder(QFileInfo(target).absolutePath());
    return {};
}

}  // namespace vivevod
