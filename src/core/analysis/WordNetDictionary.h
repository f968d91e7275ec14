#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vivevod {

// Read access to the installed WordNet dictionary for the word tagger.
//
// WordNet's C library keeps global state and is not thread-safe: every call into it is made under
// one process-wide mutex. Answers are cached per word (behind the same mutex), so repeated words
// cost one hash lookup. The library is initialised on first use; WNSEARCHDIR is set to the
// installed dictionary unless the environment already names one.
struct WordNetDictionary {
    WordNetDictionary() = delete;

    // The open word classes of WordNet, in this index order.
    enum Pos { noun = 0, verb = 1, adjective = 2, adverb = 3 };

    // One reading of a word in one class.
    struct Reading {
        QString lemma;         // the base form ("run" for "ran")
        int taggedSenses = 0;  // senses of the lemma seen in WordNet's tagged corpus
        int senses = 0;        // all senses of the lemma
    };

    // The readings of a word, per class; none where WordNet does not know the word in that class.
    using Readings = std::array<std::optional<Reading>, 4>;

    // True when the dictionary could be opened.
    static bool available();

    // The readings of a lower-case word. Words outside printable ASCII, and words that are too
    // long for WordNet's buffers, have none.
    static Readings readings(const QString& lowerWord);

    // One sense of a word as the dictionary explains it.
    struct Definition {
        Pos pos = noun;
        QString lemma;  // the base form the sense belongs to
        QString gloss;  // the definition, with WordNet's examples
        friend bool operator==(const Definition&, const Definition&) = default;
    };
    // The senses of a word (any case; a phrase's words joined by spaces), noun senses first, at
    // most `limit` in all. None for words the dictionary does not know.
    static std::vector<Definition> definitions(const QString& word, qsizetype limit = 12);
};

}  // namespace vivevod
