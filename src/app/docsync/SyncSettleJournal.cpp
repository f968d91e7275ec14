#include "docsync/SyncSettleJournal.h"

#include "docsync/DocSyncLogging.h"
#include "documents/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace vivevod {

namespace {

// Far more than any settling in progress needs.
constexpr qint64 kMaxSettleJournalBytes = qint64(4) << 20;

}  // namespace

SyncSettleJournal::SyncSettleJournal(QString storeURL) : m_storeURL(std::move(storeURL)) {}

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
    if (m_storeURL.isEmpty()) {
        m_storeURL = standardURL();
    }
    QFile file(m_storeURL);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    if (file.size() > kMaxSettleJournalBytes) {
        qCWarning(lcSyncCoordinator,
                  "the settle journal is too large to be one; starting without entries");
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxSettleJournalBytes));
    if (!document.isObject()) {
        qCWarning(lcSyncCoordinator, "the settle journal does not read; starting without entries");
        return;
    }
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonValue docId = it.value().toObject().value(QStringLiteral("docId"));
        if (it.key().isEmpty() || !docId.isString() || docId.toString().isEmpty()) {
            qCWarning(lcSyncCoordinator, "a settle journal entry does not read; left out");
            continue;
        }
        m_entries[it.key()] = docId.toString();
    }
}

bool SyncSettleJournal::persist() {
    QJsonObject root;
    for (const auto& [path, docId] : m_entries) {
        root.insert(path, QJsonObject{{QStringLiteral("docId"), docId}});
    }
    const auto written =
        AtomicFileWriter::write(m_storeURL, QJsonDocument(root).toJson(QJsonDocument::Compact));
    if (!written) {
        qCCritical(lcSyncCoordinator, "the settle journal could not be written: %s",
                   qUtf8Printable(written.error().description));
        return false;
    }
    return true;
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
