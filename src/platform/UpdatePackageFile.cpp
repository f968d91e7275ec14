#include "platform/UpdatePackageFile.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace vivevod {

namespace {

// How many names place() tries.
constexpr int maximumNameNumber = 1000;

}  // namespace

UpdatePackageFile::~UpdatePackageFile() {
    m_file.close();
    if (!m_path.isEmpty()) {
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

bool UpdatePackageFile::create(const QString& folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = QDir(folder).filePath(
            QStringLiteral(".vivevod-download-%1.part")
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        // O_EXCL: nothing already there is opened, a link neither; the umask has its say.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        m_path = candidate;
        return m_file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle);
    }
    return false;
}

std::optional<QString> UpdatePackageFile::place(const QString& folder,
                                                const std::function<QString(int)>& name) {
    if (m_path.isEmpty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    const QByteArray from = QFile::encodeName(m_path);
    for (int number = 1; number <= maximumNameNumber; ++number) {
        const QString to = QDir(folder).filePath(name(number));
        const QByteArray target = QFile::encodeName(to);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(),
                        RENAME_NOREPLACE) == 0) {
            m_path.clear();
            return to;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return std::nullopt;
        }
        // A file system that cannot rename without replacing: a second name is linked, which
        // fails the same way where anything is; the hidden one goes with this object.
        if (::link(from.constData(), target.constData()) == 0) {
            return to;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

}  // namespace vivevod
