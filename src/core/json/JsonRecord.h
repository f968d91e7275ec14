#pragma once

// Records read and written from one field table. A record lists each member once:
//
//   static constexpr auto jsonFields() {
//       return json::fields(json::field("provider", &VoiceAssignment::provider),
//                           json::field("seed", &VoiceAssignment::seed));
//   }
//
// and json::readRecord / json::writeRecord (or readFields / writeFields, for a record that builds
// its own instance) do the rest:
// - A member of type std::optional<T> is optional: a missing and a null member both read as
//   absent, and an absent one is not written (never as null).
// - Any other member is required: missing or null fails the read with "missing key".
// - Members are read in table order and the reading stops at the first fault, so the first fault
//   in table order is the one reported; a failed read gives a default-constructed record.
// - json::unknownKeys(&R::member) keeps every member whose key is not in the table, read as
//   JSONValue (a repeated key keeps its first value) and written back beside the known ones; an
//   entry under a known key is never written.
// Keys come out sorted whatever the table order (the writer sorts them).
//
// ValueCodec<T> reads and writes one value: strings, booleans, signed 64-bit integers, doubles,
// arrays (std::vector<T>), objects with string keys (std::map<QString, T>; a repeated key keeps
// its first value), any type with `static T fromJson(Ref, DecodeContext&)` and
// `void toJson(Writer&) const`, and whatever specialises ValueCodec (enumerations with a string
// form do). Reading fails the context on a value of the wrong kind.
//
// json::checkValue<T> (and checkFields) validates a value exactly as reading it would, failing
// the context on the same faults, but builds nothing: a ValueCodec may offer `static void
// check(Ref, DecodeContext&)` and a record `static void checkJson(Ref, DecodeContext&)`; a record
// without one is checked through its table, so a record whose fromJson does more than read its
// table must define checkJson. Other types are read and the result dropped. Checking also notes
// on the context (markNormalized) what a read would drop, for callers that keep the text.
//
// Thread safety: stateless; every function touches only its arguments.

#include "json/JSONValue.h"
#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "json/KeyIndex.h"

#include <QString>
#include <QStringView>

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vivevod::json {

template <typename T>
struct ValueCodec;

template <>
struct ValueCodec<QString> {
    static QString read(Ref v, DecodeContext& ctx) { return readString(v, ctx); }
    static void check(Ref v, DecodeContext& ctx) { expectKind(v, Kind::String, ctx); }
    static void write(Writer& w, const QString& v) { w.value(QStringView(v)); }
};

template <>
struct ValueCodec<bool> {
    static bool read(Ref v, DecodeContext& ctx) { return readBool(v, ctx); }
    static void check(Ref v, DecodeContext& ctx) { (void)readBool(v, ctx); }
    static void write(Writer& w, bool v) { w.value(v); }
};

// A whole number in the signed 64-bit range (2.0 counts, 2.5 does not).
template <>
struct ValueCodec<std::int64_t> {
    static std::int64_t read(Ref v, DecodeContext& ctx) { return readInteger(v, ctx); }
    static void check(Ref v, DecodeContext& ctx) { (void)readInteger(v, ctx); }
    static void write(Writer& w, std::int64_t v) { w.value(v); }
};

// Any number.
template <>
struct ValueCodec<double> {
    static double read(Ref v, DecodeContext& ctx) { return readNumber(v, ctx); }
    static void check(Ref v, DecodeContext& ctx) { (void)readNumber(v, ctx); }
    static void write(Writer& w, double v) { w.value(v); }
};

template <typename T>
void checkValue(Ref v, DecodeContext& ctx);

// Each element with its index on the error path; a fault gives an empty list.
template <typename T>
struct ValueCodec<std::vector<T>> {
    static void check(Ref v, DecodeContext& ctx) {
        if (!expectKind(v, Kind::Array, ctx)) {
            return;
        }
        std::size_t index = 0;
        for (const Ref item : v.elements()) {
            ctx.push(index++);
            checkValue<T>(item, ctx);
            ctx.pop();
            if (ctx.failed()) {
                return;
            }
        }
    }
    static std::vector<T> read(Ref v, DecodeContext& ctx) {
        std::vector<T> out;
        if (!expectKind(v, Kind::Array, ctx)) {
            return out;
        }
        out.reserve(v.size());
        std::size_t index = 0;
        for (const Ref item : v.elements()) {
            ctx.push(index++);
            out.push_back(ValueCodec<T>::read(item, ctx));
            ctx.pop();
            if (ctx.failed()) {
                return {};
            }
        }
        return out;
    }
    static void write(Writer& w, const std::vector<T>& list) {
        w.beginArray();
        for (const auto& item : list) {
            ValueCodec<T>::write(w, item);
        }
        w.endArray();
    }
};

// Each value with its key on the error path; a repeated key keeps its first value; a fault gives
// an empty map.
template <typename T>
struct ValueCodec<std::map<QString, T>> {
    static void check(Ref v, DecodeContext& ctx) {
        if (!expectKind(v, Kind::Object, ctx)) {
            return;
        }
        for (const auto member : v.members()) {
            ctx.push(member.key);
            checkValue<T>(member.value, ctx);
            ctx.pop();
            if (ctx.failed()) {
                return;
            }
        }
    }
    static std::map<QString, T> read(Ref v, DecodeContext& ctx) {
        std::map<QString, T> out;
        if (!expectKind(v, Kind::Object, ctx)) {
            return out;
        }
        for (const auto member : v.members()) {
            ctx.push(member.key);
            T item = ValueCodec<T>::read(member.value, ctx);
            ctx.pop();
            if (ctx.failed()) {
                return {};
            }
            out.emplace(member.keyString(), std::move(item));
        }
        return out;
    }
    static void write(Writer& w, const std::map<QString, T>& map) {
        w.beginObject();
        for (const auto& [key, item] : map) {
            w.key(QStringView(key));
            ValueCodec<T>::write(w, item);
        }
        w.endObject();
    }
};

template <typename T>
concept JsonMembers = requires(Ref v, DecodeContext& ctx, const T& t, Writer& w) {
    { T::fromJson(v, ctx) } -> std::convertible_to<T>;
    t.toJson(w);
};

template <JsonMembers T>
struct ValueCodec<T> {
    static T read(Ref v, DecodeContext& ctx) { return T::fromJson(v, ctx); }
    static void write(Writer& w, const T& v) { v.toJson(w); }
};

// One member of a record under its key.
template <typename Record, typename Member>
struct Field {
    using RecordType = Record;
    using MemberType = Member;
    std::string_view key;
    Member Record::*member;
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member};
}

