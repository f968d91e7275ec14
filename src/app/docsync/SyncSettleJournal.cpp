/*
 * Holds a map of copy paths to document ids in memory and mirrors it in a JSON file. The public
 * calls take the lock and load the file on first use; a change rewrites the whole map, and a
 * failed write is remembered so that a later record() tries again. Entries to be set aside are
 * written to their own file before they leave the map.
 */
#include "docsync/SyncSettleJournal.h"

#include "docsync/DocSyncLogging.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

namespace vivevod {

namespace {

// Far more than any settling in progress needs.
constexpr qsizetype kMaxSettleJournalBytes = qsizetype(4) << 20;

// The script's document id an entry names: a text, not empty.
std::optional<QString> docIdFromJson(json::Ref value) {
    // A value that is not an object yields an empty reference, which fails the text check below
    // just as a missing docId does.
    const json::Ref docId = value.isObject() ? value.find("docId") : json::Ref();
    if (!docId.isString()) {
        return std::nullopt;
    }
    QString text = docId.toQString();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text));
}

}  // namespace

SyncSettleJournal::SyncSettleJournal(QString storeURL)
    : m_file(std::move(storeURL), "settle journal", lcSyncCoordinator, kMaxSettleJournalBytes) {}

QString SyncSettleJournal::standardURL() {
    return JournalFile::standardURL(QStringLiteral("sync-settle-journal.json"));
}

void SyncSettleJournal::load() const {
    if (m_loaded) {
        return;
    }
    // Set before reading, so a file that fails to read is not tried again on each call.
    m_loaded = true;
    if (m_file.url().isEmpty()) {
        m_file.setURL(standardURL());
    }
    const bool leftOut = m_file.readMembers([this](const json::Ref::Member& member) {
        const std::optional<QString> docId = docIdFromJson(member.value);
        // Answering false reports the member as left out, which triggers the rewrite below. With
        // 1000 entries held, whatever follows is left out too.
        if (member.key.empty() || !docId || m_entries.size() >= maxEntries) {
            return false;
        }
        m_entries[member.keyString()] = *docId;
        return true;
    });
    // Written again at once without what did not read, so that the next start does not set it
    // aside a second time.
    if (leftOut) {
        persist();
    }
}

bool SyncSettleJournal::persist() const {
    // The whole map is written each time, in path order.
    m_unwritten = !m_file.writeMembers([this](json::Writer& writer) {
        for (const auto& [path, docId] : m_entries) {
            writer.key(path);
            writer.beginObject();
            writer.key("docId");
            writer.value(docId);
            writer.endObject();
        }
    });
    return !m_unwritten;
}

bool SyncSettleJournal::record(const QString& copyPath, const QString& scriptDocId) {
    std::lock_guard lock(m_lock);
    load();
    // Entered already, and on disk: nothing to write.
    const auto found = m_entries.find(copyPath);
    // After a failed write an identical call does not stop here but writes again, which is how the
    // retry happens.
    if (found != m_entries.end() && found->second == scriptDocId && !m_unwritten) {
        return true;
    }
    m_entries[copyPath] = scriptDocId;
    return persist();
}

bool SyncSettleJournal::clear(const std::vector<QString>& copyPaths,
                              const std::vector<QString>& setAside) {
    std::lock_guard lock(m_lock);
    load();
    json::Writer aside(json::Writer::Style::Canonical);
    aside.beginObject();
    std::size_t asideCount = 0;
    for (const QString& path : setAside) {
        const auto found = m_entries.find(path);
        // Unknown paths are skipped; if none is known, no aside file is made.
        if (found == m_entries.end()) {
            continue;
        }
        aside.key(path);
        aside.beginObject();
        aside.key("docId");
        aside.value(found->second);
        aside.endObject();
        ++asideCount;
    }
    aside.endObject();
    if (asideCount > 0) {
        const auto bytes = aside.finish();
        // Comes before any erase: on failure the map and the journal file are both still complete.
        if (!bytes || !m_file.keepAside(*bytes)) {
            return false;
        }
    }
    std::size_t removed = 0;
    for (const QString& path : copyPaths) {
        removed += m_entries.erase(path);
    }
    for (const QString& path : setAside) {
        removed += m_entries.erase(path);
    }
    // Nothing was held under these paths, so the file needs no rewrite.
    if (removed == 0) {
        return true;
    }
    return persist();
}

std::map<QString, QString> SyncSettleJournal::entries() const {
    std::lock_guard lock(m_lock);
    load();
    // Returned as a copy, since the map may change once the lock is released.
    return m_entries;
}

}  // namespace vivevod
