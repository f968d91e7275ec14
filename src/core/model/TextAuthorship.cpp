/*
 * Converts the single authorship value to and from its string. The strict readers take only "ai",
 * while the stored-value reader also maps an older spelling to it.
 */
#include "model/TextAuthorship.h"

#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

namespace vivevod {

// The argument is unnamed because the enum has one value; a second enumerator would need a real
// choice here and in toJson.
QString rawValue(TextAuthorship) {
    return QStringLiteral("ai");
}

std::optional<TextAuthorship> textAuthorshipFromRawValue(QStringView raw) {
    if (raw == u"ai") {
        return TextAuthorship::ai;
    }
    return std::nullopt;
}

std::optional<TextAuthorship> textAuthorshipFromStoredRawValue(QStringView raw) {
    if (raw == u"ai" || raw == u"pasted") {
        return TextAuthorship::ai;
    }
    return std::nullopt;
}

TextAuthorship textAuthorshipFromJson(json::Ref value, json::DecodeContext& ctx) {
    if (!json::expectKind(value, json::Kind::String, ctx)) {
        // The return value is the same on failure as on success, so callers must look at the
        // context to tell them apart.
        return TextAuthorship::ai;
    }
    if (value.utf8() != "ai") {
        ctx.fail(json::DecodeError::Code::DataCorrupted,
                 QStringLiteral("Cannot initialize TextAuthorship from invalid String value ") +
                     value.toQString());
    }
    return TextAuthorship::ai;
}

void toJson(TextAuthorship, json::Writer& writer) {
    writer.value("ai");
}

}  // namespace vivevod
