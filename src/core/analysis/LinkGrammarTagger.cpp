#include "analysis/LinkGrammarTagger.h"

#include "analysis/WordNetDictionary.h"
#include "text/Apostrophe.h"
#include "text/ScreenplayText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vivevod {

namespace {

// The weights of the choice between readings, in units of the parser's cost.
constexpr double fragmentCost = 0.3;        // a phrase without a verb, when a clause also fits
constexpr double otherShapeCost = 1.5;      // commands and the like: rare in action lines
constexpr double unlinkedWordCost = 1.0;    // per word the reading leaves unlinked
constexpr double usageWeight = 0.5;         // times the usage cost below
constexpr double usageSmoothing = 0.5;      // added to each class's count
constexpr double disagreementCost = 0.3;    // per word whose class differs from the fallback's
constexpr double functionWordCost = 0.5;    // per function word given an open class
constexpr double maximumTrustedCost = 2.5;  // above this the sentence keeps the fallback classes

bool isOpenClass(WordClass wordClass) {
    return wordClass == WordClass::noun || wordClass == WordClass::verb ||
           wordClass == WordClass::adjective || wordClass == WordClass::adverb;
}

WordNetDictionary::Pos posOf(WordClass wordClass) {
    switch (wordClass) {
        case WordClass::verb:
            return WordNetDictionary::verb;
        case WordClass::adjective:
            return WordNetDictionary::adjective;
        case WordClass::adverb:
            return WordNetDictionary::adverb;
        default:
            return WordNetDictionary::noun;
    }
}

// Closing quotes and brackets that may follow the end of a sentence.
bool isCloser(char16_t c) {
    return c == u'"' || c == u'\'' || c == u'\u201D' || c == u'\u2019' || c == u')' || c == u']' ||
           c == u'}';
}

// Words whose full stop does not end a sentence: titles and the like, lower case.
bool isAbbreviation(QStringView word) {
    static const std::array<const char16_t*, 36> abbreviations = {
        u"mr",  u"mrs",  u"ms",  u"dr",   u"st",  u"jr",   u"sr",   u"prof",   u"lt",
        u"sgt", u"capt", u"det", u"col",  u"gen", u"rev",  u"no",   u"mt",     u"ft",
        u"vs",  u"hon",  u"gov", u"sen",  u"rep", u"pres", u"insp", u"supt",   u"cpl",
        u"pvt", u"adm",  u"maj", u"cmdr", u"fr",  u"mme",  u"mlle", u"messrs", u"ave"};
    const QString lower = text::lowerCased(word.toString());
    return std::any_of(abbreviations.begin(), abbreviations.end(),
                       [&lower](const char16_t* a) { return lower == QStringView(a); });
}

// The word (letters, digits and full stops) that ends just before `end`.
QStringView wordBefore(const QString& text, qsizetype end) {
    qsizetype start = end;
    while (start > 0 && (text.at(start - 1).isLetterOrNumber() || text.at(start - 1) == u'.')) {
        --start;
    }
    return QStringView(text).mid(start, end - start);
}

bool endsTitleOrInitial(const QString& text, qsizetype stop) {
    const QStringView word = wordBefore(text, stop);
    if (word.isEmpty()) {
        return false;
    }
    const qsizetype lastDot = word.lastIndexOf(u'.');
    const QStringView last = lastDot < 0 ? word : word.mid(lastDot + 1);
    if (last.size() == 1 && last.at(0).isUpper() && last.at(0) != u'A' && last.at(0) != u'I') {
        return true;  // an initial: "J. Smith", "U.S."; not "Plan A." or "Me? I."
    }
    return isAbbreviation(last);
}

// A sentence's UTF-8 bytes and, for each UTF-16 position of it, the byte offset it starts at.
struct Utf8Sentence {
    QByteArray bytes;
    std::vector<qsizetype> byteAt;  // size: the sentence's UTF-16 length + 1

