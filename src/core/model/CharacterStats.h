#pragma once

#include "model/CueNameRules.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vivevod {

// One speaking character of the editor's text: how many dialogue paragraphs are spoken under
// the name, where its first cue stands and the scenes in which it has a cue (each scene given by
// the UTF-16 offset of its heading paragraph, in order of first appearance, without repeats).
// Plain value; safe to copy between threads.
struct CharacterStats {
    QString cue;  // the character name, upper case
    std::int64_t dialogueCount = 0;
    std::int64_t firstCueLocation = 0;
    std::vector<std::int64_t> sceneAppearances;

    // The character name of a cue paragraph's text (the editor's cue-name rule, editorCueName()
    // in model/CueNameRules.h, which the digests, colours and cue filters share).
    static QString cueName(const QString& from) { return editorCueName(from); }

    friend bool operator==(const CharacterStats&, const CharacterStats&) = default;
};

}  // namespace vivevod
