#pragma once

#include "VaultErrors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace vivevod {

// What a synced document's metadata envelope holds, as JSON: "title" (required), "folder"
// (written only when present; absent or null read as absent) and "tags" (required). Written
// with sorted keys; other members are ignored on reading.
struct BoundDocumentMetadata {
    QString title;
    std::optional<QString> folder;
    QStringList tags;

    QByteArray toJson() const;
    static std::expected<BoundDocumentMetadata, VaultDecodeError> fromJson(const QByteArray& json);
    friend bool operator==(const BoundDocumentMetadata&, const BoundDocumentMetadata&) = default;
};

}  // namespace vivevod
