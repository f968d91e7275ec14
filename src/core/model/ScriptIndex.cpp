/*
 * Turns a flat element list into lookup tables in one constructor run, then answers queries by
 * scanning those tables. The first pass finds the headings and cuts the list into scenes. The
 * second walks the elements with a current speaker and a scene counter, filling the dialogue spans
 * and one tally per resolved name. The tallies become the sorted character records at the end. The
 * spans and the tallies use the same scene numbers as the scene list, with -1 for whatever
 * precedes the first heading.
 */
#include "model/ScriptIndex.h"

#include "text/ScreenplayText.h"

#include <algorithm>

namespace vivevod {

namespace {

// The text without white space and line breaks at either end.
QString trimmedContent(const ScriptElement& element) {
    if (!element.content) {
        return QString();
    }
    return text::trimmedWhitespaceAndNewlines(*element.content);
}

// What the pass over the elements gathers for one resolved name.
struct SpeakerTally {
    // A set in name order, so two cues with the same normalised name leave one entry and the copy
    // into the speaker record comes out sorted.
    std::set<QString, CharacterResolver::NameOrder> cueNames;
    qsizetype cueCount = 0;
    qsizetype lineCount = 0;
    qsizetype spokenCharacterCount = 0;
    std::set<qsizetype> sceneIndices;
};

// The cue in force during the second pass. It is held in an optional, and an empty optional means
// that body text has no one to belong to.
struct CurrentSpeaker {
    QString name;
    QString cueName;
    qsizetype cueElementIndex = 0;
};

}  // namespace

// The resolver is built first, in the initialiser list, because the second pass needs it to turn
// cue names into character names.
ScriptIndex::ScriptIndex(const std::vector<ScriptElement>& elements,
                         const std::map<QString, CharacterInfo>& characterData, bool foldVariants)
    : resolver(elements, characterData, foldVariants) {
    const qsizetype count = qsizetype(elements.size());

    std::vector<qsizetype> headings;
    for (qsizetype i = 0; i < count; ++i) {
        if (elements[std::size_t(i)].type == ElementType::sceneHeading) {
            headings.push_back(i);
        }
    }
    scenes.reserve(headings.size());
    for (std::size_t k = 0; k < headings.size(); ++k) {
        const qsizetype h = headings[k];
        const ScriptElement& heading = elements[std::size_t(h)];
        // The last scene runs to the end of the list. With 10 elements and headings at 3 and 7,
        // the scenes cover 3 to 6 and 7 to 9, and the leading range covers 0 to 2.
        const qsizetype end = k + 1 < headings.size() ? headings[k + 1] : count;
        scenes.push_back(Scene{qsizetype(k), h, trimmedContent(heading), heading.sceneNumber,
                               ElementRange{h, end}});
    }
    leadingElementRange = ElementRange{0, headings.empty() ? count : headings.front()};

    std::map<QString, SpeakerTally, CharacterResolver::NameOrder> tallies;
    std::optional<CurrentSpeaker> speaker;
    // Starts at -1 and is raised at each heading, so it equals the index of the scene built above
    // for the same heading.
    qsizetype sceneCounter = -1;
    for (qsizetype i = 0; i < count; ++i) {
        const ScriptElement& element = elements[std::size_t(i)];
        const ElementType type = element.type;
        if (type == ElementType::sceneHeading) {
            ++sceneCounter;
            speaker.reset();
        } else if (isTransparent(type)) {
            // A page break neither ends nor continues anything.
        } else if (isAnyCharacterCue(type)) {
            const QString cueName = CharacterResolver::cueName(element.content.value_or(QString()));
            if (cueName.isEmpty()) {
                // A cue without a usable name still ends the previous speech; otherwise the lines
                // below it would be credited to the earlier speaker.
                speaker.reset();
                continue;
            }
            const QString name = resolver.resolveCueName(cueName);
            // The entry is created by the cue itself, so a character who has cues but no lines is
            // still listed, with a line count of 0.
            SpeakerTally& tally = tallies[name];
            tally.cueNames.insert(cueName);
            ++tally.cueCount;
            tally.sceneIndices.insert(sceneCounter);
            speaker = CurrentSpeaker{name, cueName, i};
        } else if (isSpokenBody(type) || isAnyParenthetical(type)) {
            if (!speaker) {
                continue;
            }
            QString text = trimmedContent(element);
            if (text.isEmpty()) {
                // A blank body is skipped but keeps the speaker, so the next non-blank body still
                // belongs to the same cue.
                continue;
            }
            const bool parenthetical = isAnyParenthetical(type);
            if (!parenthetical) {
                // Finds the entry made at the cue, since a speaker is only set after its tally
                // exists.
                SpeakerTally& tally = tallies[speaker->name];
                ++tally.lineCount;
                tally.spokenCharacterCount += text::graphemeCount(text);
            }
            // The text is moved into the span, so it must be counted before this point.
            dialogue.push_back(DialogueSpan{i, speaker->cueElementIndex, sceneCounter,
                                            speaker->name, speaker->cueName, std::move(text),
                                            parenthetical, isRightColumnDualDialogue(type)});
        } else {
            speaker.reset();
        }
    }

    characters.reserve(tallies.size());
    for (auto& [name, tally] : tallies) {
        characters.push_back(
            Speaker{name, std::vector<QString>(tally.cueNames.begin(), tally.cueNames.end()),
                    tally.cueCount, tally.lineCount, tally.spokenCharacterCount,
                    std::move(tally.sceneIndices)});
    }
    // The tallies are already in name order; a stable sort by lines keeps it among equals.
    std::stable_sort(characters.begin(), characters.end(),
                     [](const Speaker& a, const Speaker& b) { return a.lineCount > b.lineCount; });
}

ScriptIndex::ScriptIndex(const Script& script,
                         const std::map<QString, CharacterInfo>& characterData, bool foldVariants)
    : ScriptIndex(script.elements, characterData, foldVariants) {}

std::optional<ScriptIndex::Speaker> ScriptIndex::character(const QString& named) const {
    const QString name = text::composed(named);
    for (const Speaker& speaker : characters) {
        if (speaker.name == name) {
            return speaker;
        }
    }
    return std::nullopt;
}

// Scene ranges do not overlap, so the first match is the only one.
std::optional<ScriptIndex::Scene> ScriptIndex::scene(qsizetype containing) const {
    for (const Scene& candidate : scenes) {
        if (candidate.elementRange.contains(containing)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Only the index of the given scene is compared, so it should come from this same index; a scene
// taken from another one would select by position alone.
std::vector<ScriptIndex::DialogueSpan> ScriptIndex::dialogueIn(const Scene& scene) const {
    std::vector<DialogueSpan> spans;
    for (const DialogueSpan& span : dialogue) {
        if (span.sceneIndex == scene.index) {
            spans.push_back(span);
        }
    }
    return spans;
}

std::vector<ScriptIndex::DialogueSpan> ScriptIndex::dialogueFor(const QString& character) const {
    const QString name = text::composed(character);
    std::vector<DialogueSpan> spans;
    for (const DialogueSpan& span : dialogue) {
        if (span.character == name) {
            spans.push_back(span);
        }
    }
    return spans;
}

bool ScriptIndex::isSpokenBody(ElementType type) {
    return type == ElementType::dialogue || type == ElementType::dualDialogue ||
           type == ElementType::lyric;
}

bool ScriptIndex::isTransparent(ElementType type) {
    return type == ElementType::pageBreak;
}

bool ScriptIndex::isBlank(const ScriptElement& element) {
    return element.type == ElementType::pageBreak || trimmedContent(element).isEmpty();
}

}  // namespace vivevod
