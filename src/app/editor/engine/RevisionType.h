#pragma once

#include <cstdint>
#include <optional>

namespace vivevod {

// The kind of a revision mark, stored as its integer raw value in the "vivevod.revisionType"
// text attribute.
enum class RevisionType : std::int64_t {
    addition = 0,
    deletionSuggestion = 1,
    characterRemoved = 2,
};

constexpr std::int64_t rawValue(RevisionType type) {
    return static_cast<std::int64_t>(type);
}

constexpr std::optional<RevisionType> revisionTypeFromRawValue(std::int64_t raw) {
    if (raw >= 0 && raw <= 2) {
        return static_cast<RevisionType>(raw);
    }
    return std::nullopt;
}

}  // namespace vivevod
