#pragma once

#include "json/JSONValue.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <optional>

namespace vivevod {

// A file sent with a writer's message: its name, media type ("image/png", "application/pdf")
// and bytes in base64.
struct VevozAttachment {
    QUuid id;
    QString filename;
    QString mediaType;
    QString base64Data;
    std::int64_t byteCount = 0;

    // The attachment as a content block of a chat request: an "image" block for image media
    // types, else a "document" block, with the data in base64.
    JSONValue messageContentBlock() const;

    // Stored form: {"id", "filename", "mediaType", "base64Data", "byteCount"}, all five required
    // when read.
    JSONValue toStored() const;
    static std::expected<VevozAttachment, QString> fromStored(const JSONValue& value);

    friend bool operator==(const VevozAttachment&, const VevozAttachment&) = default;
};

// One citation of an assistant answer.
struct AICitation {
    QUuid id;
    std::int64_t index = 0;
    QString citedText;
    std::optional<QString> documentTitle;

    friend bool operator==(const AICitation&, const AICitation&) = default;
};

// A UUID in its stored text form: 36 characters, upper-case hexadecimal.
QString uuidText(const QUuid& id);

}  // namespace vivevod
