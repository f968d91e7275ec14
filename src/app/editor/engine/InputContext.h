#pragma once

#include "model/ElementType.h"

#include <QString>

#include <optional>

namespace vivevod {

// What the input rules read about the paragraph at the caret.
struct InputContext {
    // Element type of the paragraph at the caret; `action` when it has none.
    ElementType currentType = ElementType::action;
    // The paragraph's `forced` attribute; false when absent.
    bool currentForced = false;
    // The paragraph is centred (its text between a ">" and a "<").
    bool currentCentred = false;
    // The paragraph's text without its line feed and without a leading marker character.
    QString currentParagraphText;
    // The caret's offset into currentParagraphText.
    qsizetype caretOffsetInParagraph = 0;
    // Element type of the paragraph before; none at the start of the text.
    std::optional<ElementType> previousType;
    // The paragraph begins with a marker character that lies before the caret.
    bool hasLeadingForceMarker = false;

    friend bool operator==(const InputContext&, const InputContext&) = default;
};

}  // namespace vivevod
