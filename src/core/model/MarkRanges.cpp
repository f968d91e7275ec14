/*
 * Reads a keyed map of integer lists from JSON, writes it back, hashes it and cuts it to a window
 * of a text. Reading accepts inner lists of any length; the rule that a usable list is a location
 * and a length is applied later, when trimmed() asks isApplicablePair(). Errors are kept in the
 * decode context, so a caller has to look there to tell a failed read from a map that is really
 * empty.
 */
#include "model/MarkRanges.h"

#include "json/JsonDecoder.h"
#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "model/Hashing.h"

#include <algorithm>

namespace vivevod::markranges {

MarkRangeMap read(json::Ref value, json::DecodeContext& ctx) {
    json::ObjectReader reader(value, ctx);
    if (!reader.ok()) {
        return {};
    }
    const json::Ref ranges = reader.required("ranges");
    if (ctx.failed()) {
        return {};
    }
    MarkRangeMap out;
    ctx.push("ranges");
    if (json::expectKind(ranges, json::Kind::Object, ctx)) {
        for (const auto member : ranges.members()) {
            ctx.push(member.key);
            if (json::expectKind(member.value, json::Kind::Array, ctx)) {
                MarkRangeList list;
                list.reserve(member.value.size());
                std::size_t index = 0;
                for (const json::Ref inner : member.value.elements()) {
                    // Each push onto the context's path has its pop before the failure test that
                    // follows, so the path is balanced on the early breaks too.
                    ctx.push(index++);
                    if (json::expectKind(inner, json::Kind::Array, ctx)) {
                        std::vector<std::int64_t> numbers;
                        numbers.reserve(inner.size());
                        std::size_t numberIndex = 0;
                        for (const json::Ref number : inner.elements()) {
                            ctx.push(numberIndex++);
                            numbers.push_back(json::readInteger(number, ctx));
                            ctx.pop();
                            if (ctx.failed()) {
                                break;
                            }
                        }
                        // Kept whatever its length, so [], [5] and [1, 2, 3] all survive a read
                        // followed by a write.
                        list.push_back(std::move(numbers));
                    }
                    ctx.pop();
                    if (ctx.failed()) {
                        break;
                    }
                }
                // A repeated key: the first occurrence counts, as with member lookup.
                out.emplace(member.keyString(), std::move(list));
            }
            ctx.pop();
            if (ctx.failed()) {
                break;
            }
        }
    }
    ctx.pop();
    // Drops what was gathered before the failure, so a caller never receives part of a map.
    if (ctx.failed()) {
        return {};
    }
    return out;
}

void check(json::Ref value, json::DecodeContext& ctx) {
    (void)read(value, ctx);
    if (!ctx.failed() && value.size() != 1) {
        ctx.markNormalized();
    }
}

void write(const MarkRangeMap& ranges, json::Writer& writer) {
    writer.beginObject();
    writer.key("ranges");
    writer.beginObject();
    // Keys come out in the map's sorted string order, not the order read: "10" precedes "2".
    for (const auto& [key, list] : ranges) {
        writer.key(QStringView(key));
        writer.beginArray();
        for (const auto& inner : list) {
            writer.beginArray();
            for (const std::int64_t n : inner) {
                writer.value(n);
            }
            writer.endArray();
        }
        writer.endArray();
    }
    writer.endObject();
    writer.endObject();
}

std::size_t hash(const MarkRangeMap& ranges, std::size_t seed) {
    return hashing::of(ranges, seed);
}

bool isApplicablePair(const std::vector<std::int64_t>& pair, std::int64_t textLength) {
    if (pair.size() != 2) {
        return false;
    }
    const std::int64_t location = pair[0];
    const std::int64_t length = pair[1];
    // Subtracts instead of adding location and length, because that sum could overflow for large
    // stored values. With textLength 10, [8, 2] passes, while [8, 3] fails as 3 > 2.
    return location >= 0 && length >= 1 && location <= textLength &&
           length <= textLength - location;
}

MarkRangeMap trimmed(const MarkRangeMap& ranges, std::int64_t textLength, std::int64_t keepFrom,
                     std::int64_t keepTo) {
    MarkRangeMap out;
    for (const auto& [key, list] : ranges) {
        MarkRangeList kept;
        for (const auto& pair : list) {
            if (!isApplicablePair(pair, textLength)) {
                continue;
            }
            const std::int64_t from = std::max(pair[0], keepFrom);
            // The check above bounds this sum by textLength, so it cannot overflow. For a window
            // from 5 to 12, [3, 4] covers 3 to 7, is cut to 5 to 7 and is stored as [0, 2]; [3, 2]
            // ends at 5 and is dropped.
            const std::int64_t to = std::min(pair[0] + pair[1], keepTo);
            if (to > from) {
                kept.push_back({from - keepFrom, to - from});
            }
        }
        if (kept.empty() && !list.empty()) {
            continue;
        }
        out.emplace(key, std::move(kept));
    }
    return out;
}

}  // namespace vivevod::markranges
