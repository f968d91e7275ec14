/*
 * Creates new files in a library folder without replacing one that is already there. writeUnique
 * makes sure the folder exists, turns a title into a usable base name and offers numbered names to
 * writeNew until one is free. writeNew has the bytes staged and synced in a folder inside the
 * library, then gives them their final name by a step that fails if the name is taken. That
 * failure comes back as pathOccupied, the one error that makes writeUnique try another name; any
 * other error ends the attempt.
 */
#include "SyncFileStore.h"

#include "ConflictCopyNaming.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vivevod {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Uses lstat, so a link counts as occupying its name even when its target is gone.
bool existsAt(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Writes all of `bytes` to `fd` and syncs it; the errno of the first failure, or 0.
int writeAllAndSync(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // One write may take fewer bytes than asked: if 4 of 10 are taken, the pointer moves on by 4
    // and the loop runs again for the other 6.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            // Interrupted by a signal before anything was written, so the same range is tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        left -= written;
    }
    if (::fsync(fd) != 0) {
        return errno;
    }
    return 0;
}

// Syncing a file does not by itself make its directory entry durable, so the folder is synced too.
// This is best effort: the file is complete by then, and a failure here is not reported.
void syncDirectory(const QString& directory) {
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The file system offers no hard links (or no exclusive rename) for this pair of paths.
bool notSupported(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
           error == EINVAL || error == EMLINK;
}

// Device names that Windows reserves. The argument must already be lowercase; "com1" to "com9" and
// "lpt1" to "lpt9" match, while "com0" and "com10" do not.
bool isReservedBaseName(const QString& lowercase) {
    static const QStringList plain = {QStringLiteral("con"), QStringLiteral("prn"),
                                      QStringLiteral("aux"), QStringLiteral("nul")};
    if (plain.contains(lowercase)) {
        return true;
    }
    if (lowercase.size() == 4 && (lowercase.startsWith(QLatin1String("com")) ||
                                  lowercase.startsWith(QLatin1String("lpt")))) {
        const QChar digit = lowercase.at(3);
        return digit >= QLatin1Char('1') && digit <= QLatin1Char('9');
    }
    return false;
}

}  // namespace

// ---- errors

SyncFileStoreError SyncFileStoreError::libraryUnavailable(QString directory, QString underlying) {
    return {Kind::libraryUnavailable, std::move(directory), std::move(underlying), {}};
}
SyncFileStoreError SyncFileStoreError::pathOccupied(QString path) {
    return {Kind::pathOccupied, std::move(path), {}, {}};
}
SyncFileStoreError SyncFileStoreError::writeFailed(QString path, QString underlying) {
    return {Kind::writeFailed, std::move(path), std::move(underlying), {}};
}
SyncFileStoreError SyncFileStoreError::notPresent(QString path) {
    return {Kind::notPresent, std::move(path), {}, {}};
}
// No single path is at fault here, so the error carries the base name that was tried and leaves
// the path empty.
SyncFileStoreError SyncFileStoreError::noAvailableName(QString base) {
    return {Kind::noAvailableName, {}, {}, std::move(base)};
}

QString SyncFileStoreError::description() const {
    switch (kind) {
        case Kind::libraryUnavailable:
            return QStringLiteral("Couldn't create ") + path + QStringLiteral(": ") + underlying;
        case Kind::pathOccupied:
            return QStringLiteral("A file already exists at ") + path;
        case Kind::writeFailed:
            return QStringLiteral("Couldn't write ") + path + QStringLiteral(": ") + underlying;
        case Kind::notPresent:
            return QStringLiteral("No file at ") + path + QStringLiteral(" to update");
        case Kind::noAvailableName:
            return QStringLiteral("Couldn't find an unused name for '") + base +
                   QStringLiteral("'");
    }
    return {};
}

// ---- naming helpers

namespace SyncFileNaming {

// Shares the measure used for conflict copies, so both kinds of name are counted alike.
int nameByteLength(const QString& text) {
    return sync::ConflictCopyNaming::nameByteLength(text);
}

QString droppingLastCharacter(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    // Steps back by grapheme and not by QChar, so that a surrogate pair, a letter with its
    // combining marks or a joined emoji goes as a whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return text.left(previous < 0 ? 0 : previous);
}

// Cuts whole characters from the end until the text fits, so the result can be shorter than the
// limit: if the last character takes 4 bytes and the text is 1 over, it ends 3 under.
QString fittedToBytes(QString text, int maxBytes) {
    while (!text.isEmpty() && nameByteLength(text) > maxBytes) {
        text = droppingLastCharacter(text);
    }
    return text;
}

QString trimmingTrailingDotsAndBlanks(QString text) {
    while (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
    }
    return text;
}

}  // namespace SyncFileNaming

// ---- the store

SyncFileStore::SyncFileStore(const std::optional<QString>& documentsDirectory) {
    // An absent directory and an empty one are treated alike: the system's documents location is
    // used, then "Documents" in the home folder if the system names none.
    QString base = documentsDirectory.value_or(QString());
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (base.isEmpty()) {
        base = QDir::home().filePath(QStringLiteral("Documents"));
    }
    m_libraryDirectory = QDir(base).filePath(QStringLiteral("Vivevod"));
}

