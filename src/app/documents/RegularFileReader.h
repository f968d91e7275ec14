#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace vivevod {

class HeldFolder;

// Reads whole files that are regular files, and nothing else. A folder, a FIFO, a device or a
// socket is refused before anything could wait on it: the path is opened without waiting (and
// without becoming a controlling terminal) and judged through the open descriptor, so a path
// swapped between a look and the read is refused too. A file larger than the caller's limit is
// refused without reading it all.
//
// With Links::refuse a symbolic link is refused as well (the last component of the path is never
// followed): for folders that only this application writes, where a link is never its own.
//
// Stateless; any thread.
struct RegularFileReader {
    RegularFileReader() = delete;

    enum class Links { follow, refuse };

    struct Error {
        enum class Kind {
            notFound,
            permissionDenied,
            folder,      // a folder, not a file
            notRegular,  // a FIFO, a device, a socket, or (Links::refuse) a link
            tooLarge,
            readFailed,
        };
        Kind kind = Kind::readFailed;
        // The system's description of the cause.
        QString description;
    };

    static std::expected<QByteArray, Error> read(const QString& path, qint64 maxBytes,
                                                 Links links = Links::follow);
    // The file `name` in `folder`, as read() with Links::refuse reads it: a link at the name is
    // refused, and the folder is the one held, whatever its path names now.
    static std::expected<QByteArray, Error> readIn(const HeldFolder& folder, const QByteArray& name,
                                                   qint64 maxBytes);
};

}  // namespace vivevod
