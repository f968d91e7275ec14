#pragma once

#include <QString>

namespace vivevod {

struct CharacterStats {
    CharacterStats() = delete;

    // The character name of a cue paragraph's text: trimmed; trailing "^" removed (with the
    // spaces and tabs before it); trailing parenthesised extensions cut; upper case.
    static QString cueName(const QString& from);
};

}  // namespace vivevod
