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
    // What its seal says of where it was written: the version it was written on top of (named
    // by every version this build seals), and the version its writer's file had last synced.
    // None when the seal does not say (a version of an earlier build names no parent).
    std::optional<std::int64_t> parentSeq;
    std::optional<std::int64_t> lastSyncedSeq;
    friend bool operator==(const SeenVersion&, const SeenVersion&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("seq", &SeenVersion::seq),
                            json::field("versionId", &SeenVersion::versionId),
                            json::field("contentHash", &SeenVersion::contentHash),
                            json::field("epoch", &SeenVersion::epoch),
                            json::field("parentSeq", &SeenVersion::parentSeq),
                            json::field("lastSyncedSeq", &SeenVersion::lastSyncedSeq));
    }
};

// Per document, the newest version this device has seen, so that a pull can tell a version
// that would take a document backwards. Only a higher sequence number replaces what is kept.
//
// With a file ({"version": 1, "documents": {docId: {"seq", "versionId", "contentHash" (base64),
// "epoch", "parentSeq" and "lastSyncedSeq" when known}}}) it lasts across sessions: loaded once,
// written whole and durably on every change. An unreadable or newer file is logged and set aside
// as "<name>.unreadable", and the store starts empty. An entry holding a number no version has
// (see isPlausible()) is not law either: the file is kept aside the same way, and the store goes
// on without that entry, which the next version of the document rebuilds. Without a file it lives
// in memory. Any thread.
class SyncSeenVersions {
  public:
    // Bounds no real number comes near: a document's sequence numbers grow by one per version,
    // and this library's key epochs start at 0 and move by one when a key is replaced.
    static constexpr std::int64_t maxSeq = std::int64_t(1) << 40;
    static constexpr std::int64_t maxEpoch = std::int64_t(1) << 16;
    static bool isPlausibleSeq(std::int64_t seq) { return seq >= 0 && seq <= maxSeq; }
    static bool isPlausible(const SeenVersion& version);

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