// The members a record does not know, kept as they were read.
template <typename Record>
struct UnknownKeys {
    JSONObject Record::*member;
};

template <typename Record>
constexpr UnknownKeys<Record> unknownKeys(JSONObject Record::*member) {
    return {member};
}

namespace detail {

template <typename T>
struct OptionalValue {
    static constexpr bool isOptional = false;
    using type = T;
};
template <typename T>
struct OptionalValue<std::optional<T>> {
    static constexpr bool isOptional = true;
    using type = T;
};

template <typename T>
constexpr bool isKeyed = false;
template <typename R, typename M>
constexpr bool isKeyed<Field<R, M>> = true;

}  // namespace detail

// A record's table: its fields in reading order, and at most one UnknownKeys.
template <typename... Items>
struct Fields {
    std::tuple<Items...> items;

    static constexpr std::size_t keyCount = (std::size_t(detail::isKeyed<Items>) + ... + 0);

    // The keys of the table, in table order.
    constexpr std::array<std::string_view, keyCount> keys() const {
        std::array<std::string_view, keyCount> out{};
        std::size_t n = 0;
        std::apply(
            [&](const auto&... item) {
                (
                    [&] {
                        if constexpr (detail::isKeyed<std::decay_t<decltype(item)>>) {
                            out[n++] = item.key;
                        }
                    }(),
                    ...);
            },
            items);
        return out;
    }

    bool isKnownKey(QStringView key) const {
        for (const std::string_view known : keys()) {
            if (key == QLatin1StringView(known.data(), qsizetype(known.size()))) {
                return true;
            }
        }
        return false;
    }
};

template <typename... Items>
constexpr Fields<Items...> fields(Items... items) {
    return Fields<Items...>{std::tuple<Items...>(items...)};
}

namespace detail {

template <typename Record, typename Member, typename Table>
void readItem(ObjectReader& r, Record& out, const Field<Record, Member>& f, const Table&) {
    DecodeContext& ctx = r.context();
    if (ctx.failed()) {
        return;
    }
    using Value = typename OptionalValue<Member>::type;
    const Ref v = OptionalValue<Member>::isOptional ? r.optional(f.key) : r.required(f.key);
    if (!v.isValid()) {
        return;
    }
    ctx.push(f.key);
    Value value = ValueCodec<Value>::read(v, ctx);
    ctx.pop();
    if (!ctx.failed()) {
        out.*f.member = std::move(value);
    }
}

template <typename Record, typename Table>
void readItem(ObjectReader& r, Record& out, const UnknownKeys<Record>& u, const Table& table) {
    if (!r.context().failed()) {
        const auto known = table.keys();
        out.*u.member = r.unknownFields(known);
    }
}

template <typename Record, typename Member, typename Table>
void writeItem(Writer& w, const Record& record, const Field<Record, Member>& f, const Table&) {
    using Value = typename OptionalValue<Member>::type;
    const Member& value = record.*f.member;
    if constexpr (OptionalValue<Member>::isOptional) {
        if (value) {
            w.key(f.key);
            ValueCodec<Value>::write(w, *value);
        }
    } else {
        w.key(f.key);
        ValueCodec<Value>::write(w, value);
    }
}

template <typename Record, typename Table>
void writeItem(Writer& w, const Record& record, const UnknownKeys<Record>& u, const Table& table) {
    for (const auto& [key, value] : record.*u.member) {
        if (!table.isKnownKey(key)) {
            w.key(QStringView(key));
            value.toJson(w);
        }
    }
}

}  // namespace detail

