#pragma once

#include "documents/UnifiedDocumentRow.h"

#include <QList>
#include <QUrl>

#include <vector>

namespace vivevod {

// The start window's document list while sync is off or absent: the recent files alone, each a
// local row, merged, ordered and told apart the way the library list does it
// (SyncedLibraryPresentation without its synced and cloud sources).
// - One row per file: the path key (symbolic links resolved, path cleaned, lower-cased) of the
//   first mention wins; the row keeps that mention's URL.
// - Title: the file name without its extension; last activity: the file's modification date, or
//   the earliest date when it cannot be read.
// - A file whose name carries the conflict-copy suffix " (conflicted copy from …)" is nested
//   under the row of the same base name, when one is listed.
// - Newest first; equal dates by title, then by key (plain string order).
// - Rows whose titles are equal ignoring case get their file name as disambiguator.
// Pure apart from reading modification dates; any thread.
struct RecentLibraryRows {
    RecentLibraryRows() = delete;

    static std::vector<UnifiedDocumentRow> rows(const QList<QUrl>& recents);
    // The row order: true when `a` comes before `b`.
    static bool precedes(const UnifiedDocumentRow& a, const UnifiedDocumentRow& b);
    // `name` without every trailing " (conflicted copy from …)" suffix.
    static QString strippingConflictSuffixes(const QString& name);
    // The modification date of a file; none when it cannot be read.
    static std::optional<QDateTime> fileModificationDate(const QString& path);
};

}  // namespace vivevod
