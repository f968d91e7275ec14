#include "model/AuthorshipRanges.h"

#include "json/JsonDecoder.h"

namespace vivevod {

AuthorshipRanges AuthorshipRanges::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return AuthorshipRanges{markranges::read(value, ctx)};
}

void AuthorshipRanges::checkJson(json::Ref value, json::DecodeContext& ctx) {
    markranges::check(value, ctx);
}

void AuthorshipRanges::toJson(json::Writer& writer) const {
    markranges::write(ranges, writer);
}

std::size_t qHash(const AuthorshipRanges& value, std::size_t seed) {
    // Salted so that equal maps of the two record types need not collide.
    return markranges::hash(value.ranges, seed ^ 0x41u);
}

}  // namespace vivevod
