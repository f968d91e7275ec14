/*
 * Puts files and folders on stable storage through POSIX calls, reporting failures as text built
 * from errno. A write goes to a temporary file, which is flushed, closed and renamed over its
 * target; both the write and folder creation finish by flushing the containing folder. The step
 * observer is one atomic pointer for the whole process, called from within each write.
 */
#include "DurableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace vivevod::sync {
namespace {

std::atomic<DurableWriteStep> g_writeStep{nullptr};

// Reads errno, so it must run before any other call that could change it.
QString errnoText(const char* what, const QString& path) {
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

void writeStep() {
    if (const DurableWriteStep observer = g_writeStep.load(std::memory_order_acquire)) {
        observer();
    }
}

}  // namespace

// The release store pairs with the acquire load in writeStep(), so a writing thread that sees the
// observer also sees what was set up before it.
void setDurableWriteStepObserver(DurableWriteStep observer) {
    g_writeStep.store(observer, std::memory_order_release);
}

QString upperUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::expected<void, QString> syncFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errnoText("cannot open folder", folder));
    }
    const int rc = ::fsync(fd);
    // The text is built before close(), which may change errno.
    const QString failure = rc != 0 ? errnoText("cannot flush folder", folder) : QString();
    ::close(fd);
    if (rc != 0) {
        return std::unexpected(failure);
    }
    return {};
}

// Parents come first: with only /a present, /a/b/c makes b and flushes /a, then makes c and
// flushes /a/b. The recursion ends at an existing folder or at the root, which is its own parent.
std::expected<void, QString> makeFolderDurably(const QString& folder) {
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(clean).isDir()) {
        return {};
    }
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean) {
        if (auto made = makeFolderDurably(parent); !made) {
            return made;
        }
    }
    // EEXIST passes because another process may create the folder after the check above.
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(errnoText("cannot create folder", clean));
    }
    return syncFolder(parent);
}

std::expected<void, QString> writeDurably(const QByteArray& bytes, const QString& target) {
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // Staying in the target's folder keeps the rename within one file system.
    const QString temporary = folder + QLatin1Char('/') + QLatin1Char('.') + info.fileName() +
                              QStringLiteral(".tmp-") + upperUuid();
    const QByteArray tmpPath = QFile::encodeName(temporary);
    const int fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(errnoText("cannot create", temporary));
    }
    // `open` is false once close() was tried: the descriptor must not be closed twice.
    const auto fail = [&](const QString& why, bool open) -> std::expected<void, QString> {
        if (open) {
            ::close(fd);
        }
        ::unlink(tmpPath.constData());
        return std::unexpected(why);
    };
    qsizetype written = 0;
    // write() may take fewer bytes than asked, so each round goes on from `written`.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errnoText("cannot write", temporary), true);
        }
        written += n;
    }
    writeStep();
    // Flushing must precede the rename, or a power cut could leave the new name without its
    // content.
    if (::fsync(fd) != 0) {
        return fail(errnoText("cannot flush", temporary), true);
    }
    if (::close(fd) != 0) {
        return fail(errnoText("cannot close", temporary), false);
    }
    if (::rename(tmpPath.constData(), QFile::encodeName(target).constData()) != 0) {
        return fail(errnoText("cannot replace", target), false);
    }
    writeStep();
    return syncFolder(folder);
}

}  // namespace vivevod::sync
