/*
 * Forwards each call to SyncedLibraryPresentation, so the start window's list follows the same
 * rules as the library's.
 */
#include "documents/RecentLibraryRows.h"

#include "documents/SyncedLibraryPresentation.h"

namespace vivevod {

QString RecentLibraryRows::strippingConflictSuffixes(const QString& name) {
    return SyncedLibraryPresentation::strippingConflictSuffixes(name);
}

std::optional<QDateTime> RecentLibraryRows::fileModificationDate(const QString& path) {
    return SyncedLibraryPresentation::fileModificationDate(path);
}

bool RecentLibraryRows::precedes(const UnifiedDocumentRow& a, const UnifiedDocumentRow& b) {
    return SyncedLibraryPresentation::precedes(a, b);
}

std::vector<UnifiedDocumentRow> RecentLibraryRows::rows(const QList<QUrl>& recents) {
    // The empty arguments leave the recent files as the only source of rows.
    return SyncedLibraryPresentation::rows(recents, {}, {}, false);
}

}  // namespace vivevod
