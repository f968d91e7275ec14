/*
 * Inspects, moves and deletes recovery folders, and marks a folder as in use by an flock on a file
 * inside it. Paths are looked at with lstat, so a link is seen as a link. Lock::make() creates a
 * folder under a staging name, locks it there through take(), then renames it, so on success it
 * appears under its final name already locked. The lock lasts as long as the Lock object, whose
 * destructor closes the descriptor.
 */
#include "documents/RecoveryFolder.h"

#include "platform/HeldFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vivevod {

namespace {

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

bool lookAt(const QString& path, struct stat& info) {
    return ::lstat(encoded(path).constData(), &info) == 0;
}

// Moves what is at `from` to `to` unless something is there; false (errno EEXIST or ENOTEMPTY
// when something is) when it did not move.
bool moveToFreeName(const QString& from, const QString& to) {
    // The kernel checks for a free name and renames in one step, so nothing that appears at `to`
    // in between is replaced.
    int moved = ::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(),
                            RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system that cannot refuse to replace: only a free name is used.
        struct stat info {};
        if (lookAt(to, info)) {
            // The same errno as the kernel's own refusal, so callers need not know which way was
            // taken.
            errno = EEXIST;
            return false;
        }
        moved = std::rename(encoded(from).constData(), encoded(to).constData());
    }
    return moved == 0;
}

}  // namespace

// Any failure of lstat counts as missing, not just an absent name.
RecoveryFolder::Kind RecoveryFolder::kindOf(const QString& path) {
    struct stat info {};
    if (!lookAt(path, info)) {
        return Kind::missing;
    }
    if (S_ISLNK(info.st_mode)) {
        return Kind::link;
    }
    if (S_ISDIR(info.st_mode)) {
        return Kind::folder;
    }
    return S_ISREG(info.st_mode) ? Kind::file : Kind::other;
}

