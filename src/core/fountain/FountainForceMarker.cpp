/*
 * Maps marker characters, markers and element kinds to one another, both searches walking the
 * header's marker list.
 */
#include "fountain/FountainForceMarker.h"

namespace vivevod {

std::optional<FountainForceMarker> fountainForceMarkerFromRawValue(QChar raw) {
    for (const FountainForceMarker marker : allFountainForceMarkers) {
        if (rawValue(marker) == raw) {
            return marker;
        }
    }
    return std::nullopt;
}

ElementType elementType(FountainForceMarker marker) {
    switch (marker) {
        case FountainForceMarker::scene:
            return ElementType::sceneHeading;
        case FountainForceMarker::character:
            return ElementType::character;
        case FountainForceMarker::action:
            return ElementType::action;
        case FountainForceMarker::transition:
            return ElementType::transition;
        case FountainForceMarker::lyric:
            return ElementType::lyric;
    }
    // Reached only by a value outside the five enumerators, such as one cast from another
    // character.
    return ElementType::action;
}

// Searches elementType backwards, so the two mappings cannot disagree: transition passes over ".",
// "@" and "!" before it yields ">".
std::optional<QChar> markerFor(ElementType type) {
    for (const FountainForceMarker marker : allFountainForceMarkers) {
        if (elementType(marker) == type) {
            return rawValue(marker);
        }
    }
    return std::nullopt;
}

}  // namespace vivevod
