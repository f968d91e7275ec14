#include "docsync/BindJournal.h"

#include "docsync/DocSyncLogging.h"

#include "documents/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace vivevod {

namespace {

const QDateTime kJournalEpoch = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

double secondsSince2001(const QDateTime& date) {
    return double(kJournalEpoch.msecsTo(date)) / 1000.0;
}

QDateTime fromSecondsSince2001(double seconds) {
    return kJournalEpoch.addMSecs(qint64(seconds * 1000.0));
}

std::optional<PendingBind> entryFromJson(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue path = object.value(QLatin1String("path"));
    const QJsonValue repair = object.value(QLatin1String("needsMetadataRepair"));
    const QJsonValue started = object.value(QLatin1String("startedAt"));
    if (!path.isString() || !repair.isBool() || !started.isDouble()) {
        return std::nullopt;
    }
    PendingBind entry;
    entry.path = path.toString();
    entry.needsMetadataRepair = repair.toBool();
    entry.startedAt = fromSecondsSince2001(started.toDouble());
    if (const QJsonValue id = object.value(QLatin1String("docId")); id.isString()) {
        entry.docId = id.toString();
    } else if (!id.isUndefined() && !id.isNull()) {
        return std::nullopt;
    }
    if (const QJsonValue identity = object.value(QLatin1String("identity")); identity.isObject()) {
        const QJsonObject fields = identity.toObject();
        const QJsonValue volume = fields.value(QLatin1String("volumeUUID"));
        const QJsonValue inode = fields.value(QLatin1String("inode"));
        if (!volume.isString() || !inode.isDouble() || inode.toDouble() < 0) {
            return std::nullopt;
        }
        entry.identity = FileIdentity{volume.toString(), std::uint64_t(inode.toDouble())};
    } else if (!identity.isUndefined() && !identity.isNull()) {
        return std::nullopt;
    }
    return entry;
}

QJsonObject entryToJson(const PendingBind& entry) {
    QJsonObject object{{QStringLiteral("path"), entry.path},
                       {QStringLiteral("needsMetadataRepair"), entry.needsMetadataRepair},
                       {QStringLiteral("startedAt"), secondsSince2001(entry.startedAt)}};
    if (entry.docId) {
        object.insert(QStringLiteral("docId"), *entry.docId);
    }
    if (entry.identity) {
        object.insert(QStringLiteral("identity"),
                      QJsonObject{{QStringLiteral("volumeUUID"), entry.identity->volumeUUID},
                                  {QStringLiteral("inode"), double(entry.identity->inode)}});
    }
    return object;
}

}  // namespace

BindJournal::BindJournal(QString storeURL)
    : m_storeURL(storeURL.isEmpty() ? standardURL() : std::move(storeURL)) {
    load();
}

QString BindJournal::standardURL() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    const QString folder = base + QStringLiteral("/Vivevod");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/sync-bind-journal.json");
}

void BindJournal::load() {
    QFile file(m_storeURL);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        qCWarning(lcSyncBinder, "the bind journal does not read; starting without entries");
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto entry = entryFromJson(it.value())) {
            m_entries[entry->path] = std::move(*entry);
        } else {
            qCWarning(lcSyncBinder, "a bind journal entry does not read; left out");
        }
    }
}

bool BindJournal::persist() {
    QJsonObject object;
    for (const auto& [path, entry] : m_entries) {
        object.insert(path, entryToJson(entry));
    }
    const auto written =
        AtomicFileWriter::write(m_storeURL, QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!written) {
        qCCritical(lcSyncBinder, "the bind journal could not be written: %s",
                   qUtf8Printable(written.error().description));
        return false;
    }
    return true;
}

std::optional<PendingBind> BindJournal::pending(const QString& forPath,
                                                const std::optional<FileIdentity>& identity) const {
    std::lock_guard lock(m_lock);
    if (const auto found = m_entries.find(forPath); found != m_entries.end()) {
        return found->second;
    }
    if (!identity) {
        return std::nullopt;
    }
    for (const auto& [path, entry] : m_entries) {
        if (entry.identity && *entry.identity == *identity) {
            return entry;
        }
    }
    return std::nullopt;
}

bool BindJournal::record(const PendingBind& entry) {
    std::lock_guard lock(m_lock);
    m_entries[entry.path] = entry;
    return persist();
}

bool BindJournal::clear(const QString& path) {
    std::lock_guard lock(m_lock);
    m_entries.erase(path);
    return persist();
}

std::map<QString, PendingBind> BindJournal::entries() const {
    std::lock_guard lock(m_lock);
    return m_entries;
}

}  // namespace vivevod
