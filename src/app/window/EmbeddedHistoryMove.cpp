/*
 * Copies a project file's embedded history into separate version files through the writer it is
 * given. moveEmbeddedHistory walks the entries, normalizes their times, gives each snapshot a
 * unique date and ends with a version of the whole file. One failure at any step makes it return
 * the loaded history, so the caller drops nothing that was not written.
 */
#include "window/EmbeddedHistoryMove.h"

#include <cmath>
#include <limits>

namespace vivevod {

std::optional<std::int64_t> EmbeddedHistoryMove::historyMilliseconds(double timestamp) {
    if (!std::isfinite(timestamp) || !(timestamp > 0)) {
        return 0;
    }
    // For example, 1700000000 is below the limit and becomes 1700000000000, while 1700000000000.5
    // is above it and only loses its fraction.
    const double ms = timestamp > 1e11 ? std::trunc(timestamp) : std::trunc(timestamp * 1000.0);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!(ms < 9223372036854775808.0)) {
        return std::nullopt;
    }
    return std::int64_t(ms);
}

QDateTime EmbeddedHistoryMove::uniqueVersionDate(std::int64_t milliseconds, VersionEntry::Kind kind,
                                                 QSet<QString>& used) {
    std::int64_t m = milliseconds;
    const QString suffix = QLatin1Char('.') + VersionEntry::rawValue(kind);
    // The kind is part of the key: if 1000 is taken by a manual version, the next manual one gets
    // 1001, but an autosave can still use 1000.
    while (used.contains(QString::number(m) + suffix)) {
        ++m;
    }
    used.insert(QString::number(m) + suffix);
    return QDateTime::fromMSecsSinceEpoch(m, Qt::UTC);
}

std::pair<std::vector<HistoryEntry>, int> EmbeddedHistoryMove::moveEmbeddedHistory(
    const FolFile& of, const VersionWriter& writeVersion) {
    if (of.history.empty()) {
        return {{}, 0};
    }
    const std::pair<std::vector<HistoryEntry>, int> unchanged{of.history, 0};
    QSet<QString> used;
    int moved = 0;
    std::int64_t newest = 0;
    for (const HistoryEntry& entry : of.history) {
        const double timestamp =
            entry.snapshot() ? entry.snapshot()->timestamp : entry.patch()->timestamp;
        const std::optional<std::int64_t> m = historyMilliseconds(timestamp);
        if (!m) {
            return unchanged;
        }
        // Patches count towards the newest time before they are skipped below. They get no version
        // of their own and survive in the whole-file version.
        newest = std::max(newest, *m);
        const SnapshotEntry* snapshot = entry.snapshot();
        if (!snapshot) {
            continue;
        }
        FileMetadata metadata;
        metadata.projectId = of.metadata.projectId;
        metadata.createdAt = of.metadata.createdAt;
        metadata.lastModified = double(*m);
        // Each version has an empty history of its own and keeps the file's project id and
        // creation time, with the entry's time as lastModified.
        const FolFile version(of.version(), snapshot->data, {}, metadata);
        const auto bytes = version.encode();
        if (!bytes) {
            return unchanged;
        }
        const VersionEntry::Kind kind =
            snapshot->isManualSave ? VersionEntry::Kind::manual : VersionEntry::Kind::autosave;
        if (!writeVersion(*bytes, uniqueVersionDate(*m, kind, used), kind)) {
            return unchanged;
        }
        ++moved;
    }
    const auto whole = of.encode();
    if (!whole) {
        return unchanged;
    }
    const std::optional<std::int64_t> lastModified = historyMilliseconds(of.metadata.lastModified);
    if (!lastModified) {
        return unchanged;
    }
    // The whole file is dated no earlier than any entry's timestamp. With lastModified at 5000 ms
    // and the newest entry at 7000 ms it starts at 7000, or moves to 7001 if a manual snapshot
    // already holds that key.
    const std::int64_t start = std::max(*lastModified, newest);
    if (!writeVersion(*whole, uniqueVersionDate(start, VersionEntry::Kind::manual, used),
                      VersionEntry::Kind::manual)) {
        return unchanged;
    }
    return {{}, moved};
}

}  // namespace vivevod
