#pragma once

#include "analysis/Utf16Range.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vivevod {

// The word class of a token, as the production highlight classifier sees it. Reached as
// ProductionHighlightClassifier::Lexical.
enum class ProductionLexical : std::uint8_t {
    noun,
    verb,
    adjective,
    adverb,
    pronoun,
    determiner,
    preposition,
    particle,
    conjunction,
    number,
    unknown,  // the tagger gave no class, or could not place the word
    other,    // any other class the tagger gives (interjections)
};

// One word of a tokenized line. Reached as ProductionHighlightClassifier::Token.
struct ProductionToken {
    Utf16Range range;              // the word in the line, in UTF-16 units
    QString surface;               // the word exactly as written
    QString key;                   // tokenKey() of the surface; never empty
    QString lower;                 // the surface in lower case
    std::optional<QString> lemma;  // the tagger's lemma, lower-cased
    ProductionLexical lexical = ProductionLexical::unknown;
    bool isAllCaps = false;      // at least two letters, every letter upper-case
    bool isCapitalized = false;  // isAllCaps, or the first letter is upper-case

    friend bool operator==(const ProductionToken&, const ProductionToken&) = default;
};

}  // namespace vivevod
