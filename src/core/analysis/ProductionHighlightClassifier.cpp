/*
 * Marks character names and production terms in action lines. The constructor reduces the cues to
 * lists of word keys; a tokenized line then goes through three passes: those names, the lexicon's
 * phrases, and single words. The passes share one claimed flag per token, so an earlier pass takes
 * precedence and no token is matched twice. The overloads for plain text and for script elements
 * tokenize first and then use the same passes.
 */
#include "analysis/ProductionHighlightClassifier.h"

#include "analysis/ProductionTokenizer.h"
#include "model/CueNameRules.h"
#include "text/ScreenplayText.h"

#include <algorithm>

namespace vivevod {

namespace {

// The range runs from the start of the first token to the end of the last, so whatever stands
// between them belongs to the match. `count` must be at least 1, or the end would be read from the
// token before `first`.
ProductionMatch matchOver(const ProductionTokenizedLine& line, std::size_t first, std::size_t count,
                          ProductionCategory category) {
    const qsizetype start = line.tokens[first].range.location;
    const qsizetype end = line.tokens[first + count - 1].range.end();
    return ProductionMatch{Utf16Range{start, end - start}, category,
                           line.text.mid(start, end - start)};
}

// Slides a window of `width` tokens over the line from the start; every fitting window yields a
// match, claims its tokens and the slide goes on past it.
template <typename Fits>
void slide(const ProductionTokenizedLine& line, std::vector<bool>& claimed, std::size_t width,
           ProductionCategory category, std::vector<ProductionMatch>& matches, Fits fits) {
    const std::size_t n = line.tokens.size();
    // A width of 0 must stop here: an empty window fits everywhere and would never move the loop
    // on.
    if (width == 0 || width > n) {
        return;
    }
    for (std::size_t i = 0; i + width <= n;) {
        bool fit = true;
        for (std::size_t p = 0; p < width && fit; ++p) {
            // The flag is tested first, so a window touching a token of an earlier match fails
            // whatever the words are. `p` tells the test which word of the window it is looking
            // at.
            fit = !claimed[i + p] && fits(line.tokens[i + p], p);
        }
        if (!fit) {
            ++i;
            continue;
        }
        matches.push_back(matchOver(line, i, width, category));
        std::fill(claimed.begin() + std::ptrdiff_t(i), claimed.begin() + std::ptrdiff_t(i + width),
                  true);
        // With width 2 and five tokens, a match at 0 moves the window to 2, and a match there
        // moves it to 4, where no full window is left.
        i += width;
    }
}

// A word of unknown class counts as a noun, so that a term the tagger cannot class still reaches
// the lexicon.
bool isNounLike(ProductionLexical lexical) {
    return lexical == ProductionLexical::noun || lexical == ProductionLexical::unknown;
}

bool endsPossessive(const QString& lower) {
    return lower.endsWith(u"'s") || lower.endsWith(u"\u2019s") || lower.endsWith(u"s'");
}

// Word classes after which a noun at the end of a noun-noun pair is not taken as a term.
bool closesNounPair(ProductionLexical lexical) {
    switch (lexical) {
        case ProductionLexical::adverb:
        case ProductionLexical::pronoun:
        case ProductionLexical::determiner:
        case ProductionLexical::preposition:
        case ProductionLexical::particle:
        case ProductionLexical::conjunction:
            return true;
        default:
            return false;
    }
}

}  // namespace

ProductionHighlightClassifier::ProductionHighlightClassifier(
    const std::vector<QString>& characterCues, ProductionLexicon lexicon,
    std::set<ProductionCategory> enabledCategories)
    : m_lexicon(std::move(lexicon)), m_enabledCategories(std::move(enabledCategories)) {
    for (const QString& cue : characterCues) {
        std::vector<QString> words;
        for (const QString& piece : text::splitAtSpacesAndHyphens(normalizedCue(cue))) {
            // The words are stored as keys because they are compared with the keys of the line's
            // tokens.
            QString key = tokenKey(piece);
            if (!key.isEmpty()) {
                words.push_back(std::move(key));
            }
        }
        // A name of one single-character word is dropped, since it would mark every capitalized
        // token with that key, such as the article "A" opening a sentence. A name of two such
        // words stays.
        if (words.empty() || (words.size() == 1 && text::graphemeCount(words.front()) == 1)) {
            continue;
        }
        if (std::find(m_cueWordLists.begin(), m_cueWordLists.end(), words) !=
            m_cueWordLists.end()) {
            continue;
        }
        m_cueWordLists.push_back(std::move(words));
    }
    // Longer names must claim their tokens first: if "ANNA" ran before "ANNA BELL", it would take
    // the first token and the full name could no longer fit. Names of equal length keep the order
    // of the cues.
    std::stable_sort(m_cueWordLists.begin(), m_cueWordLists.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

QString ProductionHighlightClassifier::normalizedCue(const QString& cue) {
    return highlightCueName(cue);
}

std::vector<QString> ProductionHighlightClassifier::characterCues(
    const std::vector<ScriptElement>& in) {
    std::vector<QString> names;
    QSet<QString> seen;
    for (const ScriptElement& element : in) {
        if (!isAnyCharacterCue(element.type)) {
            continue;
        }
        QString name = normalizedCue(element.content.value_or(QString()));
        // Duplicates are judged after normalization, so cues that differ only in their extensions
        // give one name.
        if (name.isEmpty() || seen.contains(name)) {
            continue;
        }
        seen.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

ProductionTokenizedLine ProductionHighlightClassifier::tokenize(const QString& line) {
    ProductionTokenizer tokenizer;
    return tokenizer.tokenize(line);
}

std::vector<ProductionMatch> ProductionHighlightClassifier::matches(
    const ProductionTokenizedLine& in) const {
    std::vector<ProductionMatch> found;
    const std::vector<Token>& tokens = in.tokens;
    if (m_enabledCategories.empty() || tokens.empty()) {
        return found;
    }
    std::vector<bool> claimed(tokens.size(), false);

    if (m_enabledCategories.contains(ProductionCategory::character)) {
        for (const std::vector<QString>& words : m_cueWordLists) {
            slide(in, claimed, words.size(), ProductionCategory::character, found,
                  [&words](const Token& token, std::size_t p) {
                      // The capital is required so that a common word spelled like a name is left
                      // alone: for the cue "BELL", "Bell" can match but "bell" cannot.
                      return token.isCapitalized && token.key == words[p];
                  });
        }
    }

    for (const ProductionLexicon::Phrase& phrase : m_lexicon.phrases()) {
        if (!m_enabledCategories.contains(phrase.category)) {
            continue;
        }
        // An empty phrase would wrap this to a huge value, but slide() returns on width 0 before
        // it is used.
        const std::size_t last = phrase.words.size() - 1;
        slide(in, claimed, phrase.words.size(), phrase.category, found,
              [&phrase, last](const Token& token, std::size_t p) {
                  // Only the last word may match by its lemma, which lets the phrase "police car"
                  // take in "police cars"; the words before it must stand as written in the
                  // phrase.
                  return token.lower == phrase.words[p] ||
                         (p == last && token.lemma && *token.lemma == phrase.words[p]);
              });
    }

    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (claimed[i]) {
            continue;
        }
        const Token& token = tokens[i];
        // A word in capitals skips the grammar tests below and goes straight to the lexicon.
        bool candidate = token.isAllCaps;
        if (!candidate && isNounLike(token.lexical)) {
            if (i == 0) {
                candidate = true;
            } else {
                // The previous token is read even if an earlier pass claimed it, because only its
                // word class and ending matter here.
                const Token& previous = tokens[i - 1];
                if (previous.lexical != Lexical::noun && previous.lexical != Lexical::pronoun) {
                    candidate = true;
                } else if (endsPossessive(previous.lower)) {
                    candidate = true;
                } else {
                    // After a noun or pronoun that is not possessive, the next token decides. In
                    // "guard dogs bark" the verb follows "dogs", which stays a candidate; at the
                    // end of the line, or before a preposition, it would not.
                    candidate = i + 1 < tokens.size() && !closesNounPair(tokens[i + 1].lexical);
                }
            }
        }
        if (!candidate) {
            continue;
        }
        // The forms go from the most reliable to the least: the tagger's lemma, the word as
        // written, then a singular guessed from its ending.
        std::vector<QString> forms;
        if (token.lemma) {
            forms.push_back(*token.lemma);
        }
        forms.push_back(token.lower);
        if (const auto singular = singularCandidate(token.lower)) {
            forms.push_back(*singular);
        }
        std::optional<ProductionCategory> decided;
        // The form outranks the category: a lemma listed under sound wins over a written form
        // listed under prop, although prop is tried earlier for each form.
        for (const QString& form : forms) {
            for (ProductionCategory category : allProductionCategories) {
                if (m_lexicon.containsWord(category, form)) {
                    decided = category;
                    break;
                }
            }
            if (decided) {
                break;
            }
        }
        // Enabled categories are checked only after the decision. A word listed as both prop and
        // vehicle is decided as prop, so with props disabled it stays unmarked and does not become
        // a vehicle.
        if (decided && m_enabledCategories.contains(*decided)) {
            found.push_back(matchOver(in, i, 1, *decided));
            claimed[i] = true;
        }
    }

    // The passes append their matches one after another, so a phrase late in the line may stand
    // before a single word near its start.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.range.location < b.range.location;
    });
    return found;
}

std::vector<ProductionMatch> ProductionHighlightClassifier::matches(
    const QString& inActionLine) const {
    return matches(tokenize(inActionLine));
}

std::vector<ProductionHighlightClassifier::ElementMatch> ProductionHighlightClassifier::matches(
    const std::vector<ScriptElement>& in) const {
    std::vector<ElementMatch> result;
    std::optional<ProductionTokenizer> tokenizer;
    for (qsizetype index = 0; index < qsizetype(in.size()); ++index) {
        const ScriptElement& element = in[std::size_t(index)];
        if (element.type != ElementType::action) {
            continue;
        }
        // The tokenizer is made at the first action element and reused for the rest, so a script
        // without action never makes one.
        if (!tokenizer) {
            tokenizer.emplace();
        }
        for (ProductionMatch& match :
             matches(tokenizer->tokenize(element.content.value_or(QString())))) {
            // The index counts all elements of the script, including the skipped ones.
            result.push_back(ElementMatch{index, std::move(match)});
        }
    }
    return result;
}

std::optional<QString> ProductionHighlightClassifier::singularCandidate(const QString& word) {
    const qsizetype length = text::graphemeCount(word);
    // The endings are tried from longest to shortest because a word in "ies" also ends in "es" and
    // "s". "parties" has 7 characters, loses 3 and gains "y".
    if (word.endsWith(u"ies") && length > 4) {
        return word.chopped(3) + u'y';
    }
    if (word.endsWith(u"es") && length > 3) {
        return word.chopped(2);
    }
    // "cars" becomes "car", while "glass" is excluded by its double s and gives nothing.
    if (word.endsWith(u's') && !word.endsWith(u"ss") && length >= 3) {
        return word.chopped(1);
    }
    return std::nullopt;
}

}  // namespace vivevod
