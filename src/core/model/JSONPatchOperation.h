#pragma once

#include "json/JsonRecord.h"
#include "model/AnyCodable.h"

#include <QString>

#include <optional>

namespace vivevod {

// One RFC 6902 operation as it was read; nothing is validated or applied.
struct JSONPatchOperation {
    QString op;
    QString path;
    std::optional<AnyCodable> value;  // "value": null reads as absent
    std::optional<QString> from;

    static JSONPatchOperation fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(json::field("op", &JSONPatchOperation::op),
                            json::field("path", &JSONPatchOperation::path),
                            json::field("value", &JSONPatchOperation::value),
                            json::field("from", &JSONPatchOperation::from));
    }

    friend bool operator==(const JSONPatchOperation&, const JSONPatchOperation&) = default;
};

}  // namespace vivevod
