#include "assistant/JsonText.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <cmath>

namespace vivevod {

std::optional<QString> JsonText::compact(const JSONValue& value) {
    json::Writer writer(json::Writer::Style::Canonical);
    value.toJson(writer);
    auto bytes = writer.finish();
    if (!bytes) {
        return std::nullopt;
    }
    // The writer escapes "/" as "\/"; the model reads it plainly. A backslash that is itself
    // escaped ("\\") is kept.
    const QString text = QString::fromUtf8(*bytes);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next != QLatin1Char('/')) {
                out += c;
            }
            out += next;
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

QString JsonText::compactOr(const JSONValue& value, const QString& fallback) {
    return compact(value).value_or(fallback);
}

std::optional<JSONValue> JsonText::parse(const QString& text) {
    auto document = json::Document::parse(text.toUtf8());
    if (!document) {
        return std::nullopt;
    }
    return JSONValue::fromJson(document->root());
}

double JsonText::rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    const double whole = std::trunc(scaled);
    // A half that the binary product misses by a few units in the last place (2.345 * 100) is
    // still a half, and goes away from zero.
    if (std::abs(std::abs(scaled - whole) - 0.5) < 1e-9) {
        return (whole + (scaled < 0 ? -1.0 : 1.0)) / scale;
    }
    return std::round(scaled) / scale;
}

}  // namespace vivevod
