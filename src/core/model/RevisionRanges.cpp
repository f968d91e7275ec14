/*
 * Forwards the JSON and hash work for revision marks to the markranges functions, where the rules
 * for the map are kept, so changes in behaviour belong there.
 */
#include "model/RevisionRanges.h"

#include "json/JsonDecoder.h"

namespace vivevod {

RevisionRanges RevisionRanges::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return RevisionRanges{markranges::read(value, ctx)};
}

void RevisionRanges::checkJson(json::Ref value, json::DecodeContext& ctx) {
    markranges::check(value, ctx);
}

void RevisionRanges::toJson(json::Writer& writer) const {
    markranges::write(ranges, writer);
}

std::size_t qHash(const RevisionRanges& value, std::size_t seed) {
    return markranges::hash(value.ranges, seed);
}

}  // namespace vivevod
