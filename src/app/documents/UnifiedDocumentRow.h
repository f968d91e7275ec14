#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// Where a document of the start window's list lives.
enum class DocumentLocation {
    downloaded,  // in the cloud library and on this machine
    cloudOnly,   // in the cloud library only
    localOnly,   // on this machine only
};

// The result of one pass that downloads the cloud documents missing on this machine.
enum class SyncDownloadOutcome { materialized, vaultLocked, offline, busy, nothingFound, failed };

// One entry of the start window's document list: a recent file, a synced file or a cloud
// document, with its conflict copies beneath it. Plain value.
struct UnifiedDocumentRow {
    QString canonicalKey;        // unique within one list
    std::optional<QString> url;  // the local file
    std::optional<QString> docId;
    QString title;
    QDateTime lastActivity;
    DocumentLocation location = DocumentLocation::localOnly;
    std::vector<UnifiedDocumentRow> children;  // conflict copies
    bool isConflictCopy = false;
    std::optional<QString> disambiguator;

    friend bool operator==(const UnifiedDocumentRow&, const UnifiedDocumentRow&) = default;
};

}  // namespace vivevod
