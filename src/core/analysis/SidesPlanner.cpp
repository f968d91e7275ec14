/*
 * Works out which blocks of a script to keep for a set of chosen characters. The script is cut at
 * its scene headings, each scene is tested for a cue of a chosen character, and the included
 * blocks add their element indices and spoken lines to the plan. Scene inclusion and line counting
 * use the same cue test, so they agree on who is speaking. The character summaries come from a
 * ScriptIndex instead and share no state with the plan.
 */
#include "analysis/SidesPlanner.h"

#include "model/CueNameRules.h"
#include "text/ScreenplayText.h"

namespace vivevod {

namespace {

bool cueOfChosen(const ScriptElement& element, const std::set<QString>& characters) {
    // Missing content is read as an empty cue.
    return isAnyCharacterCue(element.type) &&
           SidesPlanner::cueMatches(element.content.value_or(QString()), characters);
}

// A scene is included when no character is chosen, or when it holds a cue of a chosen one.
bool sceneIsIncluded(const std::vector<ScriptElement>& elements, SidesPlanner::ElementRange range,
                     const std::set<QString>& characters) {
    if (characters.empty()) {
        return true;
    }
    for (qsizetype i = range.lowerBound; i < range.upperBound; ++i) {
        if (cueOfChosen(elements[std::size_t(i)], characters)) {
            return true;
        }
    }
    return false;
}

// The non-blank spoken paragraphs under cues of the chosen characters (under any cue when none
// is chosen). Actions and headings end a speech; other elements leave it open.
qsizetype lineCount(const std::vector<ScriptElement>& elements, SidesPlanner::ElementRange range,
                    const std::set<QString>& characters) {
    qsizetype count = 0;
    // Starts false, so speech at the start of a range, before any cue in it, is not counted.
    bool counting = false;
    for (qsizetype i = range.lowerBound; i < range.upperBound; ++i) {
        const ScriptElement& element = elements[std::size_t(i)];
        switch (element.type) {
            case ElementType::character:
            case ElementType::dualDialogueCharacter:
                // Each cue sets the state afresh, so a cue of somebody else ends the counting for
                // the chosen character.
                counting = characters.empty() || cueOfChosen(element, characters);
                break;
            case ElementType::dialogue:
            case ElementType::dualDialogue:
            case ElementType::lyric:
                if (counting && !text::isBlankText(element.content.value_or(QString()))) {
                    ++count;
                }
                break;
            case ElementType::action:
            case ElementType::sceneHeading:
                counting = false;
                break;
            default:
                break;
        }
    }
    return count;
}

void includeRange(SidesPlanner::SidesPlan& plan, SidesPlanner::ElementRange range) {
    for (qsizetype i = range.lowerBound; i < range.upperBound; ++i) {
        // The end hint makes each insertion cheap as long as indices arrive in ascending order,
        // which plan() keeps to by adding the leading block before the scenes.
        plan.includedElementIndices.insert(plan.includedElementIndices.end(), i);
    }
}

}  // namespace

QString SidesPlanner::canonicalName(const QString& from) {
    return canonicalCueName(from);
}

bool SidesPlanner::cueMatches(const QString& cueText, const std::set<QString>& characters) {
    const QString name = canonicalCueName(cueText);
    // The set must hold canonical names, since only the cue text is converted here.
    return !name.isEmpty() && characters.contains(name);
}

std::vector<SidesPlanner::CharacterSummary> SidesPlanner::characters(const Script& in) {
    const ScriptIndex index(in.elements, {}, false);
    std::vector<CharacterSummary> summaries;
    summaries.reserve(index.characters.size());
    // Summaries keep the order of the index; nothing is sorted here.
    for (const ScriptIndex::Speaker& speaker : index.characters) {
        summaries.push_back(CharacterSummary{speaker.name, speaker.cueCount, speaker.lineCount,
                                             speaker.sceneCount()});
    }
    return summaries;
}

SidesPlanner::SidesPlan SidesPlanner::plan(const Script& script,
                                           const std::set<QString>& characters) {
    const std::vector<ScriptElement>& elements = script.elements;
    const qsizetype n = qsizetype(elements.size());
    SidesPlan plan;
    if (n == 0) {
        return plan;
    }

    std::vector<qsizetype> headings;
    for (qsizetype i = 0; i < n; ++i) {
        if (elements[std::size_t(i)].type == ElementType::sceneHeading) {
            headings.push_back(i);
        }
    }

    // Without headings the whole script is included even if no chosen character speaks; the line
    // count may then be 0.
    if (headings.empty()) {
        const ElementRange whole{0, n};
        plan.scenes.push_back(ScenePlan{whole, true, std::nullopt});
        includeRange(plan, whole);
        plan.includedSceneCount = 1;
        plan.totalSceneCount = 1;
        plan.includedLineCount = lineCount(elements, whole, characters);
        return plan;
    }

    plan.totalSceneCount = qsizetype(headings.size());
    std::vector<ScenePlan> scenes;
    for (std::size_t s = 0; s < headings.size(); ++s) {
        // Ranges are half-open. With headings at 3 and 10 in a script of 15 elements, the scenes
        // are 3 to 10 and 10 to 15, and the leading block is 0 to 3.
        const ElementRange range{headings[s], s + 1 < headings.size() ? headings[s + 1] : n};
        scenes.push_back(
            ScenePlan{range, sceneIsIncluded(elements, range, characters), headings[s]});
    }

    if (headings.front() > 0) {
        const ElementRange leading{0, headings.front()};
        // The leading block follows the first scene's decision; its own cues are not looked at,
        // and it adds to neither the scene count nor the line count.
        plan.scenes.push_back(ScenePlan{leading, scenes.front().isIncluded, std::nullopt});
        if (scenes.front().isIncluded) {
            includeRange(plan, leading);
        }
    }
    for (const ScenePlan& scene : scenes) {
        if (scene.isIncluded) {
            includeRange(plan, scene.elementRange);
            ++plan.includedSceneCount;
            plan.includedLineCount += lineCount(elements, scene.elementRange, characters);
        }
        // Excluded scenes are listed too, so that the blocks cover the whole script.
        plan.scenes.push_back(scene);
    }
    return plan;
}

}  // namespace vivevod
