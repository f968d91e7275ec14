/*
 * Converts between a parsed JSON node and a JSONValue tree, in both directions. Each direction
 * switches on the kind of the value, handles scalars directly and calls itself for array items and
 * object members, so the recursion goes as deep as the nesting. Numbers keep their signed,
 * unsigned or floating kind, except for whole doubles, which are read as integers.
 */
#include "json/JSONValue.h"

#include "json/JsonWriter.h"

namespace vivevod {

JSONValue JSONValue::fromJson(json::Ref value) {
    switch (value.kind()) {
        case json::Kind::Null:
            return JSONValue();
        case json::Kind::Bool:
            return JSONValue(value.boolValue());
        case json::Kind::Int:
            return JSONValue(value.intValue());
        case json::Kind::UInt:
            return JSONValue(value.uintValue());
        case json::Kind::Double:
            // A whole number within +-2^53 written with a fraction or an exponent reads as an
            // integer.
            if (value.readsAsInteger()) {
                // The dereference relies on the test above: 1e3 becomes the integer 1000, while
                // 2.5 goes on to the double case.
                return JSONValue(*value.wholeInt64());
            }
            return JSONValue(value.doubleValue());
        case json::Kind::String:
            return JSONValue(value.toQString());
        case json::Kind::Array: {
            Array items;
            items.reserve(value.size());
            for (json::Ref item : value.elements()) {
                items.push_back(fromJson(item));
            }
            return JSONValue(std::move(items));
        }
        case json::Kind::Object: {
            Object members;
            for (const auto& member : value.members()) {
                // A repeated key keeps its first value, as member lookup does.
                members.emplace(member.keyString(), fromJson(member.value));
            }
            return JSONValue(std::move(members));
        }
    }
    // Reached only if the kind is none of the enumerators, and then gives null.
    return JSONValue();
}

// Writes exactly one complete value, so the writer must already stand where a value is allowed.
// Each accessor is dereferenced only under the kind that it belongs to.
void JSONValue::toJson(json::Writer& writer) const {
    switch (kind()) {
        case Case::Null:
            writer.nullValue();
            return;
        case Case::Bool:
            writer.value(*asBool());
            return;
        case Case::Int:
            writer.value(*asInt());
            return;
        case Case::UInt:
            writer.value(*asUInt());
            return;
        case Case::Double:
            writer.value(*asDouble());
            return;
        case Case::String:
            writer.value(*asString());
            return;
        case Case::Array:
            writer.beginArray();
            for (const auto& item : *asArray()) {
                item.toJson(writer);
            }
            writer.endArray();
            return;
        case Case::Object:
            writer.beginObject();
            for (const auto& [key, item] : *asObject()) {
                // The key must go out immediately before its value, in the order in which Object
                // iterates.
                writer.key(key);
                item.toJson(writer);
            }
            writer.endObject();
            return;
    }
}

}  // namespace vivevod
