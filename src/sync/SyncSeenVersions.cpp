/*
 * Keeps the newest known version of each document in a map and mirrors the map to a JSON file when
 * a path was given. Construction reads the file once and leaves out entries whose numbers are out
 * of range. After that, record() changes the map and rewrites the whole file under one lock, and
 * seen() copies an entry out under the same lock.
 */
#include "SyncSeenVersions.h"

#include "SyncStateFile.h"

#include <QFileInfo>

namespace vivevod::sync {
namespace {

struct StoreFile {
    std::int64_t version = 1;
    std::map<QString, SeenVersion> documents;
    static constexpr auto jsonFields() {
        return json::fields(json::field("version", &StoreFile::version),
                            json::field("documents", &StoreFile::documents));
    }
};

// Far more than any library's worth of entries.
constexpr qint64 kMaxStoreBytes = qint64(64) << 20;

}  // namespace

bool SyncSeenVersions::isPlausible(const SeenVersion& version) {
    const auto plausible = [](const std::optional<std::int64_t>& seq) {
        return !seq || isPlausibleSeq(*seq);
    };
    return isPlausibleSeq(version.seq) && version.epoch >= 0 && version.epoch <= maxEpoch &&
           plausible(version.parentSeq) && plausible(version.lastSyncedSeq);
}

SyncSeenVersions::SyncSeenVersions(QString storeURL) : m_storeURL(std::move(storeURL)) {
    if (!m_storeURL.isEmpty()) {
        (void)makeFolderDurably(QFileInfo(m_storeURL).absolutePath());
        load();
    }
}

void SyncSeenVersions::load() {
    auto decoded = state_file::read<StoreFile>(m_storeURL, kMaxStoreBytes, "seen versions");
    if (!decoded) {
        return;
    }
    // The refused entries are already copied aside, so the file is rewritten without them;
    // otherwise the next start would refuse them again. This runs inside the constructor, so no
    // lock is taken.
    if (state_file::keepPlausible(decoded->documents, m_versions, &SyncSeenVersions::isPlausible,
                                  m_storeURL, "seen versions")) {
        (void)persist();
    }
}

bool SyncSeenVersions::persist() const {
    return m_storeURL.isEmpty() ||
           state_file::write(StoreFile{1, m_versions}, m_storeURL, "seen versions").has_value();
}

std::optional<SeenVersion> SyncSeenVersions::seen(const QString& docId) const {
    std::lock_guard guard(m_lock);
    const auto found = m_versions.find(docId);
    return found == m_versions.end() ? std::nullopt : std::optional(found->second);
}

bool SyncSeenVersions::record(const QString& docId, const SeenVersion& version) {
    std::lock_guard guard(m_lock);
    const auto found = m_versions.find(docId);
    // With 7 kept, an incoming 7 or 5 writes nothing and still counts as success; 8 replaces it.
    if (found != m_versions.end() && found->second.seq >= version.seq) {
        return true;
    }
    m_versions[docId] = version;
    return persist();
}

}  // namespace vivevod::sync
