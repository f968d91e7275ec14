/*
 * Settles at launch whether this process may use the data folder. take() makes one attempt at the
 * lock, and enter() repeats it, handing the calls to a running instance that answers or refusing
 * the launch once the patience is spent. The returned object owns the locked descriptor, so the
 * caller has to keep it for as long as it uses the folder.
 */
#include "shell/DataFolderLock.h"

#include "shell/Alert.h"
#include "shell/ShellLogging.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vivevod {

namespace {

// Whether a Vivevod of this session answers: on the bus, or on the local socket without one.
bool holderAnswers(QDBusConnection& bus) {
    // A failed bus call gives false here, which enter() treats as no answer yet and tries again.
    if (bus.isConnected()) {
        return bus.interface()->isServiceRegistered(SingleInstance::serviceName()).value();
    }
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::localSocketName());
    return socket.waitForConnected(200);
}

}  // namespace

QString DataFolderLock::standardFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::pair<DataFolderLock::Outcome, std::unique_ptr<DataFolderLock>> DataFolderLock::take(
    const QString& folder) {
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        qCWarning(lcShell, "the data folder cannot be made; going on without its lock");
        return {Outcome::unavailable, nullptr};
    }
    // The lock file is opened relative to this descriptor, so it is made in the very directory
    // opened here even if the path is renamed in between.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        qCWarning(lcShell, "the data folder cannot be opened; going on without its lock");
        return {Outcome::unavailable, nullptr};
    }
    // Kept from the programs this process starts: a lock they held would outlive it.
    const int fd =
        ::openat(dir, fileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    ::close(dir);
    struct stat info {};
    // A symbolic link already failed in the open (O_NOFOLLOW); this also turns away a FIFO or a
    // device. No object owns the descriptor yet, hence the close by hand.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        qCWarning(lcShell, "the data folder's lock file cannot be opened; going on without it");
        return {Outcome::unavailable, nullptr};
    }
    // From here the object owns the descriptor, and the early returns below close it through the
    // destructor.
    std::unique_ptr<DataFolderLock> lock(new DataFolderLock(fd));
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // The lock belongs to the open file, not to the process, so a second take() in this
        // process is busy too while the first lock lives.
        if (errno == EWOULDBLOCK) {
            return {Outcome::busy, nullptr};
        }
        qCWarning(lcShell, "the data folder keeps no locks; going on without one");
        return {Outcome::unavailable, nullptr};
    }
    return {Outcome::held, std::move(lock)};
}

DataFolderLock::Launch DataFolderLock::enter(const QString& folder,
                                             const QList<SingleInstance::Call>& calls,
                                             QDBusConnection bus,
                                             std::chrono::milliseconds patience) {
    // Set once, outside the loop, so that retries do not extend it. The holder is asked before the
    // deadline is checked, so even zero patience gives one try and one question. With 1000 ms and
    // quick answers, the tries fall at about 0, 200, 400, 600, 800 and 1000 ms, and the sixth ends
    // the loop.
    const QDeadlineTimer deadline(patience);
    for (;;) {
        auto [outcome, lock] = take(folder);
        if (outcome != Outcome::busy) {
            return {std::move(lock), std::nullopt, false};
        }
        // Held by the Vivevod of this session: it takes the files, as from any second launch.
        if (holderAnswers(bus)) {
            return {nullptr, SingleInstance::forward(calls, bus), false};
        }
        // Or one that is still starting here, or ending: it answers, or lets go, in a moment.
        if (deadline.hasExpired()) {
            break;
        }
        QThread::msleep(200);
    }
    qCWarning(lcShell, "another Vivevod holds the data folder and does not answer here");
    std::fprintf(stderr, "vivevod: %s. %s\n", qPrintable(refusalMessage()),
                 qPrintable(refusalDetail(folder)));
    std::fflush(stderr);
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = refusalMessage();
    alert.informative = refusalDetail(folder);
    alert.run();
    return {nullptr, std::nullopt, true};
}

QString DataFolderLock::refusalMessage() {
    return QStringLiteral("Another Vivevod is using this folder");
}

QString DataFolderLock::refusalDetail(const QString& folder) {
    return QStringLiteral(
               "Vivevod is open in another session of yours on this computer and keeps its "
               "files in \u201C%1\u201D. Quit it there, then open Vivevod again. Nothing was "
               "changed.")
        .arg(QDir::toNativeSeparators(folder));
}

// The file itself stays: if it were deleted, one process could hold the old file and another a new
// one of the same name, both locked.
DataFolderLock::~DataFolderLock() {
    ::close(m_fd);  // lets go of the lock
}

}  // namespace vivevod
