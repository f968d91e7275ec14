#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>

#include <sys/stat.h>

namespace vivevod {

// A folder held open by its descriptor: what is done in it is done in that folder, whatever
// becomes of its path meanwhile (moved away, or swapped for a link). Nothing in it is followed
// through a link: a name is looked at without following it (kindOf()), a folder is entered only
// through a descriptor opened with O_NOFOLLOW (folder()), a file is opened without following a
// link (openFile()), a name is removed as what it is (a link as a link, a folder emptied the same
// way first), and a file is written under a hidden staging name beside it and renamed into place
// (writeAtomically()), so that a link at the name is replaced, never written through.
//
// How a folder is reached from its path (open()): its path followed as the writer made it
// (Links::follow: the folders of the writer's own, such as a document's folder), every folder on
// its way followed but not the folder itself (Links::refuseLast: a folder only this application
// makes, below the writer's own), or no link anywhere, from the root down (Links::refuseAll: a
// path that a list names as it was when every link on it was resolved).
//
// Errors are errno values. A held folder is movable, not copyable; the descriptor closes with it.
// Any thread; one held folder may serve several threads at once (its descriptor is never
// changed).
class HeldFolder {
  public:
    enum class Links { follow, refuseLast, refuseAll };
    // What is at a name, links not followed.
    enum class Kind { missing, link, folder, file, other };

    // The staging name of `name` while it is written: the name of a leftover write
    // (AtomicFileWriter's rule): "." + name + ".vivevod-saving".
    static QByteArray stagingName(const QByteArray& name);

    // The folder at `path` (absolute, or from the working folder for Links::follow and
    // Links::refuseLast), reached as `links` says. ENOTDIR or ELOOP where a link (or anything
    // but a folder) stands where a folder must be; ENOENT where a folder is missing.
    static std::expected<HeldFolder, int> open(const QString& path, Links links);

    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int descriptor() const { return m_fd; }

    // What is at `name`, not followed; with `info`, its status. Missing too when it cannot be
    // looked at: errno then tells why (ENOENT: nothing is there).
    Kind kindOf(const QByteArray& name, struct stat* info = nullptr) const;
    // The folder `name` in this one, never through a link: ELOOP when `name` is a link, ENOTDIR
    // when it is anything else but a folder, EINVAL for ".", ".." or a name with a slash.
    std::expected<HeldFolder, int> folder(const QByteArray& name) const;
    // The same, the folder made first (0777 less the umask) when nothing is at `name`.
    std::expected<HeldFolder, int> makeFolder(const QByteArray& name) const;

    // The names in the folder (hidden ones included, "." and ".." not), in the order the file
    // system lists them, at most `most` of them (all when negative); `complete` tells whether
    // the listing came to its end. Empty when the folder cannot be read.
    QList<QByteArray> names(qsizetype most = -1, bool* complete = nullptr) const;
    // How many names the listings of the calling thread have read so far (for measuring what
    // a piece of work reads).
    static qint64 namesListedByThisThread();

    // Opens the file `name` for reading, never through a link (ELOOP), without waiting (a FIFO
    // opens at once) and without becoming a controlling terminal: the caller judges what was
    // opened through the descriptor (fstat), which it closes.
    std::expected<int, int> openFile(const QByteArray& name) const;

    // Removes `name` when it is a file or a link (a link as a link); true when nothing is there
    // afterwards. A folder stays (EISDIR).
    bool remove(const QByteArray& name) const;
    // Removes `name`: a file or a link goes as itself, a folder is emptied the same way, through
    // descriptors opened without following links, and goes. False when something stays.
    bool removeTree(const QByteArray& name) const;

    // Writes `data` as the file `name`, atomically: into a new file under the staging name
    // (what a write cut short left there goes first, a link as a link), flushed to disk, then
    // renamed in place of `name` (replacing what is there, a link as a link), and the folder
    // synced. The new file takes the permissions of the regular file it replaces; a new one
    // those of a new file. On failure nothing is left under the staging name.
    std::expected<void, int> writeAtomically(const QByteArray& name, const QByteArray& data) const;

  private:
    explicit HeldFolder(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace vivevod
