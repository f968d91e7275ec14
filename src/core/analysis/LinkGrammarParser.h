#pragma once

#include "analysis/WordTagger.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

// The link grammar parser of English (the link-grammar library with its English dictionary),
// reduced to what the word tagger needs: the readings of one sentence, each giving every word
// its place in the sentence's structure and, for nouns, verbs, adjectives and adverbs, its class.
//
// Bounds: a sentence of more than `maximumWords` tokens (words and punctuation, as the parser
// counts them) is not parsed; a parse stops after `maximumSeconds` of processor time (the
// library counts whole seconds); a sentence without a complete parse is parsed again with up to
// `maximumUnlinkedWords` words left unlinked only when it has at most `maximumWordsForUnlinked`
// tokens, because that search costs far more. Each outcome other than `parsed` has no readings.
//
// The dictionary is the installed one, opened by its full path (never from the working folder),
// once per process on first use; opening it takes a few hundred milliseconds, so a caller that
// must not wait calls available() first on a worker thread.
//
// Threads: the one dictionary is shared by every thread, which the library documents as safe for
// parsing. The library wants its parse options per
// thread and keeps its message handler per thread, so both are made once per thread that parses
// and kept until that thread ends. A parser holds only its limits: instances may be used on any
// number of threads at once. Opening the dictionary switches the process's character type
// locale to a UTF-8 one when it has none (the library needs one; a Qt application already has
// one). The library's messages go to the "vivevod.analysis.tagger" category at debug level,
// without their text, which may quote the sentence.
class LinkGrammarParser {
  public:
    struct Limits {
        int maximumWords = 25;
        int maximumSeconds = 1;
        int maximumUnlinkedWords = 2;
        int maximumWordsForUnlinked = 14;
        int maximumReadings = 30;  // the best readings by the parser's own ranking
    };

    // How a reading attaches the sentence to its start.
    enum class Shape : std::uint8_t {
        clause,    // a head verb ("The dog barks.")
        fragment,  // a phrase without a head verb ("Fog.", "Two guard dogs.")
        other,     // commands, questions, interjections and the like
    };

    // One word as the parser tokenized it; ranges are UTF-8 byte offsets in the parsed sentence.
    struct Word {
        qsizetype byteStart = 0;
        qsizetype byteEnd = 0;
        bool linked = false;
        // The class the reading gives the word when it is a noun (proper nouns included), verb,
        // adjective or adverb; none for other classes, guesses without a class and unlinked words.
        std::optional<WordClass> wordClass;
    };

    struct Reading {
        std::vector<Word> words;  // in sentence order, the parser's boundary words left out
        // The parser's cost of the reading, lower for likelier readings: the sum of its words'
        // costs, each taken as at least zero (the dictionary's negative costs reward where a
        // phrase attaches, which says nothing about word classes).
        double cost = 0;
        int unlinkedWords = 0;
        Shape shape = Shape::other;
    };

    enum class Outcome : std::uint8_t {
        parsed,
        unavailable,  // the dictionary could not be opened
        tooLong,
        timedOut,
        unparsed,  // no reading within the limits
    };

    struct Result {
        Outcome outcome = Outcome::unparsed;
        std::vector<Reading> readings;  // best first, by the parser's ranking
    };

    LinkGrammarParser();
    explicit LinkGrammarParser(Limits limits);

    const Limits& limits() const { return m_limits; }

    // The readings of one sentence given as UTF-8 text.
    Result parse(const QByteArray& sentence) const;

    // True when the English dictionary could be opened (opening it on first use).
    static bool available();

  private:
    Limits m_limits;
};

}  // namespace vivevod
