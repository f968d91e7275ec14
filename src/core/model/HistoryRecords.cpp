// JSON forms of the version-history records.
#include "model/AnyCodable.h"
#include "model/HistoryEntry.h"
#include "model/JSONPatchOperation.h"
#include "model/PatchEntry.h"
#include "model/SnapshotEntry.h"

namespace vivevod {

// ---- AnyCodable

AnyCodable AnyCodable::fromJson(json::Ref value, json::DecodeContext& ctx) {
    if (!value.isValid()) {
        ctx.fail(json::DecodeError::Code::DataCorrupted, QStringLiteral("Unsupported JSON value"));
        return {};
    }
    switch (value.kind()) {
        case json::Kind::Null:
            return AnyCodable();
        case json::Kind::Bool:
            return AnyCodable(value.boolValue());
        case json::Kind::Int:
        case json::Kind::UInt:
        case json::Kind::Double:
            if (value.readsAsInteger()) {
                if (const auto i = value.wholeInt64()) {
                    return AnyCodable(*i);
                }
                if (const auto u = value.wholeUInt64()) {
                    return AnyCodable(*u);
                }
            }
            if (const auto d = value.number()) {
                return AnyCodable(*d);
            }
            break;
        case json::Kind::String:
            return AnyCodable(value.toQString());
        case json::Kind::Array: {
            List items;
            items.reserve(value.size());
            std::size_t index = 0;
            for (const json::Ref item : value.elements()) {
                ctx.push(index++);
                items.push_back(fromJson(item, ctx));
                ctx.pop();
                if (ctx.failed()) {
                    return {};
                }
            }
            return AnyCodable(std::move(items));
        }
        case json::Kind::Object: {
            Map members;
            for (const auto member : value.members()) {
                ctx.push(member.key);
                AnyCodable item = fromJson(member.value, ctx);
                ctx.pop();
                if (ctx.failed()) {
                    return {};
                }
                // A repeated key keeps its last value, as JSONValue does.
                members.insert_or_assign(member.keyString(), std::move(item));
            }
            return AnyCodable(std::move(members));
        }
    }
    ctx.fail(json::DecodeError::Code::DataCorrupted, QStringLiteral("Unsupported JSON value"));
    return {};
}

void AnyCodable::toJson(json::Writer& w) const {
    std::visit(
        [&w](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
                w.nullValue();
            } else if constexpr (std::is_same_v<T, bool>) {
                w.value(v);
            } else if constexpr (std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, std::uint64_t> || std::is_same_v<T, double>) {
                w.value(v);
            } else if constexpr (std::is_same_v<T, QString>) {
                w.value(QStringView(v));
            } else if constexpr (std::is_same_v<T, List>) {
                w.beginArray();
                for (const auto& item : v) {
                    item.toJson(w);
                }
                w.endArray();
            } else {
                static_assert(std::is_same_v<T, Map>);
                w.beginObject();
                for (const auto& [key, item] : v) {
                    w.key(QStringView(key));
                    item.toJson(w);
                }
                w.endObject();
            }
        },
        value_);
}

// ---- JSONPatchOperation

JSONPatchOperation JSONPatchOperation::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<JSONPatchOperation>(value, ctx);
}

void JSONPatchOperation::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- SnapshotEntry

SnapshotEntry SnapshotEntry::fromJson(json::Ref value, json::DecodeContext& ctx) {
    SnapshotEntry e;
    if (!json::readFields(value, ctx, e, jsonFields())) {
        return SnapshotEntry{};
    }
    return e;
}

void SnapshotEntry::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- PatchEntry

PatchEntry PatchEntry::fromJson(json::Ref value, json::DecodeContext& ctx) {
    PatchEntry e;
    if (!json::readFields(value, ctx, e, jsonFields())) {
        return PatchEntry{};
    }
    return e;
}

void PatchEntry::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- HistoryEntry

HistoryEntry HistoryEntry::fromJson(json::Ref value, json::DecodeContext& ctx) {
    json::ObjectReader r(value, ctx);
    const QString type = r.string("type");
    if (!ctx.failed()) {
        if (type == u"snapshot") {
            return HistoryEntry(SnapshotEntry::fromJson(value, ctx));
        }
        if (type == u"patch") {
            return HistoryEntry(PatchEntry::fromJson(value, ctx));
        }
        ctx.push("type");
        ctx.fail(json::DecodeError::Code::DataCorrupted,
                 QStringLiteral("Unknown history entry kind: ") + type);
        ctx.pop();
    }
    return HistoryEntry(PatchEntry(0, std::nullopt, {}, std::nullopt));
}

void HistoryEntry::toJson(json::Writer& w) const {
    std::visit([&w](const auto& entry) { entry.toJson(w); }, payload_);
}

std::vector<HistoryEntry> historyEntriesFromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::ValueCodec<std::vector<HistoryEntry>>::read(value, ctx);
}

void toJson(const std::vector<HistoryEntry>& entries, json::Writer& writer) {
    json::ValueCodec<std::vector<HistoryEntry>>::write(writer, entries);
}

}  // namespace vivevod
