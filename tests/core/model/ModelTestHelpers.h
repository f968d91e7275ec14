/*
 * Carries records to JSON bytes and back for the model tests. encode goes through tryEncode,
 * decode goes through decodeWith, and roundTrip chains encode and decode. tryEncode hands a write
 * error to the caller, while encode logs it and returns a marker text. Parse errors and record
 * errors both come back as one DecodeError.
 */
#pragma once

// Small local helpers of the model tests: encode a record with json::Writer, decode bytes with
// json::Document::parse and the record's fromJson.

#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QByteArray>
#include <QDebug>
#include <QMetaType>

#include <expected>

namespace vivevod::modeltest {

template <typename T>
std::expected<QByteArray, json::WriteError> tryEncode(
    const T& value, json::Writer::Style style = json::Writer::Style::Canonical) {
    json::Writer writer(style);
    value.toJson(writer);
    return writer.finish();
}

template <typename T>
QByteArray encode(const T& value) {
    auto out = tryEncode(value);
    if (!out) {
        qWarning() << "write failed:" << out.error().message();
        // The marker is not JSON, so roundTrip on a failed write ends in a DataCorrupted error
        // from the parse.
        return QByteArrayLiteral("<write failed>");
    }
    return *out;
}

// Reads bytes with Document::parse and reader(Ref, DecodeContext&).
template <typename T, typename ReadFn>
std::expected<T, json::DecodeError> decodeWith(const QByteArray& bytes, ReadFn&& reader) {
    auto doc = json::Document::parse(bytes);
    if (!doc) {
        return std::unexpected(
            json::DecodeError{json::DecodeError::Code::DataCorrupted, {}, doc.error().message()});
    }
    json::DecodeContext ctx;
    T value = reader(doc->root(), ctx);
    // The reader returns a T even after a fault, so the context must be asked before the value is
    // used.
    if (ctx.failed()) {
        return std::unexpected(*ctx.error());
    }
    return value;
}

template <typename T>
std::expected<T, json::DecodeError> decode(const QByteArray& bytes) {
    return decodeWith<T>(
        bytes, [](json::Ref ref, json::DecodeContext& ctx) { return T::fromJson(ref, ctx); });
}

// Encode, then decode again.
template <typename T>
std::expected<T, json::DecodeError> roundTrip(const T& value) {
    return decode<T>(encode(value));
}

inline QString describe(const json::DecodeError& e) {
    return e.message();
}

}  // namespace vivevod::modeltest

// Makes the code usable as a QTest column type; the macro belongs at global scope.
Q_DECLARE_METATYPE(vivevod::json::DecodeError::Code)
