#pragma once

#include "model/CharacterInfo.h"
#include "model/ScriptElement.h"

#include <QString>

#include <map>
#include <vector>

namespace vivevod {

// One spoken line of the script: the speaker's canonical name (upper case; a cue written under
// an alias of the character records counts for the character), the text, the 1-based ordinal
// of the scene that holds it (0 before the first scene heading) with its heading, and the
// paragraph's index in the element list.
struct DialogueLine {
    QString character;
    QString text;
    int sceneNumber = 0;
    QString sceneHeading;
    qsizetype elementIndex = 0;

    // One line per non-blank dialogue, dual dialogue or lyric paragraph spoken under a cue, in
    // script order; parentheticals are left out.
    static std::vector<DialogueLine> extract(const std::vector<ScriptElement>& elements,
                                             const std::map<QString, CharacterInfo>& characters);

    friend bool operator==(const DialogueLine&, const DialogueLine&) = default;
};

// One scene of the script: its 1-based ordinal among the scene headings, the heading's text,
// the scene's Fountain text (trimmed) and a hash of that text, the key of its embedding.
struct SceneDigest {
    int sceneNumber = 0;
    QString heading;
    QString text;
    QString contentHash;

    static std::vector<SceneDigest> digests(const std::vector<ScriptElement>& elements);
};

}  // namespace vivevod
