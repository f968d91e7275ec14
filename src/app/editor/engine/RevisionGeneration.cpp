/*
 * Looks a revision level up in a fixed colour palette at index level minus one, so 3 gives
 * "yellow"; a missing or out-of-range level becomes level 1.
 */
#include "editor/engine/RevisionGeneration.h"

#include <array>

namespace vivevod {

RevisionGeneration RevisionGeneration::forLevel(std::optional<std::int64_t> level) {
    static constexpr std::array<const char*, 9> palette = {
        "blue", "pink", "yellow", "green", "goldenrod", "buff", "salmon", "cherry", "tan",
    };
    if (level && *level >= 1 && *level <= 9) {
        return RevisionGeneration{*level, QString::fromLatin1(palette[std::size_t(*level - 1)])};
    }
    return RevisionGeneration{1, QStringLiteral("blue")};
}

}  // namespace vivevod
