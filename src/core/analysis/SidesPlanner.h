#pragma once

#include "model/Script.h"
#include "model/ScriptIndex.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// Plans sides: the scenes of a script in which chosen characters speak, with a per-character
// summary for choosing whom to plan for. Character names here are canonical cue names
// (canonicalCueName(): upper case, without extensions and dual-dialogue carets).
//
// Pure functions without state; safe to call from any thread.
struct SidesPlanner {
    SidesPlanner() = delete;

    using ElementRange = ScriptIndex::ElementRange;

    struct CharacterSummary {
        QString canonicalName;
        qsizetype cueCount = 0;
        // Non-blank dialogue, dual dialogue and lyric paragraphs of the character's speeches.
        qsizetype lineCount = 0;
        // Distinct scenes with a cue of the character; the stretch before the first scene heading
        // counts as a scene of its own.
        qsizetype sceneCount = 0;

        friend bool operator==(const CharacterSummary&, const CharacterSummary&) = default;
    };

    // One block of the script: a scene from its heading up to the next heading (or the end), or
    // the elements before the first heading.
    struct ScenePlan {
        ElementRange elementRange;
        bool isIncluded = false;
        // The heading's element index; absent for the leading block and for the single block of a
        // script without scene headings.
        std::optional<qsizetype> sceneHeadingIndex;

        friend bool operator==(const ScenePlan&, const ScenePlan&) = default;
    };

    struct SidesPlan {
        // In element order; together the ranges cover the element list without overlap.
        std::vector<ScenePlan> scenes;
        std::set<qsizetype> includedElementIndices;
        // Included blocks with a heading (1 for a script without headings).
        qsizetype includedSceneCount = 0;
        // Scene headings of the script (1 for a non-empty script without headings).
        qsizetype totalSceneCount = 0;
        // Lines of the chosen characters inside the included scenes.
        qsizetype includedLineCount = 0;

        friend bool operator==(const SidesPlan&, const SidesPlan&) = default;
    };

    // Exactly canonicalCueName().
    static QString canonicalName(const QString& from);
    // True when the cue's canonical name is not empty and is one of the characters.
    static bool cueMatches(const QString& cueText, const std::set<QString>& characters);
    // One summary per character with a cue: more lines first, equal line counts by name.
    static std::vector<CharacterSummary> characters(const Script& in);
    // The sides for the chosen characters; an empty set includes every scene. A scene is included
    // when one of its character cues names a chosen character (no aliases, no variant folding);
    // the elements before the first heading go with the first scene.
    //
    // A script without scene headings is one included block, and its line count is counted over
    // the whole script.
    static SidesPlan plan(const Script& script, const std::set<QString>& characters);
};

}  // namespace vivevod
