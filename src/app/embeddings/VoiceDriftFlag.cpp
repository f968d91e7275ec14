/*
 * Converts voice-drift flags to JSON and back. toJSON() writes each field under its own name, and
 * fromJSON() reads them through small typed readers that answer nothing for a missing key or a
 * wrong type. Reading is all or nothing for the required fields: one bad entry refuses the whole
 * flag, while the nearest other character may be absent. The key names occur in both directions
 * and must be changed together.
 */
#include "embeddings/VoiceDriftFlag.h"

#include <cmath>
#include <limits>

namespace vivevod {
namespace {

// Accepts either JSON number form, so a score held as the integer 2 is read as 2.0. NaN and
// infinity count as missing.
std::optional<double> number(const JSONValue::Object& object, const char* key) {
    const auto found = object.find(QString::fromLatin1(key));
    if (found == object.end()) {
        return std::nullopt;
    }
    if (const std::int64_t* i = found->second.asInt()) {
        return double(*i);
    }
    if (const double* d = found->second.asDouble(); d && std::isfinite(*d)) {
        return *d;
    }
    return std::nullopt;
}

// Stricter than number(): a value held as a double is refused even if it is whole, so no index or
// scene number is silently cut.
std::optional<std::int64_t> integer(const JSONValue::Object& object, const char* key) {
    const auto found = object.find(QString::fromLatin1(key));
    if (found == object.end() || found->second.asInt() == nullptr) {
        return std::nullopt;
    }
    return *found->second.asInt();
}

std::optional<QString> string(const JSONValue::Object& object, const char* key) {
    const auto found = object.find(QString::fromLatin1(key));
    if (found == object.end() || found->second.asString() == nullptr) {
        return std::nullopt;
    }
    return *found->second.asString();
}

}  // namespace

QString rawValue(VoiceDriftSeverity severity) {
    switch (severity) {
        case VoiceDriftSeverity::subtle:
            return QStringLiteral("subtle");
        case VoiceDriftSeverity::moderate:
            return QStringLiteral("moderate");
        case VoiceDriftSeverity::strong:
            return QStringLiteral("strong");
    }
    // Reached only by a value outside the three enumerators, for instance one made by a cast.
    return {};
}

// Searches by way of rawValue(), so the spellings exist in one place. The match is exact: "Strong"
// is refused. A new severity must be added to this list as well as to the switch.
std::optional<VoiceDriftSeverity> voiceDriftSeverityFromRawValue(const QString& raw) {
    for (const auto severity :
         {VoiceDriftSeverity::subtle, VoiceDriftSeverity::moderate, VoiceDriftSeverity::strong}) {
        if (rawValue(severity) == raw) {
            return severity;
        }
    }
    return std::nullopt;
}

JSONValue VoiceDriftFlag::toJSON() const {
    JSONValue::Object o;
    o[QStringLiteral("elementIndex")] = JSONValue(std::int64_t(elementIndex));
    o[QStringLiteral("character")] = JSONValue(character);
    o[QStringLiteral("sceneNumber")] = JSONValue(std::int64_t(sceneNumber));
    o[QStringLiteral("contentHash")] = JSONValue(contentHash);
    o[QStringLiteral("text")] = JSONValue(text);
    o[QStringLiteral("textPreview")] = JSONValue(textPreview);
    o[QStringLiteral("severity")] = JSONValue(rawValue(severity));
    o[QStringLiteral("zStyl")] = JSONValue(zStyl);
    o[QStringLiteral("zEmb")] = JSONValue(zEmb);
    o[QStringLiteral("zAdjStyl")] = JSONValue(zAdjStyl);
    o[QStringLiteral("zAdjEmb")] = JSONValue(zAdjEmb);
    o[QStringLiteral("sumScore")] = JSONValue(sumScore);
    o[QStringLiteral("maxScore")] = JSONValue(maxScore);
    // The key is left out when there is no name, and fromJSON() reads its absence back as no
    // value.
    if (nearestOtherCharacter) {
        o[QStringLiteral("nearestOtherCharacter")] = JSONValue(*nearestOtherCharacter);
    }
    return JSONValue(std::move(o));
}

std::optional<VoiceDriftFlag> VoiceDriftFlag::fromJSON(const JSONValue& value) {
    const JSONValue::Object* o = value.asObject();
    if (o == nullptr) {
        return std::nullopt;
    }
    const auto index = integer(*o, "elementIndex");
    const auto speaker = string(*o, "character");
    const auto scene = integer(*o, "sceneNumber");
    const auto hash = string(*o, "contentHash");
    const auto fullText = string(*o, "text");
    const auto preview = string(*o, "textPreview");
    const auto severityText = string(*o, "severity");
    // An unknown severity word ends up like a missing one and refuses the flag below.
    const auto level = severityText ? voiceDriftSeverityFromRawValue(*severityText) : std::nullopt;
    const auto styl = number(*o, "zStyl");
    const auto emb = number(*o, "zEmb");
    const auto adjStyl = number(*o, "zAdjStyl");
    const auto adjEmb = number(*o, "zAdjEmb");
    const auto sum = number(*o, "sumScore");
    const auto max = number(*o, "maxScore");
    // The scene number is read as 64 bits but kept as an int, so the range is checked before the
    // cast; 3000000000 is refused instead of being changed by the conversion.
    if (!index || !speaker || !scene || !hash || !fullText || !preview || !level || !styl || !emb ||
        !adjStyl || !adjEmb || !sum || !max || *scene < std::numeric_limits<int>::min() ||
        *scene > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    // The values are matched by position. The six scores share one type, so swapping two of them
    // would still compile and mix up the measures.
    VoiceDriftFlag flag{qsizetype(*index),
                        *speaker,
                        int(*scene),
                        *hash,
                        *fullText,
                        *preview,
                        *level,
                        *styl,
                        *emb,
                        *adjStyl,
                        *adjEmb,
                        *sum,
                        *max,
                        string(*o, "nearestOtherCharacter")};
    return flag;
}

}  // namespace vivevod
