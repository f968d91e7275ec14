#pragma once

#include "SyncRecords.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>

namespace vivevod::sync {

// A remote version a pull could not take in yet: the service gave no address for it, its body
// did not come whole, or its file could not be written here. `seq` is the number the service gave
// it (its word only, never checked); `reason` says why it waits, for the log. `since` is the
// number of the newest version the document had seen when the wait began (none in an entry an
// earlier build wrote, which counts as 0): once it has seen a newer one than that, given after
// this version, it has moved on, whatever number this version was given.
struct DeferredVersion {
    QString versionId;
    std::int64_t seq = 0;
    QString reason;
    std::optional<std::int64_t> since;
    friend bool operator==(const DeferredVersion&, const DeferredVersion&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("versionId", &DeferredVersion::versionId),
                            json::field("seq", &DeferredVersion::seq),
                            json::field("reason", &DeferredVersion::reason),
                            json::field("since", &DeferredVersion::since));
    }
    // Whether its numbers are ones a version can have (SyncSeenVersions' bounds).
    static bool isPlausible(const DeferredVersion& version);
};

// Per document, the newest remote version that waits to be taken in, so that one version that
// does not come never holds up the change feed: the feed's cursor moves past it, and each pass
// tries the waiting documents again on their own (SyncEngine backs off per version) until their
// version arrives, the document moves on to a newer version, or it is reported deleted.
//
// With a file ({"version": 1, "documents": {docId: {"versionId", "seq", "reason", "since"}}},
// beside the cursor) the list lasts across launches: loaded once, written whole and durably on
// every change. An unreadable or newer file is logged and set aside as "<name>.unreadable", and
// the list starts empty (the weekly reconcile then brings back what waited); an entry holding a
// number no version has is left out, the file kept aside first. A file that cannot be written
// fails nothing else: the list stands in memory and the next change writes it again (a folder in
// its place is kept aside). Without a file it lives in memory. Any thread.
class SyncDeferredVersions {
  public:
    // `storeURL` empty: in memory only.
    explicit SyncDeferredVersions(QString storeURL = {});

    const QString& storeURL() const { return m_storeURL; }
    std::map<QString, DeferredVersion> all() const;
    std::optional<DeferredVersion> deferred(const QString& docId) const;
    bool isEmpty() const;

    // Per document, the version that now waits, or none for a document that no longer waits.
    using Changes = std::map<QString, std::optional<DeferredVersion>>;
    // Applies the changes and writes the list. When the file cannot be written the changes
    // stand in memory all the same, and every later update writes the list again; the error is
    // a readable description.
    std::expected<void, QString> update(const Changes& changes);

  private:
    void load();
    std::expected<void, QString> persist();  // with the lock held

    QString m_storeURL;
    mutable std::mutex m_lock;
    std::map<QString, DeferredVersion> m_versions;
    bool m_unwritten = false;  // the file is behind the list
};

}  // namespace vivevod::sync
