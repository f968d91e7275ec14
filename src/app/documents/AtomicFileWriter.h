#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>

namespace vivevod {

// Writes whole files so that whoever reads the file afterwards, even after the writing process
// was killed at any moment, finds either the old file or the new one, complete.
//
// The bytes go through a staging file of our own beside the target: "." + the target's name +
// ".vivevod-saving", written with QSaveFile (itself an unnamed temporary linked in under the
// staging name and renamed, flushed to disk first), then renamed over the target, and the folder
// is synced. A kill can therefore leave only the staging file or QSaveFile's temporary of it
// ("<staging>.XXXXXX"): hidden names that nothing else uses and that no reader of the target
// looks at. removeLeftovers() deletes them; every write starts with it, and the document window
// runs it when it opens a file, so nothing but the document and its versions stays beside it.
//
// The target keeps its permissions. A symbolic link at the path is followed and its target
// replaced (Links::followTarget: a writer's script kept as a link elsewhere stays where the link
// points), or replaced itself by the new file, its target untouched (Links::replace: for folders
// that only this application writes, where a link is never its own).
// Stateless; any thread, but two writers of one path must not overlap (the staging name is
// shared).
struct AtomicFileWriter {
    AtomicFileWriter() = delete;

    enum class Links { followTarget, replace };

    struct Error {
        enum class Kind {
            cannotCreate,  // the staging file could not be created (folder missing, read-only)
            cannotWrite,   // writing or flushing the bytes failed (disk full)
            cannotCommit,  // the staging file could not be put in place of the target
        };
        Kind kind = Kind::cannotCreate;
        // The system's description of the cause, for the writer to read; it may name the file.
        QString description;

        // "cannotCreate", "cannotWrite", "cannotCommit": what telemetry may carry.
        QString kindName() const;
    };

    // With `modified`, the new file carries that modification time from the moment it appears
    // (a file that records when its content was taken rather than when it was written).
    static std::expected<void, Error> write(const QString& path, const QByteArray& data,
                                            const std::optional<QDateTime>& modified = {},
                                            Links links = Links::followTarget);

    // Deletes the staging file of `path` and the temporaries of it that an interrupted write
    // left behind; returns how many files went. Never touches any other file.
    static int removeLeftovers(const QString& path);

    // The same for every file in `folder` (a folder that only this application writes, such as
    // a versions folder).
    static int removeLeftoversIn(const QString& folder);

    // The staging path of `path`.
    static QString stagingPath(const QString& path);
    // True when `fileName` is the staging name of `targetFileName`, or a temporary of it.
    static bool isLeftoverName(const QString& fileName, const QString& targetFileName);

  private:
    // removeLeftovers() of a path already resolved.
    static int removeLeftoversOf(const QString& target);
};

}  // namespace vivevod
