#pragma once

#include "DurableFile.h"
#include "SyncLogging.h"
#include "SyncRecords.h"

#include <QFile>
#include <QString>

#include <expected>
#include <optional>

namespace vivevod::sync::state_file {

// The small state files the sync engine keeps beside its cursor (the versions seen, waiting and
// committed here): one JSON record each, with a "version" of its format. One that cannot be read
// is never law: it is kept aside as "<file>.unreadable" (replacing what was kept there before)
// and the store starts afresh. Any thread; callers serialise their own calls.

inline QString asideName(const QString& path) {
    return path + QStringLiteral(".unreadable");
}

// Keeps the file at `path` aside: moved there, or copied when `keep` leaves it in place.
inline void setAside(const QString& path, bool keep = false) {
    QFile::remove(asideName(path));
    if (!keep || !QFile::copy(path, asideName(path))) {
        QFile::rename(path, asideName(path));
    }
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

// Writes `record` to `path` durably (`what` logged when it cannot).
template <typename Record>
std::expected<void, QString> write(const Record& record, const QString& path, const char* what) {
    auto written = writeDurably(encodeRecord(record), path);
    if (!written) {
        qCCritical(lcSyncEngine).noquote() << QStringLiteral("%1 could not be written: %2")
                                                  .arg(QLatin1String(what), written.error());
        return std::unexpected(written.error());
    }
    return {};
}

}  // namespace vivevod::sync::state_file
