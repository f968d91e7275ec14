#include "docsync/BindJournal.h"

#include "docsync/DocSyncLogging.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <cmath>

namespace vivevod {

namespace {

const QDateTime kJournalEpoch = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// The journal is a small file; anything larger is not one.
constexpr qsizetype kMaxJournalBytes = qsizetype(16) << 20;

// The times an entry may hold, in seconds since 2001: from 1970 to the end of 9999. Anything
// else is no time a bind began (and would not fit the milliseconds it is counted in).
constexpr double kEarliestSeconds = -978307200.0;
constexpr double kLatestSeconds = 252423993599.0;

double secondsSince2001(const QDateTime& date) {
    return double(kJournalEpoch.msecsTo(date)) / 1000.0;
}

std::optional<QDateTime> fromSecondsSince2001(double seconds) {
    if (!std::isfinite(seconds) || seconds < kEarliestSeconds || seconds > kLatestSeconds) {
        return std::nullopt;
    }
    return kJournalEpoch.addMSecs(std::llround(seconds * 1000.0));
}

// An inode as written: an unsigned integer, exactly. Earlier builds wrote it as a double, which
// is exact only below 2^53; such a value is taken as it stands when it is a whole number in
// range.
std::optional<std::uint64_t> inodeOf(json::Ref value) {
    if (value.kind() == json::Kind::Int) {
        return value.intValue() < 0 ? std::nullopt
                                    : std::optional<std::uint64_t>(std::uint64_t(value.intValue()));
    }
    if (value.kind() == json::Kind::UInt) {
        return value.uintValue();
    }
    return value.wholeUInt64();
}

std::optional<PendingBind> entryFromJson(json::Ref value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const json::Ref path = value.find("path");
    const json::Ref repair = value.find("needsMetadataRepair");
    const json::Ref started = value.find("startedAt");
    if (!path.isString() || !repair.isBool() || !started.isNumber()) {
        return std::nullopt;
    }
    const std::optional<double> seconds = started.number();
    const std::optional<QDateTime> startedAt =
        seconds ? fromSecondsSince2001(*seconds) : std::nullopt;
    if (!startedAt) {
        return std::nullopt;
    }
    PendingBind entry;
    entry.path = path.toQString();
    entry.needsMetadataRepair = repair.boolValue();
    entry.startedAt = *startedAt;
    if (const json::Ref project = value.find("projectId"); project.isString()) {
        entry.projectId = project.toQString();
    } else if (project.isValid() && !project.isNull()) {
        return std::nullopt;
    }
    if (const json::Ref id = value.find("docId"); id.isString()) {
        entry.docId = id.toQString();
    } else if (id.isValid() && !id.isNull()) {
        return std::nullopt;
    }
    if (const json::Ref identity = value.find("identity"); identity.isObject()) {
        const json::Ref volume = identity.find("volumeUUID");
        const json::Ref inode = identity.find("inode");
        if (!volume.isString() || !inode.isNumber()) {
            return std::nullopt;
        }
        if (const auto number = inodeOf(inode)) {
            entry.identity = FileIdentity{volume.toQString(), *number};
        } else {
            // Not a number an inode can be: the entry is still found by its path.
            qCWarning(lcSyncBinder, "a bind journal entry holds no usable inode; kept by path");
        }
    } else if (identity.isValid() && !identity.isNull()) {
        return std::nullopt;
    }
    return entry;
}

void entryToJson(json::Writer& w, const PendingBind& entry) {
    w.beginObject();
    w.key("path");
    w.value(entry.path);
    w.key("needsMetadataRepair");
    w.value(entry.needsMetadataRepair);
    w.key("startedAt");
    w.value(secondsSince2001(entry.startedAt));
    if (entry.docId) {
        w.key("docId");
        w.value(*entry.docId);
    }
    if (!entry.projectId.isEmpty()) {
        w.key("projectId");
        w.value(entry.projectId);
    }
    if (entry.identity) {
        w.key("identity");
        w.beginObject();
        w.key("volumeUUID");
        w.value(entry.identity->volumeUUID);
        w.key("inode");
        w.value(entry.identity->inode);
        w.endObject();
    }
    w.endObject();
}

}  // namespace

BindJournal::BindJournal(QString storeURL)
    : m_file(std::move(storeURL), "bind journal", lcSyncBinder, kMaxJournalBytes) {}

QString BindJournal::standardURL() {
    return JournalFile::standardURL(QStringLiteral("sync-bind-journal.json"));
}

void BindJournal::load() const {
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    if (m_file.url().isEmpty()) {
        m_file.setURL(standardURL());
    }
    const bool leftOut = m_file.readMembers([this](const json::Ref::Member& member) {
        auto entry = entryFromJson(member.value);
        if (!entry) {
            return false;
        }
        m_entries[entry->path] = std::move(*entry);
        return true;
    });
    // Written again at once without what did not read, so that the next start does not set it
    // aside a second time.
    if (leftOut) {
        persist();
    }
}

bool BindJournal::persist() const {
    return m_file.writeMembers([this](json::Writer& writer) {
        for (const auto& [path, entry] : m_entries) {
            writer.key(path);
            entryToJson(writer, entry);
        }
    });
}

std::optional<PendingBind> BindJournal::pending(const QString& forPath,
                                                const std::optional<FileIdentity>& identity,
                                                const QString& projectId) const {
    std::lock_guard lock(m_lock);
    load();
    if (const auto found = m_entries.find(forPath); found != m_entries.end()) {
        const QString& journalled = found->second.projectId;
        if (journalled.isEmpty() || projectId.isEmpty() || journalled == projectId) {
            return found->second;
        }
        return std::nullopt;  // another script now at that path
    }
    // A file number is used again once its file is gone: the entry is this file's only when it
    // names this file's project too.
    if (!identity || projectId.isEmpty()) {
        return std::nullopt;
    }
    for (const auto& [path, entry] : m_entries) {
        if (entry.identity && *entry.identity == *identity && entry.projectId == projectId) {
            return entry;
        }
    }
    return std::nullopt;
}

bool BindJournal::record(const PendingBind& entry) {
    std::lock_guard lock(m_lock);
    load();
    m_entries[entry.path] = entry;
    return persist();
}

bool BindJournal::clear(const QString& path) {
    std::lock_guard lock(m_lock);
    load();
    m_entries.erase(path);
    return persist();
}

std::map<QString, PendingBind> BindJournal::entries() const {
    std::lock_guard lock(m_lock);
    load();
    return m_entries;
}

}  // namespace vivevod
