#pragma once

#include "documents/DocumentIdentityRegistry.h"
#include "documents/UnifiedDocumentRow.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace vivevod {

// The start window's one list of screenplays from three sources: the recent files of this
// machine, the files sync knows as synced documents, and the documents that exist only in the
// account's cloud library. Pure apart from reading each local file's modification date; keeps
// no state and never fails; any thread.
//
// - One row per file, whichever way it is named: the path key (symbolic links resolved, path
//   cleaned, lower-cased) of its first mention wins, and the row keeps that mention's URL.
// - A recent file that sync knows becomes one "downloaded" row with the document's id, the
//   recent URL and modification date, and the cloud title (else the registry title) when one is
//   not blank. A synced file not among the recents takes the same title choice, else its file
//   name, and its modification date, else the time it was written here, else the earliest date.
// - A cloud document no local row carries is listed once, as "Untitled Screenplay" without a
//   title; the later of two entries with one id wins.
// - Conflict copies (" (conflicted copy from …)" at the end of the name, repeated or not) nest
//   under the last listed row of their base name; without one they stay at the top, marked.
// - Newest first; equal dates by title, then by key (plain string order).
// - Top-level rows whose titles are equal ignoring case are told apart by their file names;
//   cloud-only rows count but get none.
// While sync is not on, the synced and cloud sources are left out: the recent files alone.
struct SyncedLibraryPresentation {
    SyncedLibraryPresentation() = delete;

    // One document of the account's cloud library.
    struct CloudEntry {
        QString docId;
        std::optional<QString> title;
        QDateTime updatedAt;
    };

    static std::vector<UnifiedDocumentRow> rows(
        const QList<QUrl>& recents,
        const std::vector<DocumentIdentityRegistry::SyncedDocument>& synced,
        const std::vector<CloudEntry>& cloud, bool syncOn);
    // Nests the conflict copies of a flat list and sorts it (with the children of each row).
    static std::vector<UnifiedDocumentRow> nestingConflictCopies(
        std::vector<UnifiedDocumentRow> rows);
    // Sets the disambiguators of a sorted top-level list; the order does not change.
    static std::vector<UnifiedDocumentRow> disambiguated(std::vector<UnifiedDocumentRow> rows);
    // The row order: true when `a` comes before `b`.
    static bool precedes(const UnifiedDocumentRow& a, const UnifiedDocumentRow& b);

    // `name` without every trailing " (conflicted copy from …)" suffix.
    static QString strippingConflictSuffixes(const QString& name);
    // The modification date of a file; none when it cannot be read.
    static std::optional<QDateTime> fileModificationDate(const QString& path);
    // The title of a file: its name without the extension.
    static QString fileNameTitle(const QString& path);
    // The key that makes two names of one file equal.
    static QString pathKey(const QString& path);
    // The earliest date, for rows whose date is unknown.
    static QDateTime distantPast();
};

}  // namespace vivevod