SyncFileStore SyncFileStore::inDirectory(const QString& directory) {
    // The root path only keeps the constructor from looking up the documents location; the next
    // line replaces the result, so `directory` is used as given, with no subfolder added.
    SyncFileStore store(std::optional<QString>(QStringLiteral("/")));
    store.m_libraryDirectory = directory;
    return store;
}

// Kept inside the library because hard links and renames work only within one file system, which a
// staged file and its destination in the library normally share.
QString SyncFileStore::stagingDirectory() const {
    return QDir(m_libraryDirectory).filePath(QStringLiteral(".vivevod-tmp"));
}

std::expected<void, SyncFileStoreError> SyncFileStore::ensureLibraryDirectory() const {
    const QFileInfo info(m_libraryDirectory);
    if (info.isDir()) {
        return {};
    }
    // isDir() follows links, so a link to a folder has already been accepted. isSymLink() catches
    // a link whose target is missing, for which exists() is false.
    if (info.exists() || info.isSymLink()) {
        return std::unexpected(SyncFileStoreError::libraryUnavailable(
            m_libraryDirectory,
            QStringLiteral("a file (not a folder) already exists at this path")));
    }
    // mkpath() returns only a bool. Clearing errno first keeps an older, unrelated error from
    // being reported as the cause; if it stays 0, the fixed text is used.
    errno = 0;
    if (!QDir().mkpath(m_libraryDirectory)) {
        const int error = errno;
        return std::unexpected(SyncFileStoreError::libraryUnavailable(
            m_libraryDirectory,
            error ? systemError(error) : QStringLiteral("the folder could not be created")));
    }
    return {};
}

// On success the caller owns the staged file and has to discard it. `destination` is not touched
// here; it is only the path named in errors, since the staging path would mean nothing to the
// writer.
std::expected<QString, SyncFileStoreError> SyncFileStore::stage(const QByteArray& bytes,
                                                                const QString& destination) const {
    const QString staging = stagingDirectory();
    errno = 0;
    if (!QDir().mkpath(staging)) {
        const int error = errno;
        return std::unexpected(SyncFileStoreError::writeFailed(
            destination, error ? systemError(error)
                               : QStringLiteral("the staging folder could not be created")));
    }
    const QString staged = QDir(staging).filePath(
        QStringLiteral("materialize-") +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp"));
    // O_EXCL makes the open fail if the random name exists, so another bind's or process's staged
    // file cannot be overwritten.
    const int fd = ::open(QFile::encodeName(staged).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(SyncFileStoreError::writeFailed(destination, systemError(errno)));
    }
    const int error = writeAllAndSync(fd, bytes);
    // The descriptor is closed whether or not the write succeeded, and a failing close counts as a
    // failed write. When both fail, the earlier error is the one reported.
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (error != 0 || closed != 0) {
        discardStaged(staged);
        return std::unexpected(
            SyncFileStoreError::writeFailed(destination, systemError(error ? error : closed)));
    }
    return staged;
}

// Deletes only a ".tmp" path below the staging folder and ignores any other. Both paths are made
// absolute and cleaned first, so ".." cannot lead out, and the added slash keeps a sibling folder
// whose name merely begins the same from matching.
void SyncFileStore::discardStaged(const QString& staged) const {
    const QString folder = QDir::cleanPath(QFileInfo(stagingDirectory()).absoluteFilePath());
    const QString path = QDir::cleanPath(QFileInfo(staged).absoluteFilePath());
    if (!path.startsWith(folder + QLatin1Char('/')) || !path.endsWith(QLatin1String(".tmp"))) {
        return;
    }
    ::unlink(QFile::encodeName(path).constData());
}

std::expected<void, SyncFileStoreError> SyncFileStore::writeNew(const QByteArray& bytes,
                                                                const QString& path) const {
    // Spares the staging when the name is plainly taken. Another process can still take it
    // afterwards, so the exclusive steps below decide.
    if (existsAt(path)) {
        return std::unexpected(SyncFileStoreError::pathOccupied(path));
    }
    const auto staged = stage(bytes, path);
    if (!staged) {
        return std::unexpected(staged.error());
    }
    const QByteArray from = QFile::encodeName(*staged);
    const QByteArray to = QFile::encodeName(path);
    // link() fails with EEXIST if the name exists, and the file appears under its final name
    // already complete and synced.
    int error = ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
    if (error != 0 && notSupported(error)) {
        // No hard links here: an exclusive rename, then an exclusive create.
        error =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0
                ? 0
                : errno;
        if (error != 0 && notSupported(error)) {
            // Writes the bytes again straight to the final name. O_EXCL proves that this call
            // created the file, so removing it after a failed write cannot delete someone else's.
            const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                error = errno;
            } else {
                error = writeAllAndSync(fd, bytes);
                if (::close(fd) != 0 && error == 0) {
                    error = errno;
                }
                if (error != 0) {
                    ::unlink(to.constData());
                }
            }
        }
    }
    // After a link the file has two names and this removes the staging one; after a rename there
    // is nothing left to remove.
    discardStaged(*staged);
    // Kept apart from other failures because writeUnique moves on to its next name only on
    // pathOccupied.
    if (error == EEXIST) {
        return std::unexpected(SyncFileStoreError::pathOccupied(path));
    }
    if (error != 0) {
        return std::unexpected(SyncFileStoreError::writeFailed(path, systemError(error)));
    }
    syncDirectory(QFileInfo(path).absolutePath());
    return {};
}

