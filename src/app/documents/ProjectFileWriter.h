#pragma once

#include "documents/AtomicFileWriter.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace vivevod {

class HeldFolder;

// Every write of a project file in this process goes through here: a document window's save, a
// version restore, a new project id, and the rewrites of the file's sync binding that run off the
// main thread after a commit or a bind. Writes of one path happen one at a time, in the order
// they took the path's turn, and a rewrite reads the file and writes its change within one turn:
// a save can never land between the read and the write of a rewrite and be replaced by the older
// bytes the rewrite had read. Writes of different paths do not wait for each other.
//
// Every write is atomic (AtomicFileWriter). Paths are compared after following symbolic links,
// so a link and its target share a turn. Any thread; a turn is never held across a wait for
// another thread's work.
class ProjectFileWriter {
  public:
    ProjectFileWriter() = delete;

    using Error = AtomicFileWriter::Error;

    // Writes `data` in place of the file at `path`.
    static std::expected<void, Error> write(const QString& path, const QByteArray& data);

    // What a rewrite makes of the file's current bytes: new bytes to write, or nothing to leave
    // the file as it is.
    using Change = std::function<std::optional<QByteArray>(const QByteArray& current)>;

    enum class RewriteResult { written, unchanged };
    struct RewriteError {
        enum class Kind { unreadable, unwritable };
        Kind kind = Kind::unreadable;
        QString description;
    };

    // Within one turn of `path`: reads the whole file, hands its bytes to `change` and writes
    // what it answers. A file that cannot be read is an error and `change` is not called.
    // `change` runs inside the turn: it must not wait for another write of the same path.
    static std::expected<RewriteResult, RewriteError> rewrite(const QString& path,
                                                              const Change& change);
    // The same in `folder`, held: within `path`'s turn, the file of its name is read there
    // (never through a link; no larger than `maxBytes`) and written there (a link at the name
    // is replaced, never written through), whatever `path` names meanwhile.
    static std::expected<RewriteResult, RewriteError> rewriteIn(const HeldFolder& folder,
                                                                const QString& path,
                                                                qint64 maxBytes,
                                                                const Change& change);

    // The key under which `path` takes its turn: the absolute path, links followed.
    static QString turnKey(const QString& path);
};

}  // namespace vivevod
