#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// The on-disk identity of a file: the file system it lives on and its file number there. A
// rename or a move within the file system keeps it; a copy, or an atomic save that puts a new
// file in place, gets a new one.
struct FileIdentity {
    // The file system's identity: its device numbers ("dev:<major>:<minor>").
    QString volumeUUID;
    std::uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The document identity registry's access to the file system.
class FileIdentityProviding {
  public:
    virtual ~FileIdentityProviding() = default;
    // None when the file cannot be examined.
    virtual std::optional<FileIdentity> identity(const QString& path) const = 0;
    // A reference that finds the file again after it moved; none where the system has none.
    virtual std::optional<QByteArray> bookmark(const QString& path) const = 0;
    // Where a bookmark points now; none when it cannot be resolved.
    virtual std::optional<QString> resolveBookmark(const QByteArray& bookmark) const = 0;
    virtual bool fileExists(const QString& path) const = 0;
};

// The system provider: identity from statx(2). Linux has no file bookmarks that survive a move,
// so bookmark() answers none and the registry matches files by identity and path alone.
// Stateless; any thread.
class SystemFileIdentityProvider final : public FileIdentityProviding {
  public:
    std::optional<FileIdentity> identity(const QString& path) const override;
    std::optional<QByteArray> bookmark(const QString& path) const override;
    std::optional<QString> resolveBookmark(const QByteArray& bookmark) const override;
    bool fileExists(const QString& path) const override;
};

}  // namespace vivevod
