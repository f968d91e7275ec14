#pragma once

#include "analysis/Utf16Range.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// Follows a speaker through one expected line: the line becomes a list of normalised words, and
// each recognised phrase moves a cursor over them, matching a heard word against the next few
// expected ones (a window) by similarity. A far, inexact match waits for the next heard word to
// confirm it. The same tokeniser gives the ranges of the line's words in its text.
//
// A pure value: no threads, no I/O, no shared state.
class LineAligner {
  public:
    struct Word {
        QString original;  // the token as written
        QString key;       // its normalised form
        friend bool operator==(const Word&, const Word&) = default;
    };

    struct State {
        std::int64_t cursor = 0;              // index of the next expected word
        std::set<std::int64_t> matched;       // words actually heard
        std::int64_t strays = 0;              // heard words that matched nothing
        std::optional<std::int64_t> pending;  // a far match waiting for confirmation
        friend bool operator==(const State&, const State&) = default;
    };

    LineAligner(const QString& text, std::int64_t window, double threshold, double doneFraction);

    const std::vector<Word>& words() const { return m_words; }
    std::int64_t window() const { return m_window; }
    double threshold() const { return m_threshold; }
    double doneFraction() const { return m_doneFraction; }

    // The words of a text: split at white space and en and em dashes; tokens whose key is empty
    // (punctuation alone) are dropped.
    static std::vector<Word> words(const QString& in);
    // Lowercased, typographic apostrophes made plain, everything but letters, marks, digits and
    // apostrophes dropped; a few spoken contractions map to their full word.
    static QString normalizedKey(const QString& token);
    // The UTF-16 ranges of the words `words(in)` keeps, in the same order.
    static std::vector<Utf16Range> wordRanges(const QString& in);
    // How alike a heard key is to an expected key, 0...1: equal 1, a cut-short prefix of at least
    // three characters 0.9, otherwise one minus the edit distance over characters relative to
    // the longer key.
    static double similarity(const QString& heard, const QString& expected);

    // Feeds every word of a recognised phrase, in order, to the state.
    State align(State state, const QString& heard) const;
    double fraction(const State& state) const;
    bool isDone(const State& state) const;
    bool isLastWordMatched(const State& state) const;
    bool isOnLastWord(const State& state) const;

  private:
    State step(State state, const QString& key) const;

    std::vector<Word> m_words;
    std::int64_t m_window = 0;
    double m_threshold = 0;
    double m_doneFraction = 0;
};

}  // namespace vivevod
