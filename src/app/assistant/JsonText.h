#pragma once

#include "json/JSONValue.h"

#include <QString>

#include <optional>

namespace vivevod {

// JSON text as the assistant's tools and messages exchange it.
struct JsonText {
    JsonText() = delete;

    // The value as compact JSON (no whitespace, members sorted by key), "/" written plainly; none
    // when it cannot be written (a number that is not finite).
    static std::optional<QString> compact(const JSONValue& value);
    // compact(), or `fallback` when the value cannot be written.
    static QString compactOr(const JSONValue& value, const QString& fallback);
    // The value of a JSON text; none when it does not parse.
    static std::optional<JSONValue> parse(const QString& text);

    // Rounds to `decimals` places with halves away from zero.
    static double rounded(double value, int decimals);
};

// Small builders for JSON values.
inline JSONValue jsonString(const QString& text) {
    return JSONValue(text);
}
inline JSONValue jsonInt(std::int64_t value) {
    return JSONValue(value);
}
inline JSONValue jsonBool(bool value) {
    return JSONValue(value);
}

}  // namespace vivevod
