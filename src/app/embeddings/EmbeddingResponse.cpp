/*
 * Turns the body of an embeddings answer into an EmbeddingBatch, or refuses it. The body must be
 * an object whose "embeddings" is an array of arrays; anything else gives none, with the reason
 * logged if the caller passed a category. The model name and dimension are optional and fall back
 * to fixed values, which index() then compares with those of the stored file.
 */
#include "embeddings/EmbeddingResponse.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace vivevod {
namespace {

// Names only the type, so the content of an unexpected answer does not reach the log.
const char* kindName(const std::optional<JSONValue>& value) {
    if (!value) {
        return "no body";
    }
    switch (value->kind()) {
        case JSONValue::Case::Bool:
            return "a Boolean";
        case JSONValue::Case::Int:
        case JSONValue::Case::UInt:
        case JSONValue::Case::Double:
            return "a number";
        case JSONValue::Case::String:
            return "a string";
        case JSONValue::Case::Array:
            return "an array";
        case JSONValue::Case::Object:
            return "an object";
        case JSONValue::Case::Null:
            return "null";
    }
    return "an unknown value";
}

// Integers count too, as a component such as 1 may be parsed as one. Infinities, NaN and other
// types give none.
std::optional<double> finiteNumber(const JSONValue& value) {
    if (const std::int64_t* i = value.asInt()) {
        return double(*i);
    }
    if (const std::uint64_t* u = value.asUInt()) {
        return double(*u);
    }
    if (const double* d = value.asDouble(); d && std::isfinite(*d)) {
        return *d;
    }
    return std::nullopt;
}

// Zero stands for a missing or unusable dimension: 768.0 gives 768, 3000000000 gives 0.
int dimension(const JSONValue* value) {
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (value == nullptr) {
        return 0;
    }
    if (const std::int64_t* i = value->asInt()) {
        return *i >= lowest && *i <= highest ? int(*i) : 0;
    }
    // The bounds are exclusive and one beyond int because the cast truncates: 2147483647.5 still
    // gives 2147483647, while 2147483648.0 is refused.
    if (const double* d = value->asDouble()) {
        // Checked before the conversion: a cast of a value outside int is undefined.
        if (std::isfinite(*d) && *d > double(lowest) - 1 && *d < double(highest) + 1) {
            return int(*d);
        }
    }
    return 0;
}

}  // namespace

std::optional<EmbeddingBatch> EmbeddingBatch::parse(const std::optional<JSONValue>& body,
                                                    const QLoggingCategory* log) {
    // Null both for an absent body and for one of another type; kindName() tells them apart in the
    // log.
    const JSONValue::Object* object = body ? body->asObject() : nullptr;
    if (object == nullptr) {
        if (log != nullptr) {
            qCWarning((*log), "callEmbed: response data is not a dict — got %s", kindName(body));
        }
        return std::nullopt;
    }
    // Shared by three cases: no such key, a value that is not an array, and an entry that is not
    // an array. The log line lists the keys only.
    const auto refuseEmbeddings = [&] {
        if (log != nullptr) {
            QStringList keys;
            for (const auto& [key, value] : *object) {
                keys.append(key);
            }
            qCWarning((*log), "callEmbed: missing 'embeddings' key — keys=%s",
                      qUtf8Printable(keys.join(QLatin1Char(','))));
        }
        return std::nullopt;
    };
    const auto embeddings = object->find(QStringLiteral("embeddings"));
    if (embeddings == object->end() || embeddings->second.asArray() == nullptr) {
        return refuseEmbeddings();
    }
    EmbeddingBatch batch;
    for (const JSONValue& entry : *embeddings->second.asArray()) {
        const JSONValue::Array* inner = entry.asArray();
        if (inner == nullptr) {
            return refuseEmbeddings();
        }
        std::vector<double> vector;
        vector.reserve(inner->size());
        for (const JSONValue& number : *inner) {
            if (const std::optional<double> value = finiteNumber(number)) {
                vector.push_back(*value);
            }
        }
        // An empty inner array still takes its place, because index() matches vectors to keys by
        // position and a skipped entry would shift all later ones.
        batch.vectors.push_back(std::move(vector));
    }
    const auto model = object->find(QStringLiteral("model"));
    const QString* modelName = model == object->end() ? nullptr : model->second.asString();
    // A file that names another model differs from "unknown", so an answer without a model name
    // makes index() start that project's vectors afresh.
    batch.model = modelName != nullptr ? *modelName : QStringLiteral("unknown");
    const auto dim = object->find(QStringLiteral("dim"));
    batch.dim = dimension(dim == object->end() ? nullptr : &dim->second);
    return batch;
}

}  // namespace vivevod