QDateTime RecoveryFolder::modifiedAt(const QString& path) {
    struct stat info {};
    if (!lookAt(path, info)) {
        return {};
    }
    // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345.
    return QDateTime::fromMSecsSinceEpoch(
        qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

QDateTime RecoveryFolder::changedAt(const QString& path) {
    struct stat info {};
    if (!lookAt(path, info)) {
        return {};
    }
    // The later of the two times, seconds compared first and nanoseconds on a tie. A rename or a
    // change of permissions can move the status change time while the modification time stays, and
    // the modification time can be set to any value. Both branches name fields of `info`, so the
    // reference stays valid.
    const timespec& changed = std::tie(info.st_ctim.tv_sec, info.st_ctim.tv_nsec) >
                                      std::tie(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)
                                  ? info.st_ctim
                                  : info.st_mtim;
    return QDateTime::fromMSecsSinceEpoch(qint64(changed.tv_sec) * 1000 + changed.tv_nsec / 1000000,
                                          Qt::UTC);
}

// An empty list means either an empty folder or one that could not be opened, a link included.
QStringList RecoveryFolder::names(const QString& folder) {
    QStringList out;
    const auto held = HeldFolder::open(folder, HeldFolder::Links::refuseLast);
    if (!held) {
        return out;
    }
    for (const QByteArray& name : held->names()) {
        out << QFile::decodeName(name);
    }
    return out;
}

bool RecoveryFolder::removeTree(const QString& path) {
    const QFileInfo info(path);
    const auto parent = HeldFolder::open(info.absolutePath(), HeldFolder::Links::refuseLast);
    if (!parent) {
        // With no parent folder there is nothing left to remove, which counts as success; any
        // other failure to open it does not.
        return parent.error() == ENOENT;
    }
    return parent->removeTree(encoded(info.fileName()));
}

QString RecoveryFolder::moveInto(const QString& path, const QString& intoFolder) {
    // mkpath also succeeds when the path is a link to a folder, so the kind is checked afterwards.
    if (!QDir().mkpath(intoFolder) || kindOf(intoFolder) != Kind::folder) {
        return {};
    }
    const QString name = QFileInfo(path).fileName();
    for (int n = 1; n <= 100; ++n) {
        // For "draft" the names tried are "draft", "draft 2", "draft 3" and so on up to "draft
        // 100"; after that the move is given up and an empty string returned.
        const QString to =
            intoFolder + QLatin1Char('/') + (n == 1 ? name : name + QStringLiteral(" %1").arg(n));
        if (moveToFreeName(path, to)) {
            return to;
        }
        // Only a taken name is worth another number; other errors end the search.
        if (errno != EEXIST && errno != ENOTEMPTY) {
            return {};
        }
    }
    return {};
}

RecoveryFolder::Lock::~Lock() {
    ::close(m_fd);  // lets go of the lock
}

std::pair<RecoveryFolder::Lock::Outcome, std::shared_ptr<RecoveryFolder::Lock>>
RecoveryFolder::Lock::take(const QString& folder) {
    const auto dir = HeldFolder::open(folder, HeldFolder::Links::refuseLast);
    if (!dir) {
        return {Outcome::failed, nullptr};
    }
    // O_NOFOLLOW refuses a link at the lock file's name, and O_NONBLOCK keeps the open from
    // waiting on a special file. O_CLOEXEC matters for the lock itself: a started program that
    // inherited the descriptor would keep the flock after this process closed its own.
    const int fd = ::openat(dir->descriptor(), ownerLockFileName,
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return {Outcome::failed, nullptr};
    }
    // Owns the descriptor from here on, so each early return below closes it.
    std::shared_ptr<Lock> lock(new Lock(fd));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return {Outcome::failed, nullptr};
    }
    int locked = -1;
    do {
        // LOCK_NB returns at once with EWOULDBLOCK when another open of the file holds the lock,
        // even one in this same process.
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return {errno == EWOULDBLOCK ? Outcome::busy : Outcome::failed, nullptr};
    }
    // The flock belongs to the opened file, not to its path, so the path is checked again once the
    // lock is held.
    if (!lock->isOf(folder)) {
        // Moved or removed while it was taken: whoever did that is at work on it.
        return {Outcome::busy, nullptr};
    }
    return {Outcome::held, std::move(lock)};
}

std::pair<RecoveryFolder::Lock::Outcome, std::shared_ptr<RecoveryFolder::Lock>>
RecoveryFolder::Lock::make(const QString& folder) {
    const QFileInfo info(folder);
    const QString holder = info.absolutePath();
    if (!QDir().mkpath(holder) || kindOf(holder) != Kind::folder) {
        return {Outcome::failed, nullptr};
    }
    // Staged beside the final folder, so the move is a rename within one parent. The flock stays
    // with the file through that rename.
    const QString staged = holder + QLatin1Char('/') + QLatin1String(stagingPrefix) +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (::mkdir(encoded(staged).constData(), 0700) != 0) {
        return {Outcome::failed, nullptr};
    }
    auto [outcome, lock] = take(staged);
    if (outcome == Outcome::failed && kindOf(staged) == Kind::folder) {
        // The file system keeps no locks: the copy is still worth more than the mark.
        if (!moveToFreeName(staged, folder)) {
            removeTree(staged);
        }
        // No lock is returned, yet the folder may now stand at `folder`: failed does not mean that
        // nothing was created.
        return {Outcome::failed, nullptr};
    }
    if (outcome != Outcome::held) {
        // Cleared away by another instance's scan (which found it unheld for a moment).
        removeTree(staged);
        return {Outcome::busy, nullptr};
    }
    if (!moveToFreeName(staged, folder)) {
        // Read before removeTree(), whose own calls may overwrite errno.
        const bool taken = errno == EEXIST || errno == ENOTEMPTY;
        removeTree(staged);
        return {taken ? Outcome::busy : Outcome::failed, nullptr};
    }
    return {Outcome::held, std::move(lock)};
}

bool RecoveryFolder::Lock::isOf(const QString& folder) const {
    struct stat held {};
    struct stat named {};
    if (kindOf(folder) != Kind::folder || ::fstat(m_fd, &held) != 0 ||
        !lookAt(folder + QLatin1Char('/') + QLatin1String(ownerLockFileName), named)) {
        return false;
    }
    // Device and inode together identify a file, so a lock file created anew under the same name
    // does not match the held one.
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace vivevod
