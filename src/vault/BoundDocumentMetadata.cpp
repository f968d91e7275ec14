/*
 * Converts a document's title, folder and tags to compact JSON and back. Reading checks the type
 * of the three members first and each tag while copying it, and the first mismatch ends it with an
 * error naming the problem, so a caller gets a complete value or none.
 */
#include "BoundDocumentMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace vivevod {

QByteArray BoundDocumentMetadata::toJson() const {
    // QJsonObject keeps its members sorted by key.
    QJsonObject object;
    object.insert(QStringLiteral("title"), title);
    // An empty folder text is written and reads back as present, which keeps it distinct from no
    // folder.
    if (folder) {
        object.insert(QStringLiteral("folder"), *folder);
    }
    // Written even when the list is empty, as [], because fromJson() refuses an object without it.
    object.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::expected<BoundDocumentMetadata, VaultDecodeError> BoundDocumentMetadata::fromJson(
    const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return std::unexpected(VaultDecodeError{parseError.errorString()});
    }
    // An array at the top level parses without error, so it has to be turned away here.
    if (!document.isObject()) {
        return std::unexpected(VaultDecodeError{QStringLiteral("not a JSON object")});
    }
    const QJsonObject object = document.object();
    const QJsonValue title = object.value(QStringLiteral("title"));
    if (!title.isString()) {
        return std::unexpected(VaultDecodeError{QStringLiteral("\"title\" missing or not text")});
    }
    const QJsonValue folder = object.value(QStringLiteral("folder"));
    if (!folder.isUndefined() && !folder.isNull() && !folder.isString()) {
        return std::unexpected(VaultDecodeError{QStringLiteral("\"folder\" not text")});
    }
    const QJsonValue tags = object.value(QStringLiteral("tags"));
    if (!tags.isArray()) {
        return std::unexpected(VaultDecodeError{QStringLiteral("\"tags\" missing or not a list")});
    }
    BoundDocumentMetadata metadata;
    metadata.title = title.toString();
    if (folder.isString()) {
        metadata.folder = folder.toString();
    }
    // One tag of another type refuses the whole document instead of being dropped.
    for (const QJsonValue& tag : tags.toArray()) {
        if (!tag.isString()) {
            return std::unexpected(VaultDecodeError{QStringLiteral("a tag is not text")});
        }
        metadata.tags.append(tag.toString());
    }
    return metadata;
}

}  // namespace vivevod
