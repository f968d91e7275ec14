#pragma once

#include "SyncRecords.h"

#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace vivevod::sync {

// A version this device asked the service to commit: the id its upload ticket gave it and the
// SHA-256 of its sealed bytes.
struct OwnVersion {
    QString versionId;
    Base64Data contentHash;
    friend bool operator==(const OwnVersion&, const OwnVersion&) = default;
    static constexpr auto jsonFields() {
        return json::fields(json::field("versionId", &OwnVersion::versionId),
                            json::field("contentHash", &OwnVersion::contentHash));
    }
};

// Per document, the last versions this device asked the service to commit, each recorded before
// its commit is asked. A crash can cut a push after the service committed a version and before
// this device recorded it anywhere else (its answer, the queue, the script's file): after a
// restart, a version the service holds whose id and sealed bytes are one of these is this
// device's own, never another computer's. The id alone proves nothing (the service names
// versions); the sealed bytes, which only this device's library key makes, do.
//
// With a file ({"version": 1, "documents": {docId: [{"versionId", "contentHash" (base64)}]}},
// at most `keptPerDocument` per document, newest last) it lasts across sessions: loaded once,
// written whole and durably on every change. An unreadable or newer file is logged and set
// aside as "<name>.unreadable", and the store starts empty. Without a file it lives in memory.
// Any thread.
class SyncOwnVersions {
  public:
    static constexpr std::size_t keptPerDocument = 8;

    // `storeURL` empty: in memory only.
    explicit SyncOwnVersions(QString storeURL = {});

    // The recorded version of `docId` named `versionId`, if this device asked to commit it.
    std::optional<OwnVersion> find(const QString& docId, const QString& versionId) const;
    // Records `version` as the document's newest. False when the file could not be written;
    // the version is kept in memory all the same.
    bool record(const QString& docId, const OwnVersion& version);

  private:
    void load();
    bool persist() const;  // with the lock held

    QString m_storeURL;
    mutable std::mutex m_lock;
    std::map<QString, std::vector<OwnVersion>> m_versions;
};

}  // namespace vivevod::sync