    // The UTF-16 position that starts at `byte`, or -1 when none does.
    qsizetype positionOf(qsizetype byte) const {
        const auto found = std::lower_bound(byteAt.begin(), byteAt.end(), byte);
        if (found == byteAt.end() || *found != byte) {
            return -1;
        }
        return qsizetype(found - byteAt.begin());
    }
};

Utf8Sentence utf8Sentence(QStringView text) {
    Utf8Sentence sentence;
    sentence.bytes.reserve(text.size() * 3);
    sentence.byteAt.reserve(std::size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        for (qsizetype k = 0; k < width; ++k) {
            sentence.byteAt.push_back(sentence.bytes.size());
        }
        if (c < 0x80) {
            sentence.bytes.append(char(c));
        } else if (c < 0x800) {
            sentence.bytes.append(char(0xC0 | (c >> 6)));
            sentence.bytes.append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            sentence.bytes.append(char(0xE0 | (c >> 12)));
            sentence.bytes.append(char(0x80 | ((c >> 6) & 0x3F)));
            sentence.bytes.append(char(0x80 | (c & 0x3F)));
        } else {
            sentence.bytes.append(char(0xF0 | (c >> 18)));
            sentence.bytes.append(char(0x80 | ((c >> 12) & 0x3F)));
            sentence.bytes.append(char(0x80 | ((c >> 6) & 0x3F)));
            sentence.bytes.append(char(0x80 | (c & 0x3F)));
        }
        i += width;
    }
    sentence.byteAt.push_back(sentence.bytes.size());
    return sentence;
}

// How much less usual the class is for the word than its most usual class, as
// ln P(usual | word) - ln P(class | word) from the tagged counts of WordNet's senses; nothing for a
// word WordNet does not know.
double usageCost(const WordNetDictionary::Readings& readings, WordClass wordClass) {
    std::array<double, 4> counts{};
    double total = 0;
    for (std::size_t p = 0; p < 4; ++p) {
        if (readings[p]) {
            counts[p] = readings[p]->taggedSenses + 1.0;
            total += counts[p];
        }
    }
    if (total == 0) {
        return 0;
    }
    const double usual = *std::max_element(counts.begin(), counts.end());
    const double count = counts[std::size_t(posOf(wordClass))];
    return std::log((usual + usageSmoothing) / (count + usageSmoothing));
}

// One word of the sentence being tagged, as the fallback tagger gave it.
class SentenceWord {
  public:
    SentenceWord(const QString& text, TaggedWord* tagged, qsizetype sentenceStart)
        : m_text(&text),
          m_tagged(tagged),
          m_range{tagged->range.location - sentenceStart, tagged->range.length},
          m_fallbackClass(tagged->wordClass) {
        const bool functionWord = m_fallbackClass && !isOpenClass(*m_fallbackClass) &&
                                  *m_fallbackClass != WordClass::otherWord;
        m_open = !functionWord && !text::isApostrophe(text.at(tagged->range.location));
    }

    Utf16Range range() const { return m_range; }

    // What giving the word the class costs a reading.
    double cost(WordClass wordClass) {
        double cost = usageWeight * usageCost(readings(), wordClass);
        if (!m_open) {
            cost += functionWordCost;
        } else if (m_fallbackClass != wordClass) {
            cost += disagreementCost;
        }
        return cost;
    }

    // Gives the word the parser's class and its lemma, unless the word is a function word or
    // WordNet knows it in other classes only (a guess of the parser's).
    void take(WordClass wordClass) {
        if (!m_open) {
            return;
        }
        const WordNetDictionary::Readings& known = readings();
        const auto& reading = known[std::size_t(posOf(wordClass))];
        const bool knownElsewhere =
            !reading && std::any_of(known.begin(), known.end(),
                                    [](const auto& other) { return other.has_value(); });
        if (knownElsewhere) {
            return;
        }
        if (reading) {
            m_tagged->lemma = reading->lemma;
        } else if (m_fallbackClass != wordClass) {
            m_tagged->lemma.reset();
        }
        m_tagged->wordClass = wordClass;
    }

  private:
    const WordNetDictionary::Readings& readings() {
        if (!m_looked) {
            QString lower =
                text::lowerCased(m_text->mid(m_tagged->range.location, m_tagged->range.length));
            lower.replace(u'\u2019', u'\'');
            m_readings = WordNetDictionary::readings(lower);
            m_looked = true;
        }
        return m_readings;
    }

    const QString* m_text;
    TaggedWord* m_tagged;
    Utf16Range m_range;  // in the sentence
    std::optional<WordClass> m_fallbackClass;
    bool m_open = false;  // the parser's class may replace the fallback's
    bool m_looked = false;
    WordNetDictionary::Readings m_readings;
};

// For each word of the sentence, the parser word of the reading that covers it alone, if any.
std::vector<const LinkGrammarParser::Word*> coveringWords(const LinkGrammarParser::Reading& reading,
                                                          const std::vector<SentenceWord>& words,
                                                          const Utf8Sentence& sentence) {
    std::vector<const LinkGrammarParser::Word*> covering(words.size(), nullptr);
    std::vector<Utf16Range> ranges;
    ranges.reserve(reading.words.size());
    for (const LinkGrammarParser::Word& word : reading.words) {
        const qsizetype start = sentence.positionOf(word.byteStart);
        const qsizetype end = sentence.positionOf(word.byteEnd);
        ranges.push_back(start < 0 || end <= start ? Utf16Range{-1, 0}
                                                   : Utf16Range{start, end - start});
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Utf16Range unit = words[i].range();
        const LinkGrammarParser::Word* only = nullptr;
        bool ambiguous = false;
        for (std::size_t w = 0; w < ranges.size(); ++w) {
            const Utf16Range r = ranges[w];
            const bool overlaps =
                r.location >= 0 && r.location < unit.end() && unit.location < r.end();
            if (!overlaps) {
                continue;
            }
            const bool covers = r.location <= unit.location && unit.end() <= r.end();
            if (only != nullptr || !covers) {
                ambiguous = true;
                break;
            }
            only = &reading.words[w];
        }
        covering[i] = ambiguous ? nullptr : only;
    }
    return covering;
}

double shapeCost(LinkGrammarParser::Shape shape) {
    switch (shape) {
        case LinkGrammarParser::Shape::clause:
            return 0;
        case LinkGrammarParser::Shape::fragment:
            return fragmentCost;
        case LinkGrammarParser::Shape::other:
            return otherShapeCost;
    }
    return otherShapeCost;
}

}  // namespace

