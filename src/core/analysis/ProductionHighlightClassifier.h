#pragma once

#include "analysis/ProductionCategory.h"
#include "analysis/ProductionLexicon.h"
#include "analysis/ProductionMatch.h"
#include "analysis/ProductionToken.h"
#include "analysis/ProductionTokenizedLine.h"
#include "model/ScriptElement.h"

#include <QString>

#include <set>
#include <vector>

namespace vivevod {

// Finds, in tokenized lines, the names of the script's characters and the terms of a production
// lexicon (props, animals, vehicles, sounds). Matches never overlap: character names come first,
// then phrases (longest first), then single words.
//
// An immutable value; may be used from any thread. matches(in:) on a tokenized line touches no
// tokenizer; the operations that tokenize create their own tokenizer per call.
class ProductionHighlightClassifier {
  public:
    using Lexical = ProductionLexical;
    using Token = ProductionToken;

    struct ElementMatch {
        qsizetype elementIndex = 0;
        ProductionMatch match;

        friend bool operator==(const ElementMatch&, const ElementMatch&) = default;
    };

    // `characterCues` as written in the script (extensions included).
    ProductionHighlightClassifier(const std::vector<QString>& characterCues,
                                  ProductionLexicon lexicon,
                                  std::set<ProductionCategory> enabledCategories);

    const ProductionLexicon& lexicon() const { return m_lexicon; }
    const std::set<ProductionCategory>& enabledCategories() const { return m_enabledCategories; }

    // The character name a cue designates: trimmed, trailing "^" marks removed, then trailing
    // parenthetical extensions cut off, upper-cased. A "^" standing before an extension stays.
    static QString normalizedCue(const QString& cue);
    // The names of the character and dual-dialogue cues, each once, in order of first occurrence;
    // cues that name nobody are left out.
    static std::vector<QString> characterCues(const std::vector<ScriptElement>& in);
    // Tokenizes one line with a tokenizer of its own.
    static ProductionTokenizedLine tokenize(const QString& line);

    // The matches of a tokenized line, by location.
    std::vector<ProductionMatch> matches(const ProductionTokenizedLine& in) const;
    // Tokenizes the line and returns its matches.
    std::vector<ProductionMatch> matches(const QString& inActionLine) const;
    // The matches of every action element, in element order and, within one, by location. Other
    // elements are skipped.
    std::vector<ElementMatch> matches(const std::vector<ScriptElement>& in) const;

    // The singular form a lower-case plural may have ("parties" -> "party", "boxes" -> "box",
    // "cars" -> "car"); nothing for "glass" and for words too short to tell.
    static std::optional<QString> singularCandidate(const QString& word);

  private:
    ProductionLexicon m_lexicon;
    std::set<ProductionCategory> m_enabledCategories;
    // Each character name as its list of word keys, longest list first.
    std::vector<std::vector<QString>> m_cueWordLists;
};

}  // namespace vivevod
