#pragma once

#include "SyncRecords.h"
#include "SyncSeenVersions.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace vivevod::sync {

// A version this device asked the service to commit: the id its upload ticket gave it, the
// SHA-256 of its sealed bytes, the sequence number it was committed on top of (a commit makes it
// the next one; none in an entry of an earlier build), and the content marker of the script's
// text it holds (none in an entry of an earlier build, or for bytes that are no project file).
struct OwnVersion {
    QString versionId;
    Base64Data contentHash;
    std::optional<std::int64_t> parentSeq;
    std::optional<QString> contentMarker = std::nullopt;
    friend bool operator==(const OwnVersion&, const OwnVersion&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("versionId", &OwnVersion::versionId),
                            json::field("contentHash", &OwnVersion::contentHash),
                            json::field("parentSeq", &OwnVersion::parentSeq),
                            json::field("contentMarker", &OwnVersion::contentMarker));
    }
};

// Per document, the versions this device asked the service to commit, each recorded before its
// commit is asked. A crash can cut a push after the service committed a version and before this
// device recorded it anywhere else (its answer, the queue, the script's file), and an answer can
// be lost on the way: after that, a version the service holds whose id and sealed bytes are one
// of these is this device's own, never another computer's. The id alone proves nothing (the
// service names versions); the sealed bytes, which only this device's library key makes, do.
//
// Every attempt that may have been committed is kept, failed ones included; none is forgotten
// for being old. An attempt known never to have been committed (its upload failed, its commit
// request never went out, or the service refused its commit) is let go at once: nothing can
// have committed it. An entry also goes once it is settled: once the newest version this
// computer has seen of the document stands past the number the entry would have (its parent's
// next one), or holds that number as another version. It is then either that very version,
// seen, or was never committed, and nothing the service says can bring it back as new. Entries
// of an earlier build, which name no parent, stay as they were kept.
//
// With a file ({"version": 1, "documents": {docId: [{"versionId", "contentHash" (base64),
// "parentSeq", "contentMarker"}]}}, oldest first; an entry of an earlier build has no marker) it
// lasts across sessions: loaded once, written whole and durably on every change. An unreadable or
// newer file is logged and set aside as "<name>.unreadable", and the store starts empty; a
// document whose entries name a parent no version reaches is left out, the file kept aside first.
// Without a file it lives in memory. Any thread.
class SyncOwnVersions {
  public:
    // `storeURL` empty: in memory only.
    explicit SyncOwnVersions(QString storeURL = {});

    // The recorded version of `docId` named `versionId`, if this device asked to commit it.
    std::optional<OwnVersion> find(const QString& docId, const QString& versionId) const;
    // Every recorded version of `docId`, oldest first.
    std::vector<OwnVersion> versions(const QString& docId) const;
    // Records `version` as the document's newest, after letting go of the entries that
    // `newestSeen` (the newest version seen of the document) settles. The file's error when it
    // could not be written; the store is changed in memory all the same.
    std::expected<void, QString> record(const QString& docId, const OwnVersion& version,
                                        const std::optional<SeenVersion>& newestSeen);
    // Lets go of the document's version `versionId`, an attempt known never to have reached its
    // commit. The file's error when it could not be written; the store is changed in memory all
    // the same.
    std::expected<void, QString> forget(const QString& docId, const QString& versionId);

  private:
    void load();
    std::expected<void, QString> persist() const;  // with the lock held

    QString m_storeURL;
    mutable std::mutex m_lock;
    std::map<QString, std::vector<OwnVersion>> m_versions;
};

}  // namespace vivevod::sync
