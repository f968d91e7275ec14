#include "SyncDeferredVersions.h"

#include "DurableFile.h"
#include "SyncLogging.h"

#include <QFile>
#include <QFileInfo>

namespace vivevod::sync {
namespace {

struct DeferredStoreFile {
    std::int64_t version = 1;
    std::map<QString, DeferredVersion> documents;
    static constexpr auto jsonFields() {
        return json::fields(json::field("version", &DeferredStoreFile::version),
                            json::field("documents", &DeferredStoreFile::documents));
    }
};

// Far more than any library's worth of entries.
constexpr qint64 kMaxDeferredStoreBytes = qint64(64) << 20;

}  // namespace

SyncDeferredVersions::SyncDeferredVersions(QString storeURL) : m_storeURL(std::move(storeURL)) {
    if (!m_storeURL.isEmpty()) {
        (void)makeFolderDurably(QFileInfo(m_storeURL).absolutePath());
        load();
    }
}

void SyncDeferredVersions::load() {
    QFile file(m_storeURL);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = file.size() > kMaxDeferredStoreBytes ? QByteArray() : file.readAll();
    file.close();
    auto decoded = decodeRecord<DeferredStoreFile>(bytes);
    if (!decoded || decoded->version > 1) {
        qCCritical(lcSyncEngine).noquote()
            << QStringLiteral("deferred versions unreadable (%1); set aside, starting empty")
                   .arg(decoded ? QStringLiteral("version %1").arg(decoded->version)
                                : decoded.error().message());
        const QString aside = m_storeURL + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::rename(m_storeURL, aside);
        return;
    }
    m_versions = std::move(decoded->documents);
}

std::map<QString, DeferredVersion> SyncDeferredVersions::all() const {
    std::lock_guard guard(m_lock);
    return m_versions;
}

std::optional<DeferredVersion> SyncDeferredVersions::deferred(const QString& docId) const {
    std::lock_guard guard(m_lock);
    const auto found = m_versions.find(docId);
    return found == m_versions.end() ? std::nullopt : std::optional(found->second);
}

bool SyncDeferredVersions::isEmpty() const {
    std::lock_guard guard(m_lock);
    return m_versions.empty();
}

std::expected<void, QString> SyncDeferredVersions::update(const Changes& changes) {
    std::lock_guard guard(m_lock);
    std::map<QString, DeferredVersion> next = m_versions;
    for (const auto& [docId, version] : changes) {
        if (version) {
            next[docId] = *version;
        } else {
            next.erase(docId);
        }
    }
    if (next == m_versions) {
        return {};
    }
    if (!m_storeURL.isEmpty()) {
        if (auto written = writeDurably(encodeRecord(DeferredStoreFile{1, next}), m_storeURL);
            !written) {
            qCCritical(lcSyncEngine).noquote()
                << QStringLiteral("deferred versions could not be written: %1")
                       .arg(written.error());
            return std::unexpected(written.error());
        }
    }
    m_versions = std::move(next);
    return {};
}

}  // namespace vivevod::sync
