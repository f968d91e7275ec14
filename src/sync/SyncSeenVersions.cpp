#include "SyncSeenVersions.h"

#include "DurableFile.h"
#include "SyncLogging.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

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

QString asideName(const QString& path) {
    return path + QStringLiteral(".unreadable");
}

void setAside(const QString& path) {
    QFile::remove(asideName(path));
    QFile::rename(path, asideName(path));
}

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
    QStringList absurd;
    for (auto& [docId, version] : decoded->documents) {
        if (isPlausible(version)) {
            m_versions.emplace(docId, std::move(version));
        } else {
            absurd << docId;
        }
    }
    if (!absurd.isEmpty()) {
        qCCritical(lcSyncEngine).noquote()
            << QStringLiteral(
                   "seen versions hold numbers no version has for %1; the file is kept aside, "
                   "and those documents start afresh")
                   .arg(absurd.join(QStringLiteral(", ")));
        QFile::remove(asideName(m_storeURL));
        if (!QFile::copy(m_storeURL, asideName(m_storeURL))) {
            QFile::rename(m_storeURL, asideName(m_storeURL));
        }
        (void)persist();
    }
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
