#pragma once

#include "analysis/Utf16Range.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

// The word class a tagger assigns to one word.
enum class WordClass : std::uint8_t {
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
    interjection,
    otherWord,  // a word the tagger recognises as a word but cannot place
};

// One word of a tagged text.
struct TaggedWord {
    Utf16Range range;                    // in the tagged text
    std::optional<WordClass> wordClass;  // none when the tagger gives no class
    std::optional<QString> lemma;        // the dictionary form; none when unknown

    friend bool operator==(const TaggedWord&, const TaggedWord&) = default;
};

// Splits a text into words and gives each a word class and a lemma. Punctuation and white space
// never become words; a unit made only of symbols may (it then carries no class).
//
// A tagger may keep working state between calls: one instance serves one thread at a time.
class WordTagger {
  public:
    virtual ~WordTagger() = default;

    // The words of the text in text order.
    virtual std::vector<TaggedWord> tagWords(const QString& text) = 0;
};

}  // namespace vivevod
