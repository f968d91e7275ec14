#pragma once

#include "editor/engine/TextAttributeKey.h"

#include <QLatin1StringView>
#include <QTextFormat>

#include <array>

namespace vivevod {

// The attribute keys that the PDF export writes while it prepares a copy of the
// text for print and reads when it lays the copy out and draws it. Like the
// editor's own keys (TextAttributeKey) they are user properties of the
// character format, numbered after them.
enum class PrintAttributeKey : int {
    masterSceneOrdinal = QTextFormat::UserProperty + 64,  // string: the heading's number in the
                                                          // whole script
    sidesHighlight,                                       // bool: drawn on the highlight tint
    sidesMarginBar,                                       // bool: with a bar in the left margin
    dualDialogueColumn,  // integer: 1 for the left column of a dual-dialogue pair,
                         // 2 the right
};

inline constexpr std::array<std::pair<PrintAttributeKey, QLatin1StringView>, 4>
    printAttributeKeyTable = {{
        {PrintAttributeKey::masterSceneOrdinal, QLatin1StringView("vivevod.masterSceneOrdinal")},
        {PrintAttributeKey::sidesHighlight, QLatin1StringView("vivevod.sidesHighlight")},
        {PrintAttributeKey::sidesMarginBar, QLatin1StringView("vivevod.sidesMarginBar")},
        {PrintAttributeKey::dualDialogueColumn, QLatin1StringView("vivevod.dualDialogueColumn")},
    }};

constexpr int propertyId(PrintAttributeKey key) {
    return static_cast<int>(key);
}

}  // namespace vivevod
