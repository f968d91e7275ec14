#pragma once

#include "editor/engine/TextRange.h"
#include "model/ElementType.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

class TextStorage;

// The unit that focus mode keeps undimmed: the caret's paragraph, or its element block (a cue
// with its dialogue, or any other single paragraph) within its scene.
enum class FocusScope { paragraph, element };

QString rawValue(FocusScope scope);
// "element" selects the element scope; any other value, or none, the paragraph scope.
FocusScope focusScopeFromRawValue(const QString& raw);

// Focus mode's dimming, computed from the text and the caret: with the paragraph scope,
// everything outside the caret's paragraph at alpha 0.28; with the element scope, the rest of
// the caret's scene at 0.6 and everything outside the scene at 0.25. The dimming is a list of
// (range, alpha) pairs that the painter applies to the text's colours; nothing is stored in the
// text. Pure functions over the storage; same thread as the storage.
struct FocusDimming {
    FocusDimming() = delete;

    static constexpr double paragraphAlpha = 0.28;
    static constexpr double sceneAlpha = 0.6;
    static constexpr double outsideSceneAlpha = 0.25;

    struct Dim {
        TextRange range;
        double alpha = 1;
        friend bool operator==(const Dim&, const Dim&) = default;
    };

    // The dimmed ranges for a caret at `caret` (the selection's end), in that order.
    static std::vector<Dim> compute(const TextStorage& storage, qsizetype caret, FocusScope scope);
    // The alpha of the first pair whose range shares characters with `range`.
    static std::optional<double> dimAlpha(const std::vector<Dim>& dims, TextRange range);
    // The pieces of `outer` outside `inner` (0, 1 or 2, in text order, none empty).
    static std::vector<TextRange> complementRanges(TextRange inner, TextRange outer);

    // The type of the paragraph `paragraph`, read at its start (clamped to the last character);
    // action for an empty text or paragraph and for a missing or unknown type.
    static ElementType elementTypeOfParagraph(const TextStorage& storage, TextRange paragraph);
    // Parentheticals, dialogue, lyrics and the dual-dialogue kinds but its first cue.
    static bool continuesDialogueBlock(ElementType type);
    // The caret's block: a cue with the dialogue it leads (and a dual partner that follows), or
    // the paragraph itself.
    static TextRange dialogueBlockRange(const TextStorage& storage, qsizetype at);
    // The scene around a block: from its heading (or the text's start) to the next heading.
    static TextRange sceneRange(const TextStorage& storage, TextRange block);
};

}  // namespace vivevod
