/*
 * Keeps a list of version records for each document in memory and saves the whole map to one JSON
 * file after a change. The constructor loads the file; after that, lookups and changes go through
 * m_lock, which may be taken from several threads. With an empty store path nothing is read or
 * written, and the records last as long as the object.
 */
#include "SyncOwnVersions.h"

#include "SyncStateFile.h"

#include <QFileInfo>

#include <algorithm>

namespace vivevod::sync {
namespace {

struct OwnStoreFile {
    std::int64_t version = 1;
    std::map<QString, std::vector<OwnVersion>> documents;
    static constexpr auto jsonFields() {
        return json::fields(json::field("version", &OwnStoreFile::version),
                            json::field("documents", &OwnStoreFile::documents));
    }
};

// Far more than any library's worth of entries.
constexpr qint64 kMaxOwnStoreBytes = qint64(64) << 20;

}  // namespace

SyncOwnVersions::SyncOwnVersions(QString storeURL) : m_storeURL(std::move(storeURL)) {
    if (!m_storeURL.isEmpty()) {
        (void)makeFolderDurably(QFileInfo(m_storeURL).absolutePath());
        load();
    }
}

void SyncOwnVersions::load() {
    auto decoded = state_file::read<OwnStoreFile>(m_storeURL, kMaxOwnStoreBytes, "own versions");
    if (!decoded) {
        return;
    }
    // A parent numbered beyond any version's reach is no record of this device's.
    const auto plausible = [](const std::vector<OwnVersion>& versions) {
        // A record without a parent number passes. One implausible number is enough to make the
        // whole list fail the test.
        return std::all_of(versions.begin(), versions.end(), [](const OwnVersion& version) {
            return !version.parentSeq || SyncSeenVersions::isPlausibleSeq(*version.parentSeq);
        });
    };
    if (state_file::keepPlausible(decoded->documents, m_versions, plausible, m_storeURL,
                                  "own versions")) {
        (void)persist();
    }
}

// Takes no lock itself: record and forget call it with m_lock held, and load runs only from the
// constructor.
std::expected<void, QString> SyncOwnVersions::persist() const {
    if (m_storeURL.isEmpty()) {
        return {};
    }
    return state_file::write(OwnStoreFile{1, m_versions}, m_storeURL, "own versions");
}

std::optional<OwnVersion> SyncOwnVersions::find(const QString& docId,
                                                const QString& versionId) const {
    std::lock_guard guard(m_lock);
    const auto found = m_versions.find(docId);
    if (found == m_versions.end()) {
        return std::nullopt;
    }
    for (const OwnVersion& version : found->second) {
        if (version.versionId == versionId) {
            return version;
        }
    }
    return std::nullopt;
}

std::vector<OwnVersion> SyncOwnVersions::versions(const QString& docId) const {
    std::lock_guard guard(m_lock);
    const auto found = m_versions.find(docId);
    return found == m_versions.end() ? std::vector<OwnVersion>{} : found->second;
}

std::expected<void, QString> SyncOwnVersions::record(const QString& docId,
                                                     const OwnVersion& version,
                                                     const std::optional<SeenVersion>& newestSeen) {
    std::lock_guard guard(m_lock);
    std::vector<OwnVersion>& versions = m_versions[docId];
    if (newestSeen) {
        // A record's own number is taken as its parent's plus one. With 12 as the newest seen, a
        // record with parent 10 counts as 11 and goes, one with parent 11 stays only if its id is
        // the newest seen, and one with parent 12 stays. Without a parent number it cannot be
        // compared, so it is kept.
        std::erase_if(versions, [&](const OwnVersion& kept) {
            if (!kept.parentSeq) {
                return false;
            }
            const std::int64_t seq = *kept.parentSeq + 1;
            return seq < newestSeen->seq ||
                   (seq == newestSeen->seq && kept.versionId != newestSeen->versionId);
        });
    }
    // Added after the pruning, so the new record is not tested against newestSeen. It stays in
    // memory even when the write returns an error.
    versions.push_back(version);
    return persist();
}

std::expected<void, QString> SyncOwnVersions::forget(const QString& docId,
                                                     const QString& versionId) {
    std::lock_guard guard(m_lock);
    const auto found = m_versions.find(docId);
    // The erase happens inside this condition; when nothing matched, the file is not written
    // again.
    if (found == m_versions.end() || std::erase_if(found->second, [&](const OwnVersion& kept) {
                                         return kept.versionId == versionId;
                                     }) == 0) {
        return {};
    }
    // A document whose last record went loses its key too, so no empty list is saved.
    if (found->second.empty()) {
        m_versions.erase(found);
    }
    return persist();
}

}  // namespace vivevod::sync
