#pragma once

#include "docsync/JournalFile.h"
#include "documents/FileIdentity.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace vivevod {

// One bind in progress, as journalled before the sync service is asked for anything.
struct PendingBind {
    QString path;                          // standardized; the entry's key
    std::optional<FileIdentity> identity;  // finds the entry after the file moved
    std::optional<QString> docId;          // once the service created the document
    bool needsMetadataRepair = true;
    QDateTime startedAt;
    // The project id the file named when the bind began: another file that has come to the
    // same path or file number is not this one. Empty for entries of earlier builds.
    QString projectId;

    friend bool operator==(const PendingBind&, const PendingBind&) = default;
};

// How far each bind of a file got, so that the next bind of a file whose bind was cut short
// (a crash, a kill, a failing disk) finishes it instead of creating a second document on the
// service. One JSON file for the whole application, "sync-bind-journal.json" in the
// application's data folder: {path: {"path", "identity": {"volumeUUID", "inode"}, "docId",
// "needsMetadataRepair", "startedAt" (seconds since 2001-01-01), "projectId"}}.
//
// It loads entry by entry: an entry that does not read (a time before 1970 or after 9999 does
// not) is left out and logged, the others stay. Nothing that does not read is lost: the file as
// it was is first copied aside, beside it ("sync-bind-journal.unreadable-<time>.json", a name
// not taken yet; a file too large to read is moved there instead), and only then is the journal
// written again without it. When it cannot be set aside, or the file cannot be opened or read
// whole, the journal is never written over, and record() fails, so that no bind starts that it
// could not keep (JournalFile keeps that rule for both of sync's journals).
//
// A change is written atomically under the lock; record() and clear() answer whether the file
// was written, and the binder fails a bind whose journal entry could not be kept. The file is
// read at the first use, not when the journal is made, so that the thread that makes it touches
// no file. Any thread.
class BindJournal {
  public:
    // `storeURL` empty: standardURL(), resolved at the first use.
    explicit BindJournal(QString storeURL = {});

    // "Vivevod/sync-bind-journal.json" in the data folder (the temporary folder when that
    // cannot be resolved); the folder is created.
    static QString standardURL();

    // The entry of the file at `forPath` whose project id is `projectId` (empty: not known):
    // the entry under that path unless it names another project, else (after a move) the entry
    // with the same file system, file number and project id; an entry that names no project
    // is found by its path only.
    std::optional<PendingBind> pending(const QString& forPath,
                                       const std::optional<FileIdentity>& identity,
                                       const QString& projectId) const;
    [[nodiscard]] bool record(const PendingBind& entry);
    bool clear(const QString& path);
    std::map<QString, PendingBind> entries() const;

  private:
    void load() const;     // once, with the lock held
    bool persist() const;  // with the lock held

    mutable JournalFile m_file;  // keeps aside what does not read, and then only is written
    mutable std::mutex m_lock;
    mutable bool m_loaded = false;
    mutable std::map<QString, PendingBind> m_entries;
};

}  // namespace vivevod
