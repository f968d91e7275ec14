#pragma once

#include "analysis/LinkGrammarParser.h"
#include "analysis/WordNetTagger.h"
#include "analysis/WordTagger.h"

namespace vivevod {

// The English word tagger: the link grammar parser gives nouns, verbs, adjectives and adverbs
// their class from the structure of their sentence ("two guard dogs bark": guard and dogs nouns,
// bark a verb); WordNetTagger splits the text into words, gives the lemmas and the classes of
// function words, and answers alone for what the parser leaves open.
//
// The text is split into sentences (after ". ! ?" unless a lower-case word follows or the full
// stop ends a title or an initial such as "Dr." or "J.", and before "; :"), and each sentence is
// parsed on its own. Of the parser's best readings, the one taken has the lowest sum of: the
// parser's cost; a cost for a reading that is not a clause (a phrase without a verb, a command);
// a cost per unlinked word; per word, how much less usual its class is for it than its most
// usual class in WordNet's tagged texts ("runs" is far more often a verb than a noun), plus a
// small cost where the class differs from WordNetTagger's and a larger one where the parser
// makes a function word a noun, verb, adjective or adverb. A sentence keeps WordNetTagger's
// classes when the parser is unavailable, the sentence is too long, the parse runs out of time,
// no reading is found, or the best reading still costs too much to trust. Within a taken reading,
// a word keeps its WordNetTagger class when the parser leaves it unlinked or gives it no open
// class, when WordNetTagger knows it as a function word (determiners, pronouns, prepositions,
// particles, conjunctions, numbers, interjections, the possessive "'s"), and when WordNet knows
// it only in other classes (a guess of the parser's for a word it does not know).
//
// Lemmas are WordNet's base form of the word in the class taken; a word WordNet does not know in
// that class keeps WordNetTagger's lemma when its class did not change, and has none otherwise.
//
// Threads: an instance holds working state (WordNetTagger's word iterator): one instance serves
// one thread at a time. The parser's dictionary is shared by all instances and threads (see
// LinkGrammarParser), so making an instance is cheap.
class LinkGrammarTagger final : public WordTagger {
  public:
    LinkGrammarTagger();
    explicit LinkGrammarTagger(LinkGrammarParser::Limits limits);
    ~LinkGrammarTagger() override;

    LinkGrammarTagger(const LinkGrammarTagger&) = delete;
    LinkGrammarTagger& operator=(const LinkGrammarTagger&) = delete;

    std::vector<TaggedWord> tagWords(const QString& text) override;

    // The sentences of a text as the tagger parses them, in order, without surrounding white
    // space and without a closing ";" or ":".
    static std::vector<Utf16Range> sentenceRanges(const QString& text);

  private:
    WordNetTagger m_fallback;
    LinkGrammarParser m_parser;
};

}  // namespace vivevod
