#pragma once

#include "json/JSONValue.h"

#include <optional>
#include <utility>

namespace vivevod {

// The inclusive scene range of a "scene_range" text ("3", "1-5", "5-1"): the text split at "-",
// empty pieces dropped, pieces trimmed of spaces and tabs and parsed as decimal integers, those
// that do not parse dropped; one number n gives n..n, two give smaller..larger, any other count
// no range. Only a string value counts.
std::optional<std::pair<std::int64_t, std::int64_t>> sceneRangeArgument(const JSONValue* value);

}  // namespace vivevod