// For the base "Draft" the names tried are "Draft.fol", "Draft 2.fol" and so on to "Draft
// 999.fol", then "Draft" with a random suffix. Trying to create each file, and not listing the
// folder first, means a name taken meanwhile just leads to the next one.
std::expected<QString, SyncFileStoreError> SyncFileStore::writeUnique(
    const QByteArray& bytes, const std::optional<QString>& preferredName) const {
    if (auto ensured = ensureLibraryDirectory(); !ensured) {
        return std::unexpected(ensured.error());
    }
    const QString base = safeBaseName(preferredName);
    const QDir library(m_libraryDirectory);
    const auto attempt = [&](const QString& name) -> std::expected<QString, SyncFileStoreError> {
        const QString path = library.filePath(name);
        if (auto written = writeNew(bytes, path); !written) {
            return std::unexpected(written.error());
        }
        return path;
    };
    const auto occupied = [](const SyncFileStoreError& error) {
        return error.kind == SyncFileStoreError::Kind::pathOccupied;
    };
    auto written = attempt(base + QStringLiteral(".fol"));
    // Stops on success and also on errors such as a full disk, which another name would not cure.
    if (written || !occupied(written.error())) {
        return written;
    }
    for (int n = 2; n <= 999; ++n) {
        written = attempt(base + QLatin1Char(' ') + QString::number(n) + QStringLiteral(".fol"));
        if (written || !occupied(written.error())) {
            return written;
        }
    }
    // The suffix is the first 8 hexadecimal digits of a new UUID, so a clash is unlikely and a few
    // tries are enough before giving up.
    for (int i = 0; i < 8; ++i) {
        const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
        written = attempt(base + QLatin1Char(' ') + random + QStringLiteral(".fol"));
        if (written || !occupied(written.error())) {
            return written;
        }
    }
    return std::unexpected(SyncFileStoreError::noAvailableName(base));
}

// Makes a file name without its extension from any title; the order of the steps matters, as later
// ones tidy what earlier ones leave. "Act 1/2: Rain.fol" becomes "Act 1-2- Rain.fol" and then "Act
// 1-2- Rain".
QString SyncFileStore::safeBaseName(const std::optional<QString>& title) {
    using namespace SyncFileNaming;
    // Path separators become dashes, control characters blanks and format characters nothing,
    // scalar by scalar.
    QString mapped;
    const QString source = title.value_or(QString());
    // Goes by code point, since a character outside the basic plane is two QChars and neither half
    // has the category of the whole.
    for (const char32_t scalar : source.toUcs4()) {
        if (scalar == U'/' || scalar == U':' || scalar == U'\\') {
            mapped += QLatin1Char('-');
        } else if (QChar::category(scalar) == QChar::Other_Control) {
            mapped += QLatin1Char(' ');
        } else if (QChar::category(scalar) == QChar::Other_Format && scalar != U'\u200C' &&
                   scalar != U'\u200D') {
            // Invisible or reordering (a right-to-left override turns "exe.fol" around): left
            // out. The zero-width joiner and non-joiner, which letters and emoji need, stay.
        } else {
            mapped += QString::fromUcs4(&scalar, 1);
        }
    }
    // Runs of blanks, including those just made from control characters, shrink to one space, and
    // blanks at either end disappear.
    QString name = mapped
                       .split(QRegularExpression(QStringLiteral("\\s+"),
                                                 QRegularExpression::UseUnicodePropertiesOption),
                              Qt::SkipEmptyParts)
                       .join(QLatin1Char(' '));
    // A leading dot would make the file hidden.
    while (name.startsWith(QLatin1Char('.'))) {
        name.remove(0, 1);
    }
    name = trimmingTrailingDotsAndBlanks(name);
    // Trimmed again after the cut, which can leave a dot or a blank at the end that was inside the
    // name before.
    if (nameByteLength(name) > maxBaseNameBytes) {
        name = trimmingTrailingDotsAndBlanks(fittedToBytes(name, maxBaseNameBytes));
    }
    // writeUnique adds the extension itself, so a title that already ends in it, in any case,
    // would otherwise get it twice.
    if (name.toLower().endsWith(QLatin1String(".fol"))) {
        name = trimmingTrailingDotsAndBlanks(name.left(name.size() - 4));
    }
    // Reached for an absent title and for one made up only of blanks or dots.
    if (name.isEmpty()) {
        return QStringLiteral("Untitled Screenplay");
    }
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    // Compared in lowercase because Windows ignores case in these names: "Con" becomes "Con
    // Script".
    if (isReservedBaseName(stem.toLower())) {
        name += QStringLiteral(" Script");
    }
    return name;
}

}  // namespace vivevod
