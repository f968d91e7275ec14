#pragma once

#include "model/MarkRanges.h"

namespace vivevod {

// The revision marks of one paragraph: revision level (decimal digits) to a list of
// [location, length] pairs in the paragraph's text as the editor shows it, in UTF-16 units.
struct RevisionRanges {
    MarkRangeMap ranges;

    // True when the map has no keys (a key with an empty list makes the record non-empty).
    bool isEmpty() const { return ranges.empty(); }

    // JSON form {"ranges": {...}}; "ranges" is required on reading and always written.
    static RevisionRanges fromJson(json::Ref value, json::DecodeContext& ctx);
    static void checkJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;

    friend bool operator==(const RevisionRanges&, const RevisionRanges&) = default;
};

std::size_t qHash(const RevisionRanges& value, std::size_t seed = 0);

}  // namespace vivevod
