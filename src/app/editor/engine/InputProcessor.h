#pragma once

#include "editor/engine/InputAction.h"
#include "editor/engine/InputContext.h"

#include <array>
#include <optional>

namespace vivevod {

// The screenplay input rules: each takes one input event and the context of the paragraph at
// the caret and returns the action to carry out. Pure functions; safe on any thread.
struct InputProcessor {
    InputProcessor() = delete;

    // Typed or inserted text: a lone force marker at the start of an unforced paragraph forces
    // its type; everything else is inserted as typed.
    static InputAction handleInsertText(const QString& text, const InputContext& context);
    // Tab (backward false) and Shift-Tab (backward true): cycle the type, wrap or unwrap
    // parentheticals.
    static InputAction handleTab(const InputContext& context, bool backward);
    // Return with nothing selected.
    static InputAction handleEnter(const InputContext& context);
    // A deletion that inserts nothing (Backspace with the caret at the context's offset).
    static InputAction handleBackspace(const InputContext& context);

    // A "(" typed at the start or a ")" typed at the end of a parenthetical that already has
    // its brackets is not inserted: the caret steps over the bracket there instead. The caret's
    // offset in the paragraph's text after the step, or nothing to insert the text as typed.
    static std::optional<qsizetype> absorbedBracket(const QString& text,
                                                    const InputContext& context);

    // Trimmed of spaces and tabs, longer than one character, "(" first, ")" last and no other
    // parenthesis between them.
    static bool isWrappedInParentheses(const QString& text);

    static constexpr std::array<ElementType, 6> tabCycleOrder = {
        ElementType::action,   ElementType::sceneHeading,  ElementType::character,
        ElementType::dialogue, ElementType::parenthetical, ElementType::transition,
    };
};

}  // namespace vivevod
