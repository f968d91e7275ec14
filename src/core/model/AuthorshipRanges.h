#pragma once

#include "model/MarkRanges.h"

namespace vivevod {

// The authorship marks of one paragraph, in the same form as RevisionRanges:
// authorship source to a list of [location, length] pairs. Writers store only "ai"; older files
// may carry "pasted" (read as ai through textAuthorshipFromStoredRawValue). Kept as read.
struct AuthorshipRanges {
    MarkRangeMap ranges;

    bool isEmpty() const { return ranges.empty(); }

    static AuthorshipRanges fromJson(json::Ref value, json::DecodeContext& ctx);
    static void checkJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;

    friend bool operator==(const AuthorshipRanges&, const AuthorshipRanges&) = default;
};

std::size_t qHash(const AuthorshipRanges& value, std::size_t seed = 0);

}  // namespace vivevod
