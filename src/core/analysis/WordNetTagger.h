#pragma once

#include "analysis/WordTagger.h"

#include <memory>

namespace vivevod {

// The English word tagger: ICU word segmentation (root locale), closed-class word lists for
// determiners, pronouns, prepositions, conjunctions, auxiliaries and other function words, and
// WordNet for the open classes (noun, verb, adjective, adverb) and their lemmas ("ran" -> "run").
// Where WordNet allows several classes, the choice is made from the classes of the neighbouring
// words and WordNet's sense frequencies.
//
// WordNet's C library keeps global state and is not thread-safe: every call into it goes through
// one process-wide mutex, and its answers are cached per word behind the same mutex. The library
// is initialised once, on the first tagging, with WNSEARCHDIR pointing at the installed
// dictionary unless the environment already names one. When the dictionary cannot be opened,
// open-class words are left without a class or lemma.
//
// An instance holds an ICU word iterator: one instance serves one thread at a time.
class WordNetTagger final : public WordTagger {
  public:
    WordNetTagger();
    ~WordNetTagger() override;

    WordNetTagger(const WordNetTagger&) = delete;
    WordNetTagger& operator=(const WordNetTagger&) = delete;

    std::vector<TaggedWord> tagWords(const QString& text) override;

    // True when WordNet's dictionary could be opened (initialising it on first use).
    static bool dictionaryAvailable();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vivevod
