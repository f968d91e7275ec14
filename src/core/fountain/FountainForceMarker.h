#pragma once

#include "model/ElementType.h"

#include <QChar>

#include <array>
#include <optional>

namespace vivevod {

// The characters that force the kind of a Fountain line when they lead it. The raw value is the
// marker character; the declaration order is the order of allFountainForceMarkers.
enum class FountainForceMarker : char16_t {
    scene = u'.',
    character = u'@',
    action = u'!',
    transition = u'>',
    lyric = u'~',
};

inline constexpr std::array<FountainForceMarker, 5> allFountainForceMarkers = {
    FountainForceMarker::scene,      FountainForceMarker::character, FountainForceMarker::action,
    FountainForceMarker::transition, FountainForceMarker::lyric,
};

// The marker character.
constexpr QChar rawValue(FountainForceMarker marker) {
    return QChar(static_cast<char16_t>(marker));
}

// The marker whose character is exactly `raw`, or nothing for any other character.
std::optional<FountainForceMarker> fountainForceMarkerFromRawValue(QChar raw);

// The kind the marker forces.
ElementType elementType(FountainForceMarker marker);

// The marker character that forces `type`, or nothing for the kinds without a marker (dialogue,
// parenthetical, the dual kinds, page break, synopsis, section, none).
std::optional<QChar> markerFor(ElementType type);

}  // namespace vivevod
