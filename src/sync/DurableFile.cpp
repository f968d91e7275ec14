#include "DurableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace vivevod::sync {
namespace {

QString errnoText(const char* what, const QString& path) {
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

void crashPointForTesting() {
    static const long limit = [] {
        const QByteArray value = qgetenv("VIVEVOD_SYNC_CRASH_AFTER_WRITES");
        bool ok = false;
        const long n = value.toLong(&ok);
        return ok ? n : -1L;
    }();
    if (limit < 0) {
        return;
    }
    static long count = 0;
    if (++count >= limit) {
        ::kill(::getpid(), SIGKILL);
    }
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
    const QString failure = rc != 0 ? errnoText("cannot flush folder", folder) : QString();
    ::close(fd);
    if (rc != 0) {
        return std::unexpected(failure);
    }
    return {};
}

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
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(errnoText("cannot create folder", clean));
    }
    return syncFolder(parent);
}

std::expected<void, QString> writeDurably(const QByteArray& bytes, const QString& target) {
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString temporary = folder + QLatin1Char('/') + QLatin1Char('.') + info.fileName() +
                              QStringLiteral(".tmp-") + upperUuid();
    const QByteArray tmpPath = QFile::encodeName(temporary);
    const int fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(errnoText("cannot create", temporary));
    }
    const auto fail = [&](const QString& why, bool open) -> std::expected<void, QString> {
        if (open) {
            ::close(fd);
        }
        ::unlink(tmpPath.constData());
        return std::unexpected(why);
    };
    qsizetype written = 0;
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
    crashPointForTesting();
    if (::fsync(fd) != 0) {
        return fail(errnoText("cannot flush", temporary), true);
    }
    if (::close(fd) != 0) {
        return fail(errnoText("cannot close", temporary), false);
    }
    if (::rename(tmpPath.constData(), QFile::encodeName(target).constData()) != 0) {
        return fail(errnoText("cannot replace", target), false);
    }
    crashPointForTesting();
    return syncFolder(folder);
}

}  // namespace vivevod::sync
