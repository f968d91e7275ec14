#pragma once

#include <QChar>

namespace vivevod::text {

// The straight apostrophe and the typographic one (right single quotation mark): the word taggers
// treat both alike inside a word ("don't", "don’t").
inline bool isApostrophe(QChar c) {
    return c == u'\'' || c == u'\u2019';
}

}  // namespace vivevod::text