// Reads the table's members of `value` into `out`, which should be freshly constructed (an
// absent optional member is left as it is). False, with the context failed, on any fault.
template <typename Record, typename... Items>
bool readFields(Ref value, DecodeContext& ctx, Record& out, const Fields<Items...>& table) {
    ObjectReader r(value, ctx);
    if (!r.ok()) {
        return false;
    }
    std::apply([&](const auto&... item) { (detail::readItem(r, out, item, table), ...); },
               table.items);
    return !ctx.failed();
}

template <typename Record, typename... Items>
void writeFields(Writer& w, const Record& record, const Fields<Items...>& table) {
    w.beginObject();
    std::apply([&](const auto&... item) { (detail::writeItem(w, record, item, table), ...); },
               table.items);
    w.endObject();
}

// The record's own table, Record::jsonFields().
template <typename Record>
Record readRecord(Ref value, DecodeContext& ctx) {
    Record out;
    if (!readFields(value, ctx, out, Record::jsonFields())) {
        return Record{};
    }
    return out;
}

template <typename Record>
void writeRecord(Writer& w, const Record& record) {
    writeFields(w, record, Record::jsonFields());
}

namespace detail {

template <typename Table>
constexpr bool hasUnknownKeys = false;
template <typename... Items>
constexpr bool hasUnknownKeys<Fields<Items...>> = (!isKeyed<Items> || ...);

// `found` holds the first member under each key of the table, in table order; `next` is the
// index of this field's key there.
template <typename Record, typename Member, std::size_t N>
void checkItem(Ref object, const MemberSlots<N>& found, std::size_t& next, DecodeContext& ctx,
               const Field<Record, Member>& f, std::size_t& matched) {
    const Ref v = found[next++];
    if (ctx.failed()) {
        return;
    }
    using Value = typename OptionalValue<Member>::type;
    if (!v.isValid() || v.isNull()) {
        if constexpr (OptionalValue<Member>::isOptional) {
            if (v.isValid()) {
                ctx.markNormalized();  // a null member reads as absent and is not written
            }
        } else {
            ObjectReader(object, ctx).required(f.key);  // fails as a read does
        }
        return;
    }
    ++matched;
    ctx.push(f.key);
    checkValue<Value>(v, ctx);
    ctx.pop();
}

template <typename Record, std::size_t N>
void checkItem(Ref, const MemberSlots<N>&, std::size_t&, DecodeContext&, const UnknownKeys<Record>&,
               std::size_t&) {}

}  // namespace detail

namespace detail {

// The walk of checkFields and checkRecord: `index` finds a member's key among the table's keys.
template <typename... Items, std::size_t N>
bool checkMembers(Ref value, DecodeContext& ctx, const Fields<Items...>& table,
                  const KeyIndex<N>& index) {
    if (!expectKind(value, Kind::Object, ctx) || ctx.failed()) {
        return false;
    }
    const MemberSlots<N> found(value, index);
    std::size_t matched = 0;
    std::size_t next = 0;
    std::apply(
        [&](const auto&... item) {
            (detail::checkItem(value, found, next, ctx, item, matched), ...);
        },
        table.items);
    if (!detail::hasUnknownKeys<Fields<Items...>> && matched != value.size()) {
        ctx.markNormalized();  // members the record does not know, or a repeated key
    }
    return !ctx.failed();
}

}  // namespace detail

// Checks the table's members of `value` as readFields reads them. True when no fault was found.
template <typename... Items>
bool checkFields(Ref value, DecodeContext& ctx, const Fields<Items...>& table) {
    return detail::checkMembers(value, ctx, table, KeyIndex(table.keys()));
}

// checkFields with the record's own table, Record::jsonFields(), its key index built once.
template <typename Record>
bool checkRecord(Ref value, DecodeContext& ctx) {
    static constexpr auto kTable = Record::jsonFields();
    static constexpr KeyIndex kKeys(kTable.keys());
    return detail::checkMembers(value, ctx, kTable, kKeys);
}

template <typename T>
void checkValue(Ref v, DecodeContext& ctx) {
    if constexpr (requires { ValueCodec<T>::check(v, ctx); }) {
        ValueCodec<T>::check(v, ctx);
    } else if constexpr (requires { T::checkJson(v, ctx); }) {
        T::checkJson(v, ctx);
    } else if constexpr (requires { T::jsonFields(); }) {
        checkRecord<T>(v, ctx);
    } else {
        // Nothing says how this type reads: its text is not taken as kept as read.
        (void)ValueCodec<T>::read(v, ctx);
        ctx.markNormalized();
    }
}

}  // namespace vivevod::json
