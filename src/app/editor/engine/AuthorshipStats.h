#pragma once

#include <cstdint>

namespace vivevod {

// Characters of the text by authorship.
struct AuthorshipStats {
    std::int64_t mine = 0;  // the writer's
    std::int64_t ai = 0;    // the assistant's
    friend bool operator==(const AuthorshipStats&, const AuthorshipStats&) = default;
};

}  // namespace vivevod
