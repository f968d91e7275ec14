#pragma once

#include "analysis/ProductionCategory.h"

#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vivevod {

// The terms of the production breakdown, per category: one-word terms, and phrases of two or more
// words (split at spaces and hyphens) ordered longest first. An immutable value that may be shared
// between threads.
class ProductionLexicon {
  public:
    using Terms = std::map<ProductionCategory, std::vector<QString>>;

    struct Phrase {
        std::vector<QString> words;  // lower case
        ProductionCategory category = ProductionCategory::prop;

        friend bool operator==(const Phrase&, const Phrase&) = default;
    };

    // Each term is lower-cased and trimmed of white space and line breaks; an empty result is
    // skipped. A term of fewer than two words (split at spaces and hyphens) is stored whole, a
    // longer one as a phrase. Categories are visited in allProductionCategories order and terms in
    // list order, and phrases of equal length keep that order, so the lexicon is the same on every
    // run.
    explicit ProductionLexicon(const Terms& terms);

    // The category's one-word terms and its phrases (words joined by single spaces), sorted by
    // Unicode code points of their canonically composed form.
    std::vector<QString> terms(ProductionCategory category) const;
    // The first category, in allProductionCategories order, whose one-word terms hold the text
    // exactly (no case folding, no phrases).
    std::optional<ProductionCategory> category(const QString& forLemma) const;

    // The phrases, longest first.
    const std::vector<Phrase>& phrases() const { return m_phrases; }
    // True when the category's one-word terms hold the text exactly.
    bool containsWord(ProductionCategory category, const QString& word) const;

    // The built-in terms of props, animals, vehicles and sounds (536 terms).
    static const Terms& standardTerms();
    // The lexicon of the built-in terms, built once on first use.
    static const ProductionLexicon& standard();

    friend bool operator==(const ProductionLexicon&, const ProductionLexicon&) = default;

  private:
    std::map<ProductionCategory, QSet<QString>> m_single;
    std::vector<Phrase> m_phrases;
};

}  // namespace vivevod
