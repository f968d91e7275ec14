/*
 * Keeps, for each document, the remote version that still waits to be taken in, as a map behind
 * one mutex that is mirrored to a JSON file when a path was given. The constructor fills the map
 * from the file; after that, update builds the next map from a set of changes and hands it to
 * persist, while the readers return copies taken under the lock. A failed write leaves the map as
 * the current state and only marks the file as behind.
 */
#include "SyncDeferredVersions.h"

#include "SyncSeenVersions.h"
#include "SyncStateFile.h"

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

bool DeferredVersion::isPlausible(const DeferredVersion& version) {
    return SyncSeenVersions::isPlausibleSeq(version.seq) &&
           (!version.since || SyncSeenVersions::isPlausibleSeq(*version.since));
}

SyncDeferredVersions::SyncDeferredVersions(QString storeURL) : m_storeURL(std::move(storeURL)) {
    if (!m_storeURL.isEmpty()) {
        (void)makeFolderDurably(QFileInfo(m_storeURL).absolutePath());
        load();
    }
}

void SyncDeferredVersions::load() {
    auto decoded = state_file::read<DeferredStoreFile>(m_storeURL, kMaxDeferredStoreBytes,
                                                       "deferred versions");
    if (!decoded) {
        return;
    }
    if (state_file::keepPlausible(decoded->documents, m_versions, &DeferredVersion::isPlausible,
                                  m_storeURL, "deferred versions")) {
        (void)persist();
    }
}

std::expected<void, QString> SyncDeferredVersions::persist() {
    if (m_storeURL.isEmpty()) {
        return {};
    }
    auto written =
        state_file::write(DeferredStoreFile{1, m_versions}, m_storeURL, "deferred versions");
    // Remembered so that update writes again even when its changes leave the list equal; without
    // it the early return there would leave the file behind.
    m_unwritten = !written.has_value();
    return written;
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
    // Built on a copy so that it can be compared with the present list: erasing an id that does
    // not wait, or setting an entry equal to the one held, leaves both equal and costs no write.
    std::map<QString, DeferredVersion> next = m_versions;
    for (const auto& [docId, version] : changes) {
        if (version) {
            next[docId] = *version;
        } else {
            next.erase(docId);
        }
    }
    if (next == m_versions && !m_unwritten) {
        return {};
    }
    m_versions = std::move(next);
    return persist();
}

}  // namespace vivevod::sync
