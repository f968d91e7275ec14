#pragma once

#include "model/CueNameRules.h"

#include <QString>

namespace vivevod {

// The editor's per-character statistics. So far only the editor's cue-name rule, which the
// digests, colours and cue filters share (editorCueName() in model/CueNameRules.h).
struct CharacterStats {
    CharacterStats() = delete;

    // The character name of a cue paragraph's text.
    static QString cueName(const QString& from) { return editorCueName(from); }
};

}  // namespace vivevod
