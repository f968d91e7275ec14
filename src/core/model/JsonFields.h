#pragma once

// Helpers shared by the model records' JSON readers and writers: optional members are written
// only when present, never as null; nested records are read with their key on the error path.

#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace vivevod::jsonfields {

inline void write(json::Writer& w, std::string_view key, const QString& v) {
    w.key(key);
    w.value(v);
}
inline void write(json::Writer& w, std::string_view key, bool v) {
    w.key(key);
    w.value(v);
}
inline void write(json::Writer& w, std::string_view key, std::int64_t v) {
    w.key(key);
    w.value(v);
}
inline void write(json::Writer& w, std::string_view key, double v) {
    w.key(key);
    w.value(v);
}
inline void write(json::Writer& w, std::string_view key, const std::vector<QString>& list) {
    w.key(key);
    w.beginArray();
    for (const auto& item : list) {
        w.value(item);
    }
    w.endArray();
}
inline void write(json::Writer& w, std::string_view key, const std::map<QString, QString>& map) {
    w.key(key);
    w.beginObject();
    for (const auto& [k, v] : map) {
        w.key(QStringView(k));
        w.value(v);
    }
    w.endObject();
}
// Any record with a toJson(Writer&) member.
template <typename Record>
requires requires(const Record& r, json::Writer& w) {
    r.toJson(w);
}
void write(json::Writer& w, std::string_view key, const Record& record) {
    w.key(key);
    record.toJson(w);
}

template <typename T>
void writeOptional(json::Writer& w, std::string_view key, const std::optional<T>& v) {
    if (v) {
        write(w, key, *v);
    }
}

// An array whose items are read one by one by reader(Ref, ctx), each with its index on the error
// path. A failure stops the reading and gives an empty list.
template <typename ReadFn>
auto readArray(json::Ref value, json::DecodeContext& ctx, ReadFn&& reader)
    -> std::vector<decltype(reader(json::Ref(), ctx))> {
    std::vector<decltype(reader(json::Ref(), ctx))> out;
    if (!json::expectKind(value, json::Kind::Array, ctx)) {
        return out;
    }
    out.reserve(value.size());
    std::size_t index = 0;
    for (const json::Ref item : value.elements()) {
        ctx.push(index++);
        out.push_back(reader(item, ctx));
        ctx.pop();
        if (ctx.failed()) {
            return {};
        }
    }
    return out;
}

// An array of strings.
inline std::vector<QString> readStringList(json::Ref value, json::DecodeContext& ctx) {
    return readArray(value, ctx, [](json::Ref item, json::DecodeContext& c) {
        return json::readString(item, c);
    });
}

// An array of records, each read by Record::fromJson(Ref, ctx).
template <typename Record>
std::vector<Record> readRecordArray(json::Ref value, json::DecodeContext& ctx) {
    return readArray(value, ctx, [](json::Ref item, json::DecodeContext& c) {
        return Record::fromJson(item, c);
    });
}

// An array of records, each written by its toJson(Writer&) member.
template <typename Record>
void writeRecordArray(json::Writer& writer, const std::vector<Record>& records) {
    writer.beginArray();
    for (const auto& record : records) {
        record.toJson(writer);
    }
    writer.endArray();
}

// An object whose member values are read one by one by reader(Ref, ctx), each with its key on the
// error path. A repeated key keeps its first value. A failure stops the reading and gives an
// empty map.
template <typename ReadFn>
auto readObject(json::Ref value, json::DecodeContext& ctx, ReadFn&& reader)
    -> std::map<QString, decltype(reader(json::Ref(), ctx))> {
    std::map<QString, decltype(reader(json::Ref(), ctx))> out;
    if (!json::expectKind(value, json::Kind::Object, ctx)) {
        return out;
    }
    for (const auto member : value.members()) {
        ctx.push(member.key);
        auto item = reader(member.value, ctx);
        ctx.pop();
        if (ctx.failed()) {
            return {};
        }
        out.emplace(member.keyString(), std::move(item));
    }
    return out;
}

// An object whose members are all strings. A repeated key keeps its first value.
inline std::map<QString, QString> readStringMap(json::Ref value, json::DecodeContext& ctx) {
    return readObject(value, ctx, [](json::Ref item, json::DecodeContext& c) {
        return json::readString(item, c);
    });
}

// An optional member read by reader(Ref, ctx); missing and null give nullopt.
template <typename ReadFn>
auto readOptional(json::ObjectReader& r, std::string_view key, ReadFn&& reader)
    -> std::optional<decltype(reader(json::Ref(), r.context()))> {
    const json::Ref v = r.optional(key);
    if (!v.isValid() || r.context().failed()) {
        return std::nullopt;
    }
    r.context().push(key);
    auto value = reader(v, r.context());
    r.context().pop();
    if (r.context().failed()) {
        return std::nullopt;
    }
    return value;
}

// A required member read by reader(Ref, ctx); missing and null fail with key not found.
template <typename ReadFn>
auto readRequired(json::ObjectReader& r, std::string_view key, ReadFn&& reader)
    -> decltype(reader(json::Ref(), r.context())) {
    using T = decltype(reader(json::Ref(), r.context()));
    const json::Ref v = r.required(key);
    if (!v.isValid() || r.context().failed()) {
        return T{};
    }
    r.context().push(key);
    T value = reader(v, r.context());
    r.context().pop();
    return value;
}

template <typename Record>
std::optional<Record> readOptionalRecord(json::ObjectReader& r, std::string_view key) {
    return readOptional(r, key,
                        [](json::Ref v, json::DecodeContext& c) { return Record::fromJson(v, c); });
}

}  // namespace vivevod::jsonfields
