#include "SyncSeenVersions.h"

#include "DurableFile.h"
#include "SyncLogging.h"

#include <QFile>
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

void setAside(const QString& path) {
    const QString aside = path + QStringLiteral(".unreadable");
    QFile::remove(aside);
    QFile::rename(path, aside);
}

}  // namespace

SyncSeenVersions::SyncSeenVersions(QString storeURL) : m_storeURL(std::move(storeURL)) {
    if (!m_storeURL.isEmpty()) {
        (void)makeFolderDurably(QFileInfo(m_storeURL).absolutePath());
        load();
    }
}

void SyncSeenVersions::load() {
    QFile file(m_storeURL);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.size() > kMaxStoreBytes ? QByteArray() : file.readAll();
    file.close();
    auto decoded = decodeRecord<StoreFile>(bytes);
    if (!decoded || decoded->version > 1) {
        qCCritical(lcSyncEngine).noquote()
            << QStringLiteral("seen versions unreadable (%1); set aside, starting empty")
                   .arg(decoded ? QStringLiteral("version %1").arg(decoded->version)
                                : decoded.error().message());
        setAside(m_storeURL);
        return;
    }
    m_versions = std::move(decoded->documents);
}

bool SyncSeenVersions::persist() const {
    if (m_storeURL.isEmpty()) {
        return true;
    }
    const auto written = writeDurably(encodeRecord(StoreFile{1, m_versions}), m_storeURL);
    if (!written) {
        qCCritical(lcSyncEngine).noquote()
            << QStringLiteral("seen versions could not be written: %1").arg(written.error());
        return false;
    }
    return true;
}

std::optional<SeenVersion> SyncSeenVersions::seen(const QString& docId) const {
    std::lock_guard guard(m_lock);
    const auto found = m_versions.find(docId);
    return found == m_versions.end() ? std::nullopt : std::optional(found->second);
}

bool SyncSeenVersions::record(const QString& docId, const SeenVersion& version) {
    std::lock_guard guard(m_lock);
    const auto found = m_versions.find(docId);
    if (found != m_versions.end() && found->second.seq >= version.seq) {
        return true;
    }
    m_versions[docId] = version;
    return persist();
}

}  // namespace vivevod::sync
