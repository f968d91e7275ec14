#include "SyncOwnVersions.h"

#include "SyncStateFile.h"

#include <QFileInfo>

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
    for (auto& [docId, versions] : decoded->documents) {
        if (versions.size() > keptPerDocument) {
            versions.erase(versions.begin(), versions.end() - keptPerDocument);
        }
    }
    m_versions = std::move(decoded->documents);
}

bool SyncOwnVersions::persist() const {
    return m_storeURL.isEmpty() ||
           state_file::write(OwnStoreFile{1, m_versions}, m_storeURL, "own versions").has_value();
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

bool SyncOwnVersions::record(const QString& docId, const OwnVersion& version) {
    std::lock_guard guard(m_lock);
    std::vector<OwnVersion>& versions = m_versions[docId];
    versions.push_back(version);
    if (versions.size() > keptPerDocument) {
        versions.erase(versions.begin());
    }
    return persist();
}

}  // namespace vivevod::sync
