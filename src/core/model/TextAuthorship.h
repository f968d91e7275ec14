#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace vivevod {

namespace json {
class Ref;
class DecodeContext;
class Writer;
}  // namespace json

// The source of text that is not the writer's own. Raw value "ai".
enum class TextAuthorship : std::uint8_t { ai };

QString rawValue(TextAuthorship value);
// TextAuthorship.init(rawValue:): only "ai".
std::optional<TextAuthorship> textAuthorshipFromRawValue(QStringView raw);
// TextAuthorship.init(storedRawValue:): "ai" and the legacy "pasted" give ai; nothing else.
std::optional<TextAuthorship> textAuthorshipFromStoredRawValue(QStringView raw);

// JSON form: the string "ai"; read back only from "ai" (any other string: data corrupted).
TextAuthorship textAuthorshipFromJson(json::Ref value, json::DecodeContext& ctx);
void toJson(TextAuthorship value, json::Writer& writer);

}  // namespace vivevod
