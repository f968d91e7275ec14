#pragma once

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

    friend bool operator==(const PendingBind&, const PendingBind&) = default;
};

// How far each bind of a file got, so that the next bind of a file whose bind was cut short
// (a crash, a kill, a failing disk) finishes it instead of creating a second document on the
// service. One JSON file for the whole application, "sync-bind-journal.json" in the
// application's data folder: {path: {"path", "identity": {"volumeUUID", "inode"}, "docId",
// "needsMetadataRepair", "startedAt" (seconds since 2001-01-01)}}. It loads entry by entry: an
// entry that does not read is left out (and logged), the others stay. A change is written
// atomically under the lock; record() and clear() answer whether the file was written, and the
// binder fails a bind whose journal entry could not be kept. The file is read at the first use,
// not when the journal is made, so that the thread that makes it touches no file. Any thread.
class BindJournal {
  public:
    // `storeURL` empty: standardURL(), resolved at the first use.
    explicit BindJournal(QString storeURL = {});

    // "Vivevod/sync-bind-journal.json" in the data folder (the temporary folder when that
    // cannot be resolved); the folder is created.
    static QString standardURL();

    std::optional<PendingBind> pending(const QString& forPath,
                                       const std::optional<FileIdentity>& identity) const;
    [[nodiscard]] bool record(const PendingBind& entry);
    bool clear(const QString& path);
    std::map<QString, PendingBind> entries() const;

  private:
    void load() const;  // once, with the lock held
    bool persist();     // with the lock held

    mutable QString m_storeURL;
    mutable std::mutex m_lock;
    mutable bool m_loaded = false;
    mutable std::map<QString, PendingBind> m_entries;
};

}  // namespace vivevod
