#pragma once

#include <QtGlobal>

#include <algorithm>

namespace vivevod {

// A range of the editor text in UTF-16 code units: a location and a length.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const { return location + length; }
    constexpr bool isEmpty() const { return length <= 0; }
    constexpr bool contains(qsizetype position) const {
        return position >= location && position < end();
    }

    // The part of this range that lies inside `other`; an empty range at the nearer edge when
    // the two do not overlap.
    constexpr TextRange intersected(TextRange other) const {
        const qsizetype from = std::max(location, other.location);
        const qsizetype to = std::min(end(), other.end());
        return to > from ? TextRange{from, to - from} : TextRange{from, 0};
    }

    // The smallest range that holds both.
    constexpr TextRange united(TextRange other) const {
        const qsizetype from = std::min(location, other.location);
        return TextRange{from, std::max(end(), other.end()) - from};
    }

    // This range clamped into a text of `textLength` units.
    constexpr TextRange clamped(qsizetype textLength) const {
        const qsizetype from = std::clamp<qsizetype>(location, 0, textLength);
        const qsizetype to = std::clamp<qsizetype>(end(), from, textLength);
        return TextRange{from, to - from};
    }

    friend constexpr bool operator==(TextRange, TextRange) = default;
};

}  // namespace vivevod
