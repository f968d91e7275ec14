#pragma once

#include <QString>

namespace vivevod {

// Turns the text of a character cue into the character name it denotes; never fails.
//
// White space and line breaks are trimmed from both ends. Then passes are made until one leaves
// the text unchanged; each pass drops trailing "^" characters (trimming blanks, not line breaks,
// after each), then removes one trailing parenthetical extension with the white space around it
// ("BOB (O.S.) (CONT'D)" loses both, one per pass). Finally the text is upper-cased with the
// locale-independent Unicode mapping. The result may be empty, e.g. for a cue that is only an
// extension. Safe to call from any thread.
QString canonicalCueName(const QString& cue);

}  // namespace vivevod
