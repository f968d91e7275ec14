#pragma once

#include "model/CharacterInfo.h"
#include "model/CharacterResolver.h"
#include "model/ElementType.h"
#include "model/Script.h"
#include "model/ScriptElement.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// A read-only index over an element list: the scenes with the elements each covers, one record
// per speaking character, and one span per non-blank line of dialogue or parenthetical, each
// attached to its cue.
//
// An index is an immutable value: it reflects the elements and character records it was built
// from; build a new one when they change. It may be built and read on any thread. Queries are
// linear scans.
//
// Elements fall into five groups: cues (character, dualDialogueCharacter), spoken bodies
// (dialogue, dualDialogue, lyric), parentheticals, the transparent page break, and the kinds
// that end a speech (everything else). A speech runs from its cue through any number of spoken
// bodies, parentheticals, blank bodies and page breaks up to the next cue or speech-ending
// element.
struct ScriptIndex {
    // A half-open range of element indices.
    struct ElementRange {
        qsizetype lowerBound = 0;
        qsizetype upperBound = 0;

        bool contains(qsizetype index) const { return index >= lowerBound && index < upperBound; }
        bool isEmpty() const { return lowerBound == upperBound; }

        friend bool operator==(const ElementRange&, const ElementRange&) = default;
    };

    struct Scene {
        qsizetype index = 0;                 // position among the scene headings, from 0
        qsizetype headingElementIndex = 0;   // index of the heading element
        QString heading;                     // the heading's trimmed content
        std::optional<QString> sceneNumber;  // the heading's stored scene number, as stored
        ElementRange elementRange;           // from the heading up to the next heading (or the end)

        friend bool operator==(const Scene&, const Scene&) = default;
    };

    struct Speaker {
        QString name;                   // the resolved character name; unique in `characters`
        std::vector<QString> cueNames;  // distinct normalised cue names (before alias and fold)
                                        // that resolved to `name`, ascending
        qsizetype cueCount = 0;         // cues that resolved to `name`
        qsizetype lineCount = 0;        // non-blank spoken bodies (parentheticals not counted)
        qsizetype spokenCharacterCount = 0;  // user-perceived characters of their trimmed texts
        std::set<qsizetype> sceneIndices;  // scenes with a cue of `name`; -1 for the leading range

        qsizetype sceneCount() const { return qsizetype(sceneIndices.size()); }

        friend bool operator==(const Speaker&, const Speaker&) = default;
    };

    struct DialogueSpan {
        qsizetype elementIndex = 0;     // the spoken body or parenthetical
        qsizetype cueElementIndex = 0;  // the cue it belongs to
        qsizetype sceneIndex = -1;      // the enclosing scene, -1 in the leading range
        QString character;              // the resolved name (the speaker's `name`)
        QString cueName;                // the normalised cue name, before alias and fold
        QString text;                   // the trimmed content; never empty
        bool isParenthetical = false;   // parenthetical or dualDialogueParenthetical
        bool isDualRight = false;       // dualDialogue or dualDialogueParenthetical

        friend bool operator==(const DialogueSpan&, const DialogueSpan&) = default;
    };

    // In document order.
    std::vector<Scene> scenes;
    // The elements before the first scene heading (all of them when there is none).
    ElementRange leadingElementRange;
    // By lineCount descending, then by name ascending (CharacterResolver::NameOrder).
    std::vector<Speaker> characters;
    // In document order.
    std::vector<DialogueSpan> dialogue;
    // The resolver the index was built with.
    CharacterResolver resolver;

    ScriptIndex(const std::vector<ScriptElement>& elements,
                const std::map<QString, CharacterInfo>& characterData, bool foldVariants);
    ScriptIndex(const Script& script, const std::map<QString, CharacterInfo>& characterData,
                bool foldVariants);

    // The speaker whose name is `named` (not normalised: pass a resolved name; canonically
    // equivalent spellings match), or nothing.
    std::optional<Speaker> character(const QString& named) const;
    // The scene whose element range holds the index; nothing in the leading range and for an
    // index outside the element list.
    std::optional<Scene> scene(qsizetype containing) const;
    // The spans of one scene, in document order.
    std::vector<DialogueSpan> dialogueIn(const Scene& scene) const;
    // The spans whose resolved character is `character` (compared like character()), in
    // document order.
    std::vector<DialogueSpan> dialogueFor(const QString& character) const;

    static bool isSpokenBody(ElementType type);
    static bool isTransparent(ElementType type);
    // True for a page break, whatever its content, and for an element whose content trimmed of
    // white space and line breaks is empty (absent content counts as empty).
    static bool isBlank(const ScriptElement& element);
};

}  // namespace vivevod