LinkGrammarTagger::LinkGrammarTagger() = default;

LinkGrammarTagger::LinkGrammarTagger(LinkGrammarParser::Limits limits) : m_parser(limits) {}

LinkGrammarTagger::~LinkGrammarTagger() = default;

std::vector<Utf16Range> LinkGrammarTagger::sentenceRanges(const QString& text) {
    std::vector<Utf16Range> ranges;
    const auto add = [&](qsizetype start, qsizetype end) {
        while (start < end && text::isWhitespaceOrNewline(text.at(start).unicode())) {
            ++start;
        }
        while (end > start && text::isWhitespaceOrNewline(text.at(end - 1).unicode())) {
            --end;
        }
        if (end > start) {
            ranges.push_back(Utf16Range{start, end - start});
        }
    };
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u';' || c == u':') {
            if (i + 1 == size || text::isWhitespaceOrNewline(text.at(i + 1).unicode())) {
                add(start, i);
                start = i + 1;
            }
            continue;
        }
        if (c != u'.' && c != u'!' && c != u'?') {
            continue;
        }
        const qsizetype stop = i;
        qsizetype end = i + 1;
        while (end < size &&
               (text.at(end) == u'.' || text.at(end) == u'!' || text.at(end) == u'?')) {
            ++end;
        }
        while (end < size && isCloser(text.at(end).unicode())) {
            ++end;
        }
        const bool single =
            stop + 1 == size ||
            !(text.at(stop + 1) == u'.' || text.at(stop + 1) == u'!' || text.at(stop + 1) == u'?');
        i = end - 1;
        if (end < size && !text::isWhitespaceOrNewline(text.at(end).unicode())) {
            continue;  // "3.5", "U.S."
        }
        qsizetype next = end;
        while (next < size && text::isWhitespaceOrNewline(text.at(next).unicode())) {
            ++next;
        }
        if (next < size && text.at(next).isLower()) {
            continue;  // "Mr. and Mrs.", "He waits... then goes."
        }
        if (c == u'.' && single && endsTitleOrInitial(text, stop)) {
            continue;
        }
        add(start, end);
        start = end;
    }
    add(start, size);
    return ranges;
}

std::vector<TaggedWord> LinkGrammarTagger::tagWords(const QString& text) {
    std::vector<TaggedWord> tagged = m_fallback.tagWords(text);
    std::size_t next = 0;
    for (const Utf16Range sentenceRange : sentenceRanges(text)) {
        // The fallback's words inside the sentence.
        while (next < tagged.size() && tagged[next].range.location < sentenceRange.location) {
            ++next;
        }
        std::vector<SentenceWord> words;
        for (; next < tagged.size() && tagged[next].range.end() <= sentenceRange.end(); ++next) {
            words.emplace_back(text, &tagged[next], sentenceRange.location);
        }
        if (words.empty()) {
            continue;
        }
        const Utf8Sentence sentence =
            utf8Sentence(QStringView(text).mid(sentenceRange.location, sentenceRange.length));
        const LinkGrammarParser::Result result = m_parser.parse(sentence.bytes);
        if (result.outcome != LinkGrammarParser::Outcome::parsed) {
            continue;
        }

        double bestCost = std::numeric_limits<double>::infinity();
        std::vector<const LinkGrammarParser::Word*> best;
        for (const LinkGrammarParser::Reading& reading : result.readings) {
            std::vector<const LinkGrammarParser::Word*> covering =
                coveringWords(reading, words, sentence);
            double cost =
                reading.cost + shapeCost(reading.shape) + unlinkedWordCost * reading.unlinkedWords;
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (covering[i] != nullptr && covering[i]->wordClass) {
                    cost += words[i].cost(*covering[i]->wordClass);
                }
            }
            if (cost < bestCost) {
                bestCost = cost;
                best = std::move(covering);
            }
        }
        if (bestCost > maximumTrustedCost) {
            continue;
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (best[i] != nullptr && best[i]->wordClass) {
                words[i].take(*best[i]->wordClass);
            }
        }
    }
    return tagged;
}

}  // namespace vivevod
