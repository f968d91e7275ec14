/*
 * Turns a line into word tokens by running a word tagger over it and deriving the comparison forms
 * of each word the tagger reports. A reported word is first checked against the line and dropped
 * if its range does not fit or its key is empty; the others get their lower-case form, lemma, word
 * class and capitalisation, and keep the tagger's order. Letters and digits are told apart by ICU
 * general category, so the rules are not limited to ASCII.
 */
#include "analysis/ProductionTokenizer.h"

#include "analysis/LinkGrammarTagger.h"
#include "text/ScreenplayText.h"

#include <unicode/uchar.h>

namespace vivevod {

namespace {

bool isLetter(char32_t c) {
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// Title-case letters, such as the single character U+01C5, count as upper case too.
bool isUpperCaseLetter(char32_t c) {
    const int8_t type = u_charType(UChar32(c));
    return type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER;
}

// Takes in the whole number group, so Roman numeral characters and fractions count as well as
// decimal digits.
bool isAlphanumeric(char32_t c) {
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Visits the code points of the text.
template <typename Visit>
void forEachCodePoint(const QString& text, Visit visit) {
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = text::codePointAt(text, i);
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        visit(c, i, width);
        i += width;
    }
}

// A missing class and otherWord both become unknown; of the listed classes only interjection
// becomes other.
ProductionLexical lexicalOf(const std::optional<WordClass>& wordClass) {
    if (!wordClass) {
        return ProductionLexical::unknown;
    }
    switch (*wordClass) {
        case WordClass::noun:
            return ProductionLexical::noun;
        case WordClass::verb:
            return ProductionLexical::verb;
        case WordClass::adjective:
            return ProductionLexical::adjective;
        case WordClass::adverb:
            return ProductionLexical::adverb;
        case WordClass::pronoun:
            return ProductionLexical::pronoun;
        case WordClass::determiner:
            return ProductionLexical::determiner;
        case WordClass::preposition:
            return ProductionLexical::preposition;
        case WordClass::particle:
            return ProductionLexical::particle;
        case WordClass::conjunction:
            return ProductionLexical::conjunction;
        case WordClass::number:
            return ProductionLexical::number;
        case WordClass::otherWord:
            return ProductionLexical::unknown;
        case WordClass::interjection:
            return ProductionLexical::other;
    }
    return ProductionLexical::other;
}

}  // namespace

QString tokenKey(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, qsizetype at, qsizetype width) {
        if (c == u'\'' || c == u'\u2019' || isAlphanumeric(c)) {
            kept.append(QStringView(text).mid(at, width));
        }
    });
    QString key = text::upperCased(kept);
    key.replace(u'\u2019', u'\'');
    return key;
}

ProductionTokenizer::ProductionTokenizer() : m_tagger(std::make_unique<LinkGrammarTagger>()) {}

ProductionTokenizer::ProductionTokenizer(std::unique_ptr<WordTagger> tagger)
    : m_tagger(std::move(tagger)) {}

ProductionTokenizer::~ProductionTokenizer() = default;

ProductionTokenizedLine ProductionTokenizer::tokenize(const QString& line) {
    ProductionTokenizedLine result{line, {}};
    // A tokenizer built with a null tagger ends here as well: the result keeps the line's text but
    // has no tokens.
    if (text::isBlankText(line) || !m_tagger) {
        return result;
    }
    for (const TaggedWord& word : m_tagger->tagWords(line)) {
        const Utf16Range range = word.range;
        // mid() would quietly clamp a range that runs past the line, leaving a surface that
        // disagrees with the stored range.
        if (range.location < 0 || range.length <= 0 || range.end() > line.size()) {
            continue;  // not a word of this line
        }
        ProductionToken token;
        token.range = range;
        token.surface = line.mid(range.location, range.length);
        token.key = tokenKey(token.surface);
        if (token.key.isEmpty()) {
            continue;
        }
        token.lower = text::lowerCased(token.surface);
        if (word.lemma) {
            token.lemma = text::lowerCased(*word.lemma);
        }
        token.lexical = lexicalOf(word.wordClass);

        int letters = 0;
        int upperLetters = 0;
        bool firstLetterUpper = false;
        forEachCodePoint(token.surface, [&](char32_t c, qsizetype, qsizetype) {
            if (!isLetter(c)) {
                return;
            }
            const bool upper = isUpperCaseLetter(c);
            if (letters == 0) {
                firstLetterUpper = upper;
            }
            ++letters;
            upperLetters += upper ? 1 : 0;
        });
        // "TV" is all caps. "I" has one letter, so it is only capitalised, and "iPhone" is
        // neither. Digits and punctuation are not counted, so they don't stop a word from being
        // all caps.
        token.isAllCaps = letters >= 2 && upperLetters == letters;
        token.isCapitalized = token.isAllCaps || firstLetterUpper;
        result.tokens.push_back(std::move(token));
    }
    return result;
}

}  // namespace vivevod
