#pragma once

#include "analysis/ProductionTokenizedLine.h"
#include "analysis/WordTagger.h"

#include <QString>

#include <memory>

namespace vivevod {

// The key of a word for comparisons that ignore case, punctuation and the apostrophe's shape:
// only letters, marks, digits and the two apostrophes are kept, the result is upper-cased, and
// the typographic apostrophe (U+2019) becomes the straight one.
QString tokenKey(const QString& text);

// Splits one line of text into word tokens with their range, key, lower-case form, lemma, word
// class and capitalisation, using a word tagger.
//
// The tagger keeps working state, so calls on one tokenizer must not overlap: use one tokenizer
// per thread (or per call).
class ProductionTokenizer {
  public:
    // With the English tagger (LinkGrammarTagger).
    ProductionTokenizer();
    // With another tagger, e.g. a scripted one.
    explicit ProductionTokenizer(std::unique_ptr<WordTagger> tagger);
    ~ProductionTokenizer();

    ProductionTokenizer(const ProductionTokenizer&) = delete;
    ProductionTokenizer& operator=(const ProductionTokenizer&) = delete;

    // The tokens of the line. A line of white space and line breaks only has none; punctuation,
    // white space and units without letters, marks or digits never become tokens.
    ProductionTokenizedLine tokenize(const QString& line);

  private:
    std::unique_ptr<WordTagger> m_tagger;
};

}  // namespace vivevod
