/*
 * Answers questions about files from the file system itself, keeping no state between calls, and
 * declines both bookmark operations.
 */
#include "documents/FileIdentity.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace vivevod {

std::optional<FileIdentity> SystemFileIdentityProvider::identity(const QString& path) const {
    struct statx st {};
    // With no flags set, a link is followed and yields its target's identity. The mask is checked
    // as well because statx can succeed without supplying the inode number.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_INO, &st) != 0 ||
        !(st.stx_mask & STATX_INO)) {
        return std::nullopt;
    }
    return FileIdentity{QStringLiteral("dev:%1:%2").arg(st.stx_dev_major).arg(st.stx_dev_minor),
                        std::uint64_t(st.stx_ino)};
}

std::optional<QByteArray> SystemFileIdentityProvider::bookmark(const QString&) const {
    return std::nullopt;
}

std::optional<QString> SystemFileIdentityProvider::resolveBookmark(const QByteArray&) const {
    return std::nullopt;
}

bool SystemFileIdentityProvider::fileExists(const QString& path) const {
    return QFileInfo::exists(path);
}

}  // namespace vivevod
