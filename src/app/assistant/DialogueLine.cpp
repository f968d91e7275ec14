/*
 * Turns the script's element list into flat records: spoken lines with their speakers, and one
 * text digest per scene. Both functions build a ScriptIndex from the list they are given and keep
 * nothing between calls, so positions in the results hold only for that list.
 */
#include "assistant/DialogueLine.h"

#include "assistant/ToolDefinition.h"
#include "fountain/FountainExporter.h"
#include "model/ScriptIndex.h"

#include <QCryptographicHash>

namespace vivevod {

std::vector<DialogueLine> DialogueLine::extract(
    const std::vector<ScriptElement>& elements,
    const std::map<QString, CharacterInfo>& characters) {
    const ScriptIndex index(elements, characters, false);
    std::vector<DialogueLine> lines;
    for (const ScriptIndex::DialogueSpan& span : index.dialogue) {
        const ElementType type = elements[std::size_t(span.elementIndex)].type;
        if (span.isParenthetical ||
            (type != ElementType::dialogue && type != ElementType::dualDialogue &&
             type != ElementType::lyric)) {
            continue;
        }
        DialogueLine line;
        line.character = span.character.toUpper();
        line.text = span.text;
        line.elementIndex = span.elementIndex;
        // A negative scene index marks a line before the first heading; it keeps scene number 0
        // and an empty heading.
        if (span.sceneIndex >= 0) {
            const ScriptIndex::Scene& scene = index.scenes[std::size_t(span.sceneIndex)];
            line.sceneNumber = int(scene.index) + 1;
            line.sceneHeading = scene.heading;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<SceneDigest> SceneDigest::digests(const std::vector<ScriptElement>& elements) {
    std::vector<SceneDigest> result;
    const ScriptIndex index(elements, {}, false);
    for (const ScriptIndex::Scene& scene : index.scenes) {
        // The upper bound is exclusive: a range from 4 to 7 copies elements 4, 5 and 6.
        const std::vector<ScriptElement> slice(elements.begin() + scene.elementRange.lowerBound,
                                               elements.begin() + scene.elementRange.upperBound);
        SceneDigest digest;
        digest.sceneNumber = int(scene.index) + 1;
        digest.heading = scene.heading;
        digest.text = tool_support::trimmed(FountainExporter::exportDocument(slice, {}));
        if (digest.text.isEmpty()) {
            continue;  // nothing to embed; the scene keeps its number
        }
        // Hashes only the trimmed text, not the scene number, so a scene that moves without
        // changing keeps its hash.
        digest.contentHash = QString::fromLatin1(
            QCryptographicHash::hash(digest.text.toUtf8(), QCryptographicHash::Sha256).toHex());
        result.push_back(std::move(digest));
    }
    return result;
}

}  // namespace vivevod
