#include "SyncOwnVersions.h"

#include "DurableFile.h"
#include "SyncLogging.h"

#include <QFile>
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
    QFile file(m_storeURL);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.size() > kMaxOwnStoreBytes ? QByteArray() : file.readAll();
    file.close();
    auto decoded = decodeRecord<OwnStoreFile>(bytes);
    if (!decoded || decoded->version > 1) {
        qCCritical(lcSyncEngine).noquote()
            << QStringLiteral("own versions unreadable (%1); set aside, starting empty")
                   .arg(decoded ? QStringLiteral("version %1").arg(decoded->version)
                                : decoded.error().message());
        const QString aside = m_storeURL + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::rename(m_storeURL, aside);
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
    if (m_storeURL.isEmpty()) {
        return true;
    }
    const auto written = writeDurably(encodeRecord(OwnStoreFile{1, m_versions}), m_storeURL);
    if (!written) {
        qCCritical(lcSyncEngine).noquote()
            << QStringLiteral("own versions could not be written: %1").arg(written.error());
        return false;
    }
    return true;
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
