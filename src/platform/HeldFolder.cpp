#include "platform/HeldFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vivevod {

namespace {

// A folder emptied by removeTree() holds no deeper folders than this of ours.
constexpr int kMaxDepth = 16;

thread_local qint64 namesListed = 0;

int retrying(const auto& call) {
    int result = -1;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// The folder `name` in the folder open as `parent`, never through a link. `flags` adds how it
// is opened (O_RDONLY to list it, O_PATH only to pass through it).
int enter(int parent, const char* name, int flags) {
    // A name in the folder, never the folder itself, the one above it or a path.
    if (std::strcmp(name, "") == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::strchr(name, '/') != nullptr) {
        errno = EINVAL;
        return -1;
    }
    const int fd = retrying(
        [&] { return ::openat(parent, name, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd >= 0) {
        return fd;
    }
    const int error = errno;
    if (error == EACCES && (flags & O_PATH) == 0) {
        // A folder that may be passed through but not listed: held all the same.
        const int path = retrying(
            [&] { return ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (path >= 0) {
            return path;
        }
    }
    // A link fails as "not a folder": told apart, so that callers can say why.
    struct stat info {};
    if (error == ENOTDIR && ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        errno = ELOOP;
    } else {
        errno = error;
    }
    return -1;
}

// The names in the folder open as `fd` (which the listing takes over).
QList<QByteArray> listed(int fd, qsizetype most, bool* complete) {
    QList<QByteArray> names;
    if (complete) {
        *complete = false;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    for (;;) {
        if (most >= 0 && names.size() >= most) {
            // One more look tells whether the folder holds more.
            errno = 0;
            const dirent* entry = nullptr;
            while ((entry = ::readdir(dir)) != nullptr) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..") {
                    break;
                }
            }
            if (complete) {
                *complete = entry == nullptr && errno == 0;
            }
            break;
        }
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (complete) {
                *complete = errno == 0;
            }
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names << name;
            ++namesListed;
        }
    }
    ::closedir(dir);
    return names;
}

// Removes `name` in the folder open as `parent`, links never followed.
bool removeAt(int parent, const QByteArray& name, int depth) {
    struct stat info {};
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT;
    }
    if (depth > kMaxDepth) {
        return false;
    }
    const int fd = enter(parent, name.constData(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    // The names first, then the removals: a listing is not read while it changes. Whatever
    // stays keeps the folder, and the removal of the folder fails.
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QList<QByteArray> names =
        listing >= 0 ? listed(listing, -1, nullptr) : QList<QByteArray>{};
    for (const QByteArray& inner : names) {
        removeAt(fd, inner, depth + 1);
    }
    ::close(fd);
    return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t wrote =
            ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += wrote;
    }
    return true;
}

}  // namespace

QByteArray HeldFolder::stagingName(const QByteArray& name) {
    return '.' + name + ".vivevod-saving";
}

std::expected<HeldFolder, int> HeldFolder::open(const QString& path, Links links) {
    if (links == Links::follow) {
        const QByteArray name = QFile::encodeName(path);
        int fd =
            retrying([&] { return ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (fd < 0 && errno == EACCES) {
            fd = retrying(
                [&] { return ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        }
        if (fd < 0) {
            return std::unexpected(errno);
        }
        return HeldFolder(fd);
    }
    if (links == Links::refuseLast) {
        const QFileInfo info(path);
        if (info.fileName().isEmpty()) {
            return open(path, Links::follow);
        }
        auto holder = open(info.absolutePath(), Links::follow);
        if (!holder) {
            return holder;
        }
        return holder->folder(QFile::encodeName(info.fileName()));
    }
    // From the root, one folder at a time, none of them a link.
    if (!path.startsWith(QLatin1Char('/'))) {
        return std::unexpected(EINVAL);
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int fd = retrying([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return std::unexpected(errno);
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(parts.at(i));
        if (part == "." || part == "..") {
            ::close(fd);
            return std::unexpected(EINVAL);
        }
        const bool last = i + 1 == parts.size();
        const int next = enter(fd, part.constData(), last ? O_RDONLY : O_PATH);
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            return std::unexpected(error);
        }
        fd = next;
    }
    return HeldFolder(fd);
}

HeldFolder::~HeldFolder() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

HeldFolder::Kind HeldFolder::kindOf(const QByteArray& name, struct stat* info) const {
    struct stat own {};
    struct stat& looked = info ? *info : own;
    if (::fstatat(m_fd, name.constData(), &looked, AT_SYMLINK_NOFOLLOW) != 0) {
        return Kind::missing;
    }
    if (S_ISLNK(looked.st_mode)) {
        return Kind::link;
    }
    if (S_ISDIR(looked.st_mode)) {
        return Kind::folder;
    }
    return S_ISREG(looked.st_mode) ? Kind::file : Kind::other;
}

std::expected<HeldFolder, int> HeldFolder::folder(const QByteArray& name) const {
    const int fd = enter(m_fd, name.constData(), O_RDONLY);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    return HeldFolder(fd);
}

std::expected<HeldFolder, int> HeldFolder::makeFolder(const QByteArray& name) const {
    if (::mkdirat(m_fd, name.constData(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(errno);
    }
    return folder(name);
}

QList<QByteArray> HeldFolder::names(qsizetype most, bool* complete) const {
    // A descriptor of its own: the listing's place is never shared with another listing.
    const int fd =
        retrying([&] { return ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        if (complete) {
            *complete = false;
        }
        return {};
    }
    return listed(fd, most, complete);
}

qint64 HeldFolder::namesListedByThisThread() {
    return namesListed;
}

std::expected<int, int> HeldFolder::openFile(const QByteArray& name) const {
    const int fd = retrying([&] {
        return ::openat(m_fd, name.constData(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) {
        return std::unexpected(errno);
    }
    return fd;
}

bool HeldFolder::remove(const QByteArray& name) const {
    if (::unlinkat(m_fd, name.constData(), 0) == 0 || errno == ENOENT) {
        return true;
    }
    return false;
}

bool HeldFolder::removeTree(const QByteArray& name) const {
    return removeAt(m_fd, name, 0);
}

std::expected<void, int> HeldFolder::writeAtomically(const QByteArray& name,
                                                     const QByteArray& data) const {
    const QByteArray staging = stagingName(name);
    // What a write cut short left goes first (a link as a link): the staging file is always new.
    if (::unlinkat(m_fd, staging.constData(), 0) != 0 && errno != ENOENT) {
        return std::unexpected(errno);
    }
    const int fd = retrying([&] {
        return ::openat(m_fd, staging.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0) {
        return std::unexpected(errno);
    }
    const auto fail = [&](int error) {
        ::unlinkat(m_fd, staging.constData(), 0);
        return std::unexpected(error);
    };
    struct stat replaced {};
    if (kindOf(name, &replaced) == Kind::file && ::fchmod(fd, replaced.st_mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (!writeAll(fd, data) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (::close(fd) != 0) {
        return fail(errno);
    }
    if (::renameat(m_fd, staging.constData(), m_fd, name.constData()) != 0) {
        return fail(errno);
    }
    // The rename is kept too: the folder's own entries go to disk.
    const int folderFd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

}  // namespace vivevod
