#pragma once

#include "docsync/JournalFile.h"

#include <QString>

#include <map>
#include <mutex>
#include <vector>

namespace vivevod {

// The conflict copies whose settling is under way. Settling a conflict takes steps a crash can
// cut short: this computer's text is written into a copy, the script takes the other
// computer's version, the copy is bound to a document of its own, and its version is queued.
// A copy is entered here as soon as it is written and leaves once its version is queued (or
// committed), so that the next launch finishes what was begun: the copy is bound and sent once,
// whatever step the crash came at.
//
// One JSON file for the whole application, "sync-settle-journal.json" in the application's data
// folder: {copy path: {"docId": the script's document id}}.
//
// It loads entry by entry: an entry that does not read (no copy path; a docId missing, empty or
// not a text), or one beyond maxEntries, is left out and logged, the others stay. Nothing that does
// not read is lost: the file as it was is first copied aside, beside it
// ("sync-settle-journal.unreadable-<time>.json", a name not taken yet; a file too large to read is
// moved there instead), and only then is the journal written again without it. When it cannot be
// set aside, or the file cannot be opened or read whole, the journal is never written over and
// record() and clear() answer false (JournalFile keeps that rule for both of sync's journals).
//
// A change is written atomically under the lock. The file is read at the first use. Any thread.
class SyncSettleJournal {
  public:
    // `storeURL` empty: standardURL(), resolved at the first use.
    explicit SyncSettleJournal(QString storeURL = {});

    // "Vivevod/sync-settle-journal.json" in the data folder (the temporary folder when that
    // cannot be resolved); the folder is created.
    static QString standardURL();

    // Far more than any settling under way holds.
    static constexpr std::size_t maxEntries = 1000;

    // Enters a copy written for the script of `scriptDocId` (no write when it is there already);
    // false when the file could not be written (the entry is kept in memory all the same).
    bool record(const QString& copyPath, const QString& scriptDocId);
    bool clear(const QString& copyPath) { return clear({copyPath}, {}); }
    // Takes `copyPaths` and `setAside` off the journal in one write; the entries of `setAside`
    // are first kept aside, beside the journal, as what does not read is.
    bool clear(const std::vector<QString>& copyPaths, const std::vector<QString>& setAside);
    // Copy path to the script's document id.
    std::map<QString, QString> entries() const;

  private:
    void load() const;     // once, with the lock held
    bool persist() const;  // with the lock held

    mutable JournalFile m_file;  // keeps aside what does not read, and then only is written
    mutable std::mutex m_lock;
    mutable bool m_loaded = false;
    mutable std::map<QString, QString> m_entries;
    mutable bool m_unwritten = false;  // the last write failed: what is held is not on disk
};

}  // namespace vivevod
