#pragma once

#include "editor/engine/TextRange.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

class AttributedText;

// Sides over the editor's text: the characters who have cues, and the division of the text into
// scenes with, for one character, whether each is part of that actor's sides (the character has
// a cue in it). Works on the attributed text itself (one paragraph per element, typed by its
// element-type attribute); the planner over the model's elements is SidesPlanner. A cue here is
// an ordinary cue or the right-hand cue of dual dialogue, named from the text CueParagraph gives
// (without a forced cue's "@") by normalizedCue(), upper-cased.
//
// Pure functions; same thread as the text.
struct TextSidesPlanner {
    TextSidesPlanner() = delete;

    struct ScenePlan {
        TextRange range;  // the scene, or the text before the first scene
        bool isIncluded = false;
        TextRange sceneHeadingRange;         // (0, 0) for a plan without a heading
        std::optional<QString> sceneNumber;  // the heading's locked number
        friend bool operator==(const ScenePlan&, const ScenePlan&) = default;
    };

    // The name of a cue text: trailing carets and parentheticals cut until nothing changes.
    static QString normalizedCue(const QString& cue);
    // The upper-case name of the cue paragraph `paragraph` of `text` (empty when it names nobody).
    static QString cueName(const AttributedText& text, TextRange paragraph);
    // Whether `cueText` names `character` (both normalised and upper-cased; an empty name never
    // matches).
    static bool cueMatches(const QString& character, const QString& cueText);
    // The distinct upper-case names of every cue, sorted.
    static std::vector<QString> uniqueCharacters(const AttributedText& text);
    // Plans covering the whole text in order without overlap.
    static std::vector<ScenePlan> plan(const AttributedText& text, const QString& character);
};

}  // namespace vivevod
