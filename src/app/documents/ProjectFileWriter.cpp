/*
 * Puts writes of one path in a queue of turns, while other paths go ahead. Each of the three
 * writing methods first builds a PathTurn from turnKey() and holds it until it returns, so
 * whatever it reads and writes falls within one turn. The turns live in one process-wide table,
 * which gains an entry with a path's first user and drops it with the last.
 */
#include "documents/ProjectFileWriter.h"

#include "documents/RegularFileReader.h"
#include "platform/HeldFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace vivevod {

namespace {

// One lock per path with a write in progress or waiting; an entry goes when its last user does.
struct PathTurns {
    // `users` counts the holder and those waiting, and is changed only under PathTurns::guard, not
    // under this mutex.
    struct Turn {
        std::mutex mutex;
        int users = 0;
    };
    std::mutex guard;
    std::map<QString, std::unique_ptr<Turn>> turns;

    static PathTurns& shared() {
        static PathTurns turns;
        return turns;
    }
};

// Holds the turn of one path for its lifetime.
class PathTurn {
  public:
    // The count goes up under the guard before the wait, so the entry cannot be erased under a
    // waiter. With A holding and B waiting, users is 2; A leaving makes it 1 and the entry stays;
    // B leaving makes it 0 and it goes.
    explicit PathTurn(const QString& key) : m_key(key) {
        PathTurns& all = PathTurns::shared();
        {
            std::lock_guard lock(all.guard);
            std::unique_ptr<PathTurns::Turn>& slot = all.turns[m_key];
            if (!slot) {
                slot = std::make_unique<PathTurns::Turn>();
            }
            ++slot->users;
            m_turn = slot.get();
        }
        // Taken after the guard is released: waiting with the guard held would stop every other
        // path, and the current holder too, whose destructor needs the guard.
        m_turn->mutex.lock();
    }
    ~PathTurn() {
        // Unlocked before the count drops, because erasing the entry destroys the mutex. This user
        // is still counted, so m_turn stays valid until the decrement.
        m_turn->mutex.unlock();
        PathTurns& all = PathTurns::shared();
        std::lock_guard lock(all.guard);
        if (--m_turn->users == 0) {
            all.turns.erase(m_key);
        }
    }
    PathTurn(const PathTurn&) = delete;
    PathTurn& operator=(const PathTurn&) = delete;

  private:
    QString m_key;
    PathTurns::Turn* m_turn = nullptr;
};

}  // namespace

QString ProjectFileWriter::turnKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) {
        return canonical;
    }
    // Not there yet: its folder may still be reached through a link.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // With "/link" leading to "/real", a new "/link/a.fol" gets the key "/real/a.fol", the same
    // one it has once the file exists.
    if (!folder.isEmpty()) {
        return folder + QLatin1Char('/') + info.fileName();
    }
    return info.absoluteFilePath();
}

std::expected<void, ProjectFileWriter::Error> ProjectFileWriter::write(const QString& path,
                                                                       const QByteArray& data) {
    const PathTurn turn(turnKey(path));
    return AtomicFileWriter::write(path, data);
}

std::expected<ProjectFileWriter::RewriteResult, ProjectFileWriter::RewriteError>
ProjectFileWriter::rewrite(const QString& path, const Change& change) {
    const PathTurn turn(turnKey(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(RewriteError{RewriteError::Kind::unreadable, file.errorString()});
    }
    const QByteArray current = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::unexpected(RewriteError{RewriteError::Kind::unreadable, file.errorString()});
    }
    file.close();
    const std::optional<QByteArray> next = change(current);
    if (!next) {
        return RewriteResult::unchanged;
    }
    if (auto written = AtomicFileWriter::write(path, *next); !written) {
        return std::unexpected(
            RewriteError{RewriteError::Kind::unwritable, written.error().description});
    }
    return RewriteResult::written;
}

std::expected<ProjectFileWriter::RewriteResult, ProjectFileWriter::RewriteError>
ProjectFileWriter::rewriteIn(const HeldFolder& folder, const QString& path, qint64 maxBytes,
                             const Change& change) {
    const PathTurn turn(turnKey(path));
    // Only the last part of `path` is used for reading and writing; `folder` decides where, and
    // the full path serves just for the turn.
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    const auto current = RegularFileReader::readIn(folder, name, maxBytes);
    if (!current) {
        return std::unexpected(
            RewriteError{RewriteError::Kind::unreadable, current.error().description});
    }
    const std::optional<QByteArray> next = change(*current);
    if (!next) {
        return RewriteResult::unchanged;
    }
    if (auto written = folder.writeAtomically(name, *next); !written) {
        // The error here is an errno value, so its text comes from strerror.
        return std::unexpected(
            RewriteError{RewriteError::Kind::unwritable,
                         QString::fromLocal8Bit(std::strerror(written.error()))});
    }
    return RewriteResult::written;
}

}  // namespace vivevod
