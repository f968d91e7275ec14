#include "editor/view/CharacterStatistics.h"

#include "editor/engine/CueParagraph.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"

#include <QHash>

#include <algorithm>

namespace vivevod {

std::vector<CharacterStats> CharacterStatistics::compute(const TextStorage& storage) {
    const qsizetype length = storage.length();
    if (length == 0) {
        return {};
    }
    std::vector<CharacterStats> records;
    QHash<QString, std::size_t> byName;
    std::optional<std::int64_t> scene;
    constexpr std::size_t noSpeaker = std::size_t(-1);
    std::size_t speaker = noSpeaker;
    qsizetype position = 0;
    while (position < length) {
        const TextRange paragraph = storage.paragraphRange(position);
        const ElementType type = textattr::elementType(storage.attributes(paragraph.location));
        switch (type) {
            case ElementType::sceneHeading:
                scene = paragraph.location;
                speaker = noSpeaker;
                break;
            case ElementType::character:
            case ElementType::dualDialogueCharacter: {
                const QString name = CueParagraph::editorName(storage, paragraph);
                if (name.isEmpty()) {
                    speaker = noSpeaker;
                    break;
                }
                auto found = byName.constFind(name);
                std::size_t index = 0;
                if (found == byName.constEnd()) {
                    index = records.size();
                    byName.insert(name, index);
                    records.push_back(CharacterStats{name, 0, paragraph.location, {}});
                } else {
                    index = *found;
                }
                std::vector<std::int64_t>& scenes = records[index].sceneAppearances;
                if (scene && std::find(scenes.begin(), scenes.end(), *scene) == scenes.end()) {
                    scenes.push_back(*scene);
                }
                speaker = index;
                break;
            }
            case ElementType::dialogue:
            case ElementType::dualDialogue:
                if (speaker != noSpeaker) {
                    ++records[speaker].dialogueCount;
                }
                break;
            case ElementType::parenthetical:
            case ElementType::dualDialogueParenthetical:
                break;
            default:
                speaker = noSpeaker;
                break;
        }
        const qsizetype next = paragraph.end();
        position = next > position ? next : position + 1;
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const CharacterStats& a, const CharacterStats& b) {
                         if (a.dialogueCount != b.dialogueCount) {
                             return a.dialogueCount > b.dialogueCount;
                         }
                         return a.cue < b.cue;
                     });
    return records;
}

}  // namespace vivevod
