#include "docsync/SyncSettleJournal.h"

#include "docsync/DocSyncLogging.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QDir>
#include <QStandardPaths>

namespace vivevod {

namespace {

// Far more than any settling in progress needs.
constexpr qsizetype kMaxSettleJournalBytes = qsizetype(4) << 20;

// The script's document id an entry names: a text, not empty.
std::optional<QString> docIdFromJson(json::Ref value) {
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
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    const QString folder = base + QStringLiteral("/Vivevod");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/sync-settle-journal.json");
}

void SyncSettleJournal::load() const {
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    if (m_file.url().isEmpty()) {
        m_file.setURL(standardURL());
    }
    const std::optional<QByteArray> bytes = m_file.read();
    if (!bytes) {
        return;
    }
    const auto document = json::Document::parse(*bytes);
    if (!document || !document->root().isObject()) {
        qCWarning(lcSyncCoordinator,
                  "the settle journal does not read; set aside, starting without entries");
        m_file.keepAside(*bytes);
        return;
    }
    int unreadable = 0;
    for (const json::Ref::Member& member : document->root().members()) {
        const std::optional<QString> docId = docIdFromJson(member.value);
        if (member.key.empty() || !docId) {
            ++unreadable;
            continue;
        }
        m_entries[member.keyString()] = *docId;
    }
    if (unreadable > 0) {
        qCWarning(lcSyncCoordinator,
                  "%d settle journal entries do not read; set aside, the others kept", unreadable);
        // Written again at once without them, so that the next start does not set them aside
        // a second time.
        if (m_file.keepAside(*bytes)) {
            persist();
        }
    }
}

bool SyncSettleJournal::persist() const {
    json::Writer writer(json::Writer::Style::Canonical);
    writer.beginObject();
    for (const auto& [path, docId] : m_entries) {
        writer.key(path);
        writer.beginObject();
        writer.key("docId");
        writer.value(docId);
        writer.endObject();
    }
    writer.endObject();
    const auto bytes = writer.finish();
    if (!bytes) {
        qCCritical(lcSyncCoordinator, "the settle journal could not be encoded: %s",
                   qUtf8Printable(bytes.error().message()));
        return false;
    }
    return m_file.write(*bytes);
}

bool SyncSettleJournal::record(const QString& copyPath, const QString& scriptDocId) {
    std::lock_guard lock(m_lock);
    load();
    m_entries[copyPath] = scriptDocId;
    return persist();
}

bool SyncSettleJournal::clear(const QString& copyPath) {
    std::lock_guard lock(m_lock);
    load();
    if (m_entries.erase(copyPath) == 0) {
        return true;
    }
    return persist();
}

std::map<QString, QString> SyncSettleJournal::entries() const {
    std::lock_guard lock(m_lock);
    load();
    return m_entries;
}

}  // namespace vivevod
