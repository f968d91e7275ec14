#pragma once

#include "DurableFile.h"
#include "SyncLogging.h"
#include "SyncRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <expected>
#include <map>
#include <optional>

namespace vivevod::sync::state_file {

// The small state files the sync engine keeps beside its cursor (the versions seen, waiting and
// committed here): one JSON record each, with a "version" of its format. One that cannot be read
// is never law: it is kept aside as "<file>.unreadable" (replacing what was kept there before)
// and the store starts afresh. Any thread; callers serialise their own calls.

inline QString asideName(const QString& path) {
    return path + QStringLiteral(".unreadable");
}

inline bool isFolder(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// Keeps the file at `path` aside: moved there, or copied when `keep` leaves it in place. A folder
// in the file's place is moved aside the same way; a folder already kept aside is never removed
// (the new one takes a name of its own beside it).
inline void setAside(const QString& path, bool keep = false) {
    QString target = asideName(path);
    if (isFolder(target)) {
        target += QLatin1Char('-') + upperUuid();
    } else {
        QFile::remove(target);
    }
    if (!keep || !QFile::copy(path, target)) {
        QDir().rename(path, target);
    }
}

// Moves into `kept` the entries of `read` that `plausible` accepts. Should it refuse any, the
// file is kept aside (copied, for the caller to write what it kept over it) and `what` logged
// with the documents left out; true then.
template <typename Entry, typename Plausible>
bool keepPlausible(std::map<QString, Entry>& read, std::map<QString, Entry>& kept,
                   Plausible plausible, const QString& path, const char* what) {
    QStringList absurd;
    for (auto& [docId, entry] : read) {
        if (plausible(entry)) {
            kept.emplace(docId, std::move(entry));
        } else {
            absurd << docId;
        }
    }
    if (absurd.isEmpty()) {
        return false;
    }
    qCCritical(lcSyncEngine).noquote()
        << QStringLiteral(
               "%1 hold numbers no version has for %2; the file is kept aside, and those "
               "documents start afresh")
               .arg(QLatin1String(what), absurd.join(QStringLiteral(", ")));
    setAside(path, true);
    return true;
}

// The record at `path`: none when there is no file, and none (the file set aside, `what`
// logged) when it is larger than `maxBytes`, is not the record, or is of a later format.
template <typename Record>
std::optional<Record> read(const QString& path, qint64 maxBytes, const char* what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.size() > maxBytes ? QByteArray() : file.readAll();
    file.close();
    auto decoded = decodeRecord<Record>(bytes);
    if (!decoded || decoded->version > 1) {
        qCCritical(lcSyncEngine).noquote()
            << QStringLiteral("%1 unreadable (%2); set aside, starting empty")
                   .arg(QLatin1String(what),
                        decoded ? QStringLiteral("version %1").arg(decoded->version)
                                : decoded.error().message());
        setAside(path);
        return std::nullopt;
    }
    return std::move(*decoded);
}

// Writes `record` to `path` durably (`what` logged when it cannot). A folder in the file's
// place, which would refuse every write, is kept aside first.
template <typename Record>
std::expected<void, QString> write(const Record& record, const QString& path, const char* what) {
    const QByteArray bytes = encodeRecord(record);
    auto written = writeDurably(bytes, path);
    if (!written && isFolder(path)) {
        qCCritical(lcSyncEngine).noquote()
            << QStringLiteral("%1: a folder stands in the file's place; it is kept aside")
                   .arg(QLatin1String(what));
        setAside(path);
        written = writeDurably(bytes, path);
    }
    if (!written) {
        qCCritical(lcSyncEngine).noquote() << QStringLiteral("%1 could not be written: %2")
                                                  .arg(QLatin1String(what), written.error());
        return std::unexpected(written.error());
    }
    return {};
}

}  // namespace vivevod::sync::state_file
