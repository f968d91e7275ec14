#include "documents/RegularFileReader.h"

#include "platform/HeldFolder.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vivevod {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

RegularFileReader::Error fromErrno(int error) {
    using Kind = RegularFileReader::Error::Kind;
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return {Kind::notFound, systemError(error)};
        case EACCES:
        case EPERM:
            return {Kind::permissionDenied, systemError(error)};
        case ELOOP:  // the last component is a link, with O_NOFOLLOW
            return {Kind::notRegular, systemError(error)};
        case EISDIR:
            return {Kind::folder, systemError(error)};
        default:
            return {Kind::readFailed, systemError(error)};
    }
}

// Why a file of this type is not read; none for a regular file.
std::optional<RegularFileReader::Error> refusal(const struct stat& info) {
    using Kind = RegularFileReader::Error::Kind;
    if (S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        return RegularFileReader::Error{Kind::folder, QStringLiteral("a folder")};
    }
    if (S_ISLNK(info.st_mode)) {
        return RegularFileReader::Error{Kind::notRegular, QStringLiteral("a symbolic link")};
    }
    return RegularFileReader::Error{Kind::notRegular, QStringLiteral("not a regular file")};
}

}  // namespace

namespace {

// Reads the file open as `fd`, judged by what was opened.
std::expected<QByteArray, RegularFileReader::Error> readOpened(int fd, qint64 maxBytes) {
    using Error = RegularFileReader::Error;
    auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::unexpected(fromErrno(errno));
    }
    if (auto refused = refusal(info)) {
        return std::unexpected(*refused);
    }
    if (info.st_size > maxBytes) {
        return std::unexpected(Error{Error::Kind::tooLarge, QStringLiteral("too large")});
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(fromErrno(errno));
        }
        if (got == 0) {
            break;
        }
        // A file that grows while it is read is bounded all the same.
        if (bytes.size() + got > maxBytes) {
            return std::unexpected(Error{Error::Kind::tooLarge, QStringLiteral("too large")});
        }
        bytes.append(buffer, qsizetype(got));
    }
    return bytes;
}

}  // namespace

std::expected<QByteArray, RegularFileReader::Error> RegularFileReader::read(const QString& path,
                                                                            qint64 maxBytes,
                                                                            Links links) {
    const QByteArray name = QFile::encodeName(path);
    // A first look, so that nothing but a regular file is ever opened (opening a device can
    // have effects of its own).
    struct stat info {};
    const int looked =
        links == Links::refuse ? ::lstat(name.constData(), &info) : ::stat(name.constData(), &info);
    if (looked != 0) {
        return std::unexpected(fromErrno(errno));
    }
    if (auto refused = refusal(info)) {
        return std::unexpected(*refused);
    }
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == Links::refuse) {
        flags |= O_NOFOLLOW;
    }
    int fd = -1;
    do {
        fd = ::open(name.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(fromErrno(errno));
    }
    // What was opened is what counts.
    return readOpened(fd, maxBytes);
}

std::expected<QByteArray, RegularFileReader::Error> RegularFileReader::readIn(
    const HeldFolder& folder, const QByteArray& name, qint64 maxBytes) {
    // The same first look, at the name itself.
    struct stat info {};
    if (::fstatat(folder.descriptor(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(fromErrno(errno));
    }
    if (auto refused = refusal(info)) {
        return std::unexpected(*refused);
    }
    const auto fd = folder.openFile(name);
    if (!fd) {
        return std::unexpected(fromErrno(fd.error()));
    }
    return readOpened(*fd, maxBytes);
}

}  // namespace vivevod
