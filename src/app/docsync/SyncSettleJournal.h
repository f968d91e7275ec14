#pragma once

#include <QString>

#include <map>
#include <mutex>

namespace vivevod {

// The conflict copies whose settling is under way. Settling a conflict takes steps a crash can
// cut short: this computer's text is written into a copy, the script takes the other
// computer's version, the copy is bound to a document of its own, and its version is queued.
// A copy is entered here as soon as it is written and leaves once its version is queued (or
// committed), so that the next launch finishes what was begun: the copy is bound and sent once,
// whatever step the crash came at.
//
// One JSON file for the whole application, "sync-settle-journal.json" in the application's data
// folder: {copy path: {"docId": the script's document id}}. An entry that does not read is left
// out (and logged), the others stay. A change is written atomically under the lock. The file is
// read at the first use. Any thread.
class SyncSettleJournal {
  public:
    // `storeURL` empty: standardURL(), resolved at the first use.
    explicit SyncSettleJournal(QString storeURL = {});

    // "Vivevod/sync-settle-journal.json" in the data folder (the temporary folder when that
    // cannot be resolved); the folder is created.
    static QString standardURL();

    // Enters a copy written for the script of `scriptDocId`; false when the file could not be
    // written (the entry is kept in memory all the same).
    bool record(const QString& copyPath, const QString& scriptDocId);
    bool clear(const QString& copyPath);
    // Copy path to the script's document id.
    std::map<QString, QString> entries() const;

  private:
    void load() const;  // once, with the lock held
    bool persist();     // with the lock held

    mutable QString m_storeURL;
    mutable std::mutex m_lock;
    mutable bool m_loaded = false;
    mutable std::map<QString, QString> m_entries;
};

}  // namespace vivevod
