#pragma once

#include "editor/engine/TextRange.h"

#include <QString>

#include <optional>

namespace vivevod {

class AttributedText;

// Finding the scene a citation of the script points at: the first place where the cited text
// (trimmed) occurs literally, or else its first line, and the nearest scene heading at or before
// that place.
//
// Stateless; same thread as the text.
struct CitedScene {
    CitedScene() = delete;

    // The paragraph range of the heading of the scene holding `citedText`, or nothing (no
    // text, text found nowhere, or found only before the first heading).
    static std::optional<TextRange> headingRange(const AttributedText& text,
                                                 const QString& citedText);
    // The paragraph range of the nearest scene heading at or before `location`.
    static std::optional<TextRange> sceneHeadingRange(const AttributedText& text, qsizetype before);
};

}  // namespace vivevod
