#pragma once

#include "model/RevisionRanges.h"

#include <QString>

#include <optional>
#include <utility>

namespace vivevod {

// Removes the inline revision markup that Final Draft import leaves in element content,
// "{{r id:<generation>,type:add}}" … "{{/r}}": returns the clean text and, when any markup
// carried a positive generation, the revision ranges it gave (offsets into the clean text,
// keyed by the generation). Markup without a usable generation stays in the text as it is.
// Pure; safe to call from any thread.
std::pair<QString, std::optional<RevisionRanges>> stripFountainRevisionMarkers(
    const QString& content);

}  // namespace vivevod
