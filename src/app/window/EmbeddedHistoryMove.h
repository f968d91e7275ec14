#pragma once

#include "documents/VersionEntry.h"
#include "project/FolFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vivevod {

// Moves the version history embedded in a loaded project file into version files: every
// snapshot entry becomes a version of its own, and the whole file as loaded becomes one more
// (kind manual), so nothing is lost; only when all of that is written may the save drop the
// embedded history. Pure apart from the version writer it is given; main thread (inside a save).
struct EmbeddedHistoryMove {
    EmbeddedHistoryMove() = delete;

    // Writes one version file; true when written.
    using VersionWriter =
        std::function<bool(const QByteArray& data, const QDateTime& date, VersionEntry::Kind kind)>;

    // A stored timestamp (seconds or milliseconds since 1970) as whole milliseconds: values above
    // 1e11 are milliseconds already; not finite or not above 0 gives 0; a value outside the
    // signed 64-bit range gives none.
    static std::optional<std::int64_t> historyMilliseconds(double timestamp);
    // The first millisecond from `milliseconds` on whose "<ms>.<kind>" key is unused (the key is
    // then marked used), as a date.
    static QDateTime uniqueVersionDate(std::int64_t milliseconds, VersionEntry::Kind kind,
                                       QSet<QString>& used);
    // (the history to keep, the number of snapshots moved): empty and the count when everything
    // was written, the loaded history and 0 when anything failed or there was nothing to move.
    static std::pair<std::vector<HistoryEntry>, int> moveEmbeddedHistory(
        const FolFile& of, const VersionWriter& writeVersion);
};

}  // namespace vivevod
