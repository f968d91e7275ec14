#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace vivevod {

// What the recovery copies (DocumentRecovery, RecoveryWriter) do on disk inside their folder,
// never through a link: anything found there is looked at without following links (lstat), a
// link is removed or moved as a link, and a folder is only ever entered through a descriptor
// opened with O_NOFOLLOW. Nor is the recovery folder itself (the application's "Recovery") or
// the set-aside folder beside it ever followed: where one is a link, it and what it points to
// are left alone (the folders above them may be links of the writer's own). The versions kept
// beside a document (FileVersionHistory) keep the same rule for their folders, with the same
// looks.
//
// Each copy's folder has an owner: the running instance that holds its owner lock, an advisory
// lock (flock) on "owner.lock" in the folder, held for as long as that instance keeps the copy.
// The system lets go of it when the owner ends in any way, a crash or a reboot included, so a
// folder whose lock can be taken belongs to no running instance. The lock is checked to still
// be the folder's after it is taken (the folder may have been moved or removed in between). A
// copy's folder is made held (Lock::make()): it is made and locked under a hidden staging name
// and only then moved to its own, so no other instance ever finds it there unheld.
//
// Stateless functions; any thread. A Lock is owned by one thread at a time.
struct RecoveryFolder {
    RecoveryFolder() = delete;

    static constexpr const char* ownerLockFileName = "owner.lock";
    // How the hidden names of copy folders being made begin (Lock::make()).
    static constexpr const char* stagingPrefix = ".staging-";

    // What is at a path, links not followed.
    enum class Kind { missing, link, folder, file, other };
    static Kind kindOf(const QString& path);
    // The modification time of what is at `path`, links not followed; invalid when missing.
    static QDateTime modifiedAt(const QString& path);
    // The last change of what is at `path` or of its status (a move, a change of permissions),
    // links not followed: never earlier than when it was put where it is; invalid when missing.
    static QDateTime changedAt(const QString& path);

    // The names in `folder` (hidden ones included, "." and ".." not), unsorted; empty when it
    // cannot be read or is a link.
    static QStringList names(const QString& folder);

    // Removes what is at `path`: a file or a link goes (a link as a link, its target untouched),
    // a folder is emptied the same way, through descriptors opened without following links, and
    // goes. The folder that holds `path` is not followed either: when it is a link, nothing goes.
    // False when something stays.
    static bool removeTree(const QString& path);

    // Moves what is at `path` (a link as a link) into `intoFolder` (made when missing; never a
    // link) under its own name, or that name with a number when taken. The path it went to;
    // empty when it could not be moved.
    static QString moveInto(const QString& path, const QString& intoFolder);

    class Lock {
      public:
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        enum class Outcome {
            held,    // taken: this instance owns the folder until the lock goes
            busy,    // another running instance (or another owner in this one) holds it
            failed,  // not a folder of ours, or the file system keeps no locks
        };
        // Takes `folder`'s owner lock without waiting ("owner.lock" made when missing). The
        // lock comes with `held` only.
        static std::pair<Outcome, std::shared_ptr<Lock>> take(const QString& folder);
        // Makes `folder`, which is missing, held from the moment it is there: it is made in the
        // folder that holds it (made when missing; never a link) under a hidden staging name,
        // its lock taken, and moved to `folder`. busy: something came to be at `folder`
        // meanwhile, or another instance cleared the staging folder away (try again); failed:
        // it cannot be made, or the file system keeps no locks (then it is made all the same,
        // when it can be, without a lock).
        static std::pair<Outcome, std::shared_ptr<Lock>> make(const QString& folder);

        // Whether this is still the lock of `folder`: a folder (not a link) whose "owner.lock"
        // is the file this lock holds.
        bool isOf(const QString& folder) const;

      private:
        explicit Lock(int fd) : m_fd(fd) {}
        int m_fd;
    };
};

}  // namespace vivevod
