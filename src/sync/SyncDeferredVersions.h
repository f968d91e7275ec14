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
// it; `reason` says why it waits, for the log.
struct DeferredVersion {
    QString versionId;
    std::int64_t seq = 0;
    QString reason;
    friend bool operator==(const DeferredVersion&, const DeferredVersion&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("versionId", &DeferredVersion::versionId),
                            json::field("seq", &DeferredVersion::seq),
                            json::field("reason", &DeferredVersion::reason));
    }
};

// Per document, the newest remote version that waits to be taken in, so that one version that
// does not come never holds up the change feed: the feed's cursor moves past it, and each pass
// tries the waiting documents again on their own until their version arrives, a newer version of
// the same document is taken in, or the document is reported deleted.
//
// With a file ({"version": 1, "documents": {docId: {"versionId", "seq", "reason"}}}, beside the
// cursor) the list lasts across launches: loaded once, written whole and durably on every change,
// and written before the cursor moves past what it records. An unreadable or newer file is logged
// and set aside as "<name>.unreadable", and the list starts empty (the weekly reconcile then
// brings back what waited). Without a file it lives in memory. Any thread.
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
    // Applies the changes and writes the list; when the file cannot be written the list stays as
    // it was and the error is a readable description.
    std::expected<void, QString> update(const Changes& changes);

  private:
    void load();

    QString m_storeURL;
    mutable std::mutex m_lock;
    std::map<QString, DeferredVersion> m_versions;
};

}  // namespace vivevod::sync
