#pragma once

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vivevod {

// A revision generation: its level and the name of its colour.
struct RevisionGeneration {
    std::int64_t level = 1;
    QString colorId = QStringLiteral("blue");

    // The palette entry of a level from 1 to 9 ("blue", "pink", "yellow", "green", "goldenrod",
    // "buff", "salmon", "cherry", "tan"); level 1 "blue" for anything else or nothing.
    static RevisionGeneration forLevel(std::optional<std::int64_t> level);
    // One "*" per level: what the margin shows beside a line holding marks of this level.
    QString marker() const {
        return QString(qsizetype(std::max<std::int64_t>(level, 0)), QLatin1Char('*'));
    }

    friend bool operator==(const RevisionGeneration&, const RevisionGeneration&) = default;
};

}  // namespace vivevod
