#pragma once

#include "SyncRecords.h"

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace vivevod::sync {

// The newest version of one document that this device has seen: one it committed, or one a
// pull took in.
struct SeenVersion {
    std::int64_t seq = 0;
    QString versionId;
    Base64Data contentHash;  // SHA-256 of the sealed body
    std::int64_t epoch = 0;  // the key epoch it was sealed under
    friend bool operator==(const SeenVersion&, const SeenVersion&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("seq", &SeenVersion::seq),
                            json::field("versionId", &SeenVersion::versionId),
                            json::field("contentHash", &SeenVersion::contentHash),
                            json::field("epoch", &SeenVersion::epoch));
    }
};

// Per document, the newest version this device has seen, so that a pull can tell a version
// that would take a document backwards. Only a higher sequence number replaces what is kept.
//
// With a file ({"version": 1, "documents": {docId: {"seq", "versionId", "contentHash" (base64),
// "epoch"}}}) it lasts across sessions: loaded once, written whole and durably on every change.
// An unreadable or newer file is logged and set aside as "<name>.unreadable", and the store
// starts empty. Without a file it lives in memory. Any thread.
class SyncSeenVersions {
  public:
    // `storeURL` empty: in memory only.
    explicit SyncSeenVersions(QString storeURL = {});

    const QString& storeURL() const { return m_storeURL; }
    std::optional<SeenVersion> seen(const QString& docId) const;
    // Keeps `version` when it is newer than what is kept. False when the file could not be
    // written; the version is kept in memory all the same.
    bool record(const QString& docId, const SeenVersion& version);

  private:
    void load();
    bool persist() const;  // with the lock held

    QString m_storeURL;
    mutable std::mutex m_lock;
    std::map<QString, SeenVersion> m_versions;
};

}  // namespace vivevod::sync
