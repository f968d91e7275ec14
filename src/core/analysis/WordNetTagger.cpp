/*
 * Splits a text into words and gives each a word class and, where one can be derived, a lemma.
 * Segments from an ICU word iterator become `Unit` records, with a final "'s" split off as its own
 * unit. A first pass attaches to each unit either an entry from the closed-class table or its
 * WordNet readings. A second pass then runs left to right and picks the class from that data, the
 * context left by the previous unit and a look at the next one. The passes cannot be merged,
 * because a decision reads the next unit's description before that unit has a class.
 */
#include "analysis/WordNetTagger.h"

#include "analysis/WordNetDictionary.h"
#include "text/Apostrophe.h"
#include "text/ScreenplayText.h"

#include <QHash>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <array>
#include <cmath>
#include <limits>

namespace vivevod {

namespace {

// How a function word behaves beyond its class.
enum Flag : std::uint16_t {
    // Words with this flag become pronouns unless the next word can begin a noun phrase: "this
    // house" has a determiner, "this is" a pronoun.
    determinerOrPronoun = 1 << 0,       // determiner before a noun phrase, pronoun otherwise
    determinerOrInterjection = 1 << 1,  // "no": determiner before a noun phrase
    // The change to a particle is dropped when an object or a determiner follows, so "up" in
    // "picks up the phone" stays a preposition.
    particleAfterVerb = 1 << 2,         // "picks up": a particle right after a verb
    nounAfterDeterminer = 1 << 3,       // "a can", "his back": open-class after a determiner
    subjectPronoun = 1 << 4,            // a verb usually follows
    // As the next word, it marks the start of an object: it favours a verb reading before it and
    // keeps "up" or "in" from becoming a particle.
    objectPronoun = 1 << 5,
    // Tells "is" or "can" from a full verb once both have the class verb, since the word after an
    // auxiliary is scored differently.
    auxiliary = 1 << 6,     // forms of be, have, do and the modals
    infinitiveTo = 1 << 7,  // "to": a particle before a verb
};

// A closed-class entry. `wordClass` is the default, which `decide()` may replace according to
// `flags` and the neighbours; `lemma` is kept even then.
struct FunctionWord {
    WordClass wordClass;
    QString lemma;
    std::uint16_t flags = 0;
};

using FunctionWords = QHash<QString, FunctionWord>;

// Enters every word of `list` with the same class and flags. Without `lemma` each word is its own
// lemma. Inserting an existing key replaces its entry, so a word put into two lists keeps the
// later one.
void add(FunctionWords& words, std::initializer_list<const char16_t*> list, WordClass wordClass,
         std::uint16_t flags = 0, const char16_t* lemma = nullptr) {
    for (const char16_t* word : list) {
        const QString key = QString::fromUtf16(word);
        words.insert(key, FunctionWord{wordClass, lemma ? QString::fromUtf16(lemma) : key, flags});
    }
}

// The closed classes of English, lower case with the straight apostrophe.
const FunctionWords& functionWords() {
    // Built on the first call and kept for the life of the process, so references and iterators
    // into it stay valid.
    static const FunctionWords words = [] {
        FunctionWords w;
        // These carry no flag, so they stay determiners whatever follows.
        add(w, {u"the", u"a", u"an", u"every", u"my", u"your", u"our", u"its", u"their", u"whose"},
            WordClass::determiner);
        add(w, {u"this",    u"that",  u"these",   u"those",    u"his",       u"some",
                u"any",     u"all",   u"both",    u"either",   u"neither",   u"each",
                u"another", u"which", u"what",    u"whatever", u"whichever", u"many",
                u"much",    u"few",   u"several", u"enough"},
            WordClass::determiner, determinerOrPronoun);
        add(w, {u"her"}, WordClass::determiner, determinerOrPronoun | objectPronoun);
        add(w, {u"no"}, WordClass::determiner, determinerOrInterjection);

        add(w, {u"i",        u"you",       u"he",         u"she",     u"it",
                u"we",       u"they",      u"who",        u"whoever", u"someone",
                u"somebody", u"something", u"anyone",     u"anybody", u"anything",
                u"everyone", u"everybody", u"everything", u"nobody",  u"nothing"},
            WordClass::pronoun, subjectPronoun);
        add(w, {u"me", u"him", u"us", u"them", u"whom", u"whomever"}, WordClass::pronoun,
            objectPronoun);
        // Without a flag these stay pronouns, and `contextOf()` treats them like object pronouns
        // for the word that follows.
        add(w,
            {u"mine", u"yours", u"hers", u"ours", u"theirs", u"myself", u"yourself", u"himself",
             u"herself", u"itself", u"ourselves", u"yourselves", u"themselves", u"oneself",
             u"none"},
            WordClass::pronoun);

        add(w, {u"about",   u"above",      u"across",     u"after",    u"against", u"alongside",
                u"amid",    u"amidst",     u"among",      u"amongst",  u"as",      u"at",
                u"atop",    u"before",     u"behind",     u"below",    u"beneath", u"beside",
                u"besides", u"between",    u"beyond",     u"by",       u"despite", u"during",
                u"except",  u"for",        u"from",       u"inside",   u"into",    u"like",
                u"near",    u"of",         u"onto",       u"opposite", u"outside", u"past",
                u"per",     u"since",      u"throughout", u"till",     u"toward",  u"towards",
                u"under",   u"underneath", u"unlike",     u"until",    u"unto",    u"upon",
                u"via",     u"with",       u"within",     u"without"},
            WordClass::preposition);
        // Prepositions by default; `decide()` turns them into particles after a verb when nothing
        // that looks like an object follows.
        add(w,
            {u"up", u"down", u"out", u"off", u"over", u"in", u"on", u"around", u"along",
             u"through"},
            WordClass::preposition, particleAfterVerb);
        add(w, {u"to"}, WordClass::preposition, infinitiveTo);
        add(w, {u"away", u"aside", u"apart", u"forward", u"forwards", u"together"},
            WordClass::adverb, particleAfterVerb);
        // Three outcomes: noun after a determiner or adjective ("his back"), particle after a verb
        // when no object follows, adverb elsewhere.
        add(w, {u"back"}, WordClass::adverb, particleAfterVerb | nounAfterDeterminer);

        add(w,
            {u"and", u"or", u"but", u"nor", u"because", u"although", u"though", u"whereas",
             u"unless", u"whether", u"if", u"while", u"whilst", u"than"},
            WordClass::conjunction);

        add(w, {u"am", u"is", u"are", u"was", u"were", u"be", u"been", u"being"}, WordClass::verb,
            auxiliary, u"be");
        add(w, {u"have", u"has", u"had", u"having"}, WordClass::verb, auxiliary, u"have");
        add(w, {u"do", u"does", u"did"}, WordClass::verb, auxiliary, u"do");
        // No lemma is passed, so each modal is its own lemma: "would" is not reduced to "will".
        add(w, {u"would", u"shall", u"should", u"could", u"might", u"ought"}, WordClass::verb,
            auxiliary);
        // These double as nouns, as in "a can" or "the will"; the determiner or adjective before
        // them decides.
        add(w, {u"can", u"will", u"may", u"must"}, WordClass::verb,
            auxiliary | nounAfterDeterminer);

        add(w, {u"not",  u"never", u"very",    u"too",   u"also",   u"just",    u"only",
                u"even", u"still", u"already", u"again", u"always", u"often",   u"sometimes",
                u"soon", u"then",  u"now",     u"here",  u"there",  u"where",   u"when",
                u"why",  u"how",   u"almost",  u"quite", u"rather", u"perhaps", u"maybe",
                u"ever", u"else",  u"instead", u"so",    u"yet",    u"once",    u"twice",
                u"thus", u"hence", u"however"},
            WordClass::adverb);

        add(w, {u"oh",   u"ah",   u"aah",   u"uh",   u"um",      u"umm",    u"hmm",
                u"hey",  u"wow",  u"yeah",  u"yes",  u"yep",     u"nope",   u"okay",
                u"ok",   u"hi",   u"hello", u"bye",  u"goodbye", u"huh",    u"ouch",
                u"oops", u"whoa", u"shh",   u"psst", u"ugh",     u"please", u"thanks"},
            WordClass::interjection);

        // Spelled-out numbers condition the next word as a determiner does, so "two" favours a
        // noun after it.
        add(w, {u"zero",     u"one",      u"two",      u"three",   u"four",    u"five",
                u"six",      u"seven",    u"eight",    u"nine",    u"ten",     u"eleven",
                u"twelve",   u"thirteen", u"fourteen", u"fifteen", u"sixteen", u"seventeen",
                u"eighteen", u"nineteen", u"twenty",   u"thirty",  u"forty",   u"fifty",
                u"sixty",    u"seventy",  u"eighty",   u"ninety",  u"hundred", u"thousand",
                u"million",  u"billion"},
            WordClass::number);
        return w;
    }();
    return words;
}

// Negated auxiliaries whose stem is not the word before "n't".
std::optional<QString> irregularNegation(const QString& word) {
    // Cutting the three characters "n't" from these would leave "ca", "wo", "sha" and "ai", none
    // of which is in the function-word table.
    if (word == u"can't") {
        return QStringLiteral("can");
    }
    if (word == u"won't") {
        return QStringLiteral("will");
    }
    if (word == u"shan't") {
        return QStringLiteral("shall");
    }
    if (word == u"ain't") {
        return QStringLiteral("be");
    }
    // Nothing means the stem is regular, and the caller cuts off "n't" itself: "isn't" gives "is".
    return std::nullopt;
}

// Where a word stands relative to its neighbours' classes, as the choice below sees it.
enum class Context {
    // Stands for the beginning of a sentence, where there is no earlier word to go by.
    start,
    // Also covers numbers and the possessive "'s", which introduce a noun phrase in the same way.
    determiner,
    adjective,
    preposition,
    infinitiveTo,
    auxiliary,
    verb,
    subjectPronoun,
    objectPronoun,
    noun,
    adverb,
    // Also used when punctuation such as a comma separates two words of one sentence.
    conjunction,
    other,
};

// One word unit on its way to a class.
struct Unit {
    // Counts in the caller's text, not in `lower`, whose characters have been normalised.
    Utf16Range range;
    QString lower;  // lower case with the straight apostrophe
    bool capitalized = false;
    bool allCaps = false;
    bool sentenceStart = false;      // first word, or first after ". ! ? ; :"
    bool punctuationBefore = false;  // anything but white space since the previous word
    bool hasLetterOrDigit = false;
    bool isNumber = false;

    // Function words and open-class words are exclusive: when `describe()` sets this, it returns
    // before any dictionary lookup and `readings` stays empty.
    std::optional<FunctionWord> function;
    bool clitic = false;            // "'s" split off the word before it
    bool possessiveEnding = false;  // a clitic "'s" that marks a possession
    WordNetDictionary::Readings readings;

    // Stays empty for symbols and for unknown words whose shape gives no hint.
    std::optional<WordClass> wordClass;
    // Set from the table or the dictionary; a word classed by its shape alone has none.
    std::optional<QString> lemma;
    // Written once this unit is decided and read when the next unit is, which is why the units
    // have to be decided in text order.
    Context asContext = Context::other;  // how this word conditions the next one
};

// Also false for function words, numbers and clitics, because no lookup is made for them. Callers
// that mean "unknown word" must rule those out first.
bool hasOpenReading(const Unit& unit) {
    return std::any_of(unit.readings.begin(), unit.readings.end(),
                       [](const auto& reading) { return reading.has_value(); });
}

bool hasReading(const Unit& unit, WordNetDictionary::Pos pos) {
    return unit.readings[std::size_t(pos)].has_value();
}

// True when the word is not its own lemma in the class: an inflected form ("runs", "ran").
bool isInflected(const Unit& unit, WordNetDictionary::Pos pos) {
    const auto& reading = unit.readings[std::size_t(pos)];
    return reading && reading->lemma != unit.lower;
}

// Whether the word can begin a noun phrase after a determiner: a noun or adjective reading, a
// number, or a word the dictionary does not know.
bool canHeadNounPhrase(const Unit& unit) {
    // Tested first because a function word has no readings and would otherwise pass for an unknown
    // word below.
    if (unit.function) {
        return unit.function->wordClass == WordClass::number ||
               (unit.function->flags & nounAfterDeterminer) != 0;
    }
    if (unit.isNumber) {
        return true;
    }
    // This makes "that's" work: "that" is followed by a clitic, so it becomes a pronoun, and
    // `decideClitic()` can then read the "'s" as "is".
    if (unit.clitic) {
        return false;
    }
    // An unknown word is probably a name or a rare noun, so it counts; a symbol without a letter
    // or digit does not.
    if (!hasOpenReading(unit)) {
        return unit.hasLetterOrDigit;
    }
    return hasReading(unit, WordNetDictionary::noun) ||
           hasReading(unit, WordNetDictionary::adjective);
}

// The unit after `index` when it follows directly, in the same sentence and with nothing but
// white space between.
const Unit* adjacentNext(const std::vector<Unit>& units, std::size_t index) {
    if (index + 1 >= units.size()) {
        return nullptr;
    }
    const Unit& next = units[index + 1];
    // One test covers both conditions, since `makeUnit()` sets `punctuationBefore` at the start of
    // a sentence too.
    return next.punctuationBefore ? nullptr : &next;
}

// Returns whether the first letter is upper or title case, skipping leading digits and other
// signs. `allCaps` needs at least two letters, so "I" is capitalized but not all caps, and "McCoy"
// is capitalized with two of its five letters upper case.
bool isCapitalizedAt(const QString& text, Utf16Range range, bool* allCaps) {
    int letters = 0;
    int upper = 0;
    bool firstUpper = false;
    for (qsizetype i = range.location; i < range.end();) {
        const char32_t c = text::codePointAt(text, i);
        // A code point above 0xFFFF takes two UTF-16 units; stepping by one would land in the
        // middle of a surrogate pair.
        i += c > 0xFFFF ? 2 : 1;
        if (!u_isalpha(UChar32(c))) {
            continue;
        }
        const bool isUpper = u_isupper(UChar32(c)) || u_istitle(UChar32(c));
        if (letters == 0) {
            firstUpper = isUpper;
        }
        ++letters;
        upper += isUpper ? 1 : 0;
    }
    *allCaps = letters >= 2 && upper == letters;
    return firstUpper;
}

// Scores of the open classes (noun, verb, adjective, adverb) for one word in its context.
WordNetDictionary::Pos chooseOpenClass(const Unit& unit, Context before, const Unit* next) {
    // Minus infinity stays minus infinity whatever bonus is added, so a class without a reading
    // cannot beat one that has a reading. The caller must make sure that at least one reading
    // exists; with none, the result would be noun.
    constexpr double absent = -std::numeric_limits<double>::infinity();
    std::array<double, 4> score{};
    for (std::size_t p = 0; p < 4; ++p) {
        const auto& reading = unit.readings[p];
        // The logarithm keeps frequent senses from drowning the context. A noun with 20 tagged and
        // 4 total senses scores log(22) = 3.09, a verb with 2 and 4 scores log(4) = 1.39. After
        // "to" the bonuses -2 and +4 turn this into 1.09 against 5.39, and the verb wins. The
        // quarter weight lets senses absent from the tagged corpus still count a little.
        score[p] =
            reading ? std::log(1.0 + reading->taggedSenses + 0.25 * reading->senses) : absent;
    }
    const auto bonus = [&score](double noun, double verb, double adjective, double adverb) {
        score[0] += noun;
        score[1] += verb;
        score[2] += adjective;
        score[3] += adverb;
    };
    const bool verbInflected = isInflected(unit, WordNetDictionary::verb);
    const bool endsIng = unit.lower.endsWith(u"ing");
    switch (before) {
        case Context::start:
            bonus(0.5, -0.3, 0.3, 0);
            break;
        case Context::determiner:
            // The gap of 7 between noun and verb equals a factor of about 1100 in the weighted
            // counts, so a verb reading hardly survives here.
            bonus(3, -4, 1.5, -1);
            break;
        case Context::adjective:
            bonus(3, -3, 1, -1);
            break;
        case Context::preposition:
            // A form in -ing may be a gerund, as in "by running", so its verb reading loses 0.5
            // instead of 2.
            bonus(2.5, endsIng ? -0.5 : -2, 1, -0.5);
            break;
        case Context::infinitiveTo:
            bonus(-2, 4, -1, 0);
            break;
        case Context::auxiliary:
            // Both "is running" and "is tired" are common, so verb and adjective are raised
            // together.
            bonus(-1, 2.5, 1.5, 0.5);
            break;
        case Context::verb:
            bonus(0.8, -1, 0.5, 0.5);
            break;
        case Context::subjectPronoun:
            bonus(-2.5, 3, -1, 0.5);
            break;
        case Context::objectPronoun:
            bonus(0.5, -0.5, 0, 0.5);
            break;
        case Context::noun:
            // An inflected form after a noun, as in "the dog runs", is more likely its verb than a
            // base form is.
            bonus(-0.3, verbInflected ? 2 : 1, 0, 0.3);
            break;
        case Context::adverb:
            bonus(0, 1, 0.5, 0);
            break;
        case Context::conjunction:
            bonus(0.3, verbInflected ? 1.3 : 0.5, 0.2, 0);
            break;
        case Context::other:
            break;
    }
    // There is no next word at the end of the text or before punctuation. The next unit is not
    // decided yet, so only its table entry and readings may be used here, not its class.
    if (next != nullptr) {
        if (next->function) {
            const FunctionWord& f = *next->function;
            // A determiner or object pronoun next suggests that this word is a verb with an
            // object, as in "open the door".
            const bool startsObject = f.wordClass == WordClass::determiner ||
                                      (f.flags & (objectPronoun | determinerOrPronoun)) != 0;
            if (startsObject) {
                bonus(-0.5, 1.5, -0.5, 0);
            } else if ((f.flags & auxiliary) != 0) {
                // A word right before an auxiliary is probably its subject, as in "the light is".
                bonus(1.5, -1, 0, 0);
            } else if (f.wordClass == WordClass::preposition) {
                bonus(0, 0.3, 0, 0);
            }
        } else if (hasReading(*next, WordNetDictionary::noun) &&
                   !hasReading(*next, WordNetDictionary::verb)) {
            // A following word that can be a noun but not a verb makes this one more likely its
            // adjective.
            bonus(0, 0, 0.5, 0);
        } else if (isInflected(*next, WordNetDictionary::verb) && next->lower.endsWith(u's')) {
            // "The kitchen light flickers": a subject before a verb in the third person.
            bonus(1.5, -1, 0, 0);
        }
    }
    // Helps only where the dictionary has an adverb reading; an adjective in -ly without one is
    // unaffected.
    if (unit.lower.endsWith(u"ly")) {
        bonus(0, 0, 0, 2);
    }
    if (endsIng) {
        bonus(0, 0.5, 0, 0);
    } else if (unit.lower.endsWith(u"ed")) {
        bonus(0, 0.8, 0.3, 0);
    }
    // A capital inside a sentence hints at a name. At the start of a sentence or in an all-caps
    // word it says nothing, so neither counts.
    if (unit.capitalized && !unit.allCaps && !unit.sentenceStart) {
        bonus(2.5, 0, 0, 0);
    }
    // The strict comparison gives ties to the earlier class, in the order noun, verb, adjective,
    // adverb.
    std::size_t best = 0;
    for (std::size_t p = 1; p < 4; ++p) {
        if (score[p] > score[best]) {
            best = p;
        }
    }
    return WordNetDictionary::Pos(best);
}

// Turns a decided unit into the context for its successor, so it must run after the class is set.
Context contextOf(const Unit& unit) {
    // Checked before the class, because this "'s" is a particle and would otherwise count as an
    // adverb; the word after "John's" should be scored as after "the".
    if (unit.possessiveEnding) {
        return Context::determiner;
    }
    if (!unit.wordClass) {
        return Context::other;
    }
    // Applies when `decide()` found a verb after "to"; a "to" that stayed a preposition takes the
    // ordinary path below.
    if (unit.function && (unit.function->flags & infinitiveTo) != 0 &&
        unit.wordClass == WordClass::particle) {
        return Context::infinitiveTo;
    }
    switch (*unit.wordClass) {
        case WordClass::determiner:
        case WordClass::number:
            return Context::determiner;
        case WordClass::adjective:
            return Context::adjective;
        case WordClass::preposition:
            return Context::preposition;
        case WordClass::verb:
            return unit.function && (unit.function->flags & auxiliary) != 0 ? Context::auxiliary
                                                                            : Context::verb;
        case WordClass::pronoun:
            if (unit.function && (unit.function->flags & subjectPronoun) != 0) {
                return Context::subjectPronoun;
            }
            // The rest land here, including "mine", "myself" and a "this" that was decided to be a
            // pronoun.
            return Context::objectPronoun;
        case WordClass::noun:
            return Context::noun;
        case WordClass::adverb:
            return Context::adverb;
        case WordClass::conjunction:
            return Context::conjunction;
        case WordClass::particle:
            // After "picks up" the next word is scored as after an adverb.
            return Context::adverb;
        default:
            return Context::other;
    }
}

// Fills in the function-word entry and dictionary readings of a unit.
void describe(Unit& unit) {
    // Relies on `makeUnit()` having lowered the case and straightened the apostrophe. The class
    // waits for `decideClitic()`, which needs the decided stem.
    if (unit.lower == u"'s") {
        unit.clitic = true;
        return;
    }
    const FunctionWords& words = functionWords();
    if (const auto found = words.constFind(unit.lower); found != words.cend()) {
        unit.function = *found;
        return;
    }
    // The length test keeps a bare "n't" from giving an empty stem. "don't" is cut to "do", found
    // as a verb, and tagged as an auxiliary with the lemma "do".
    if (unit.lower.endsWith(u"n't") && unit.lower.size() > 3) {
        QString stem = irregularNegation(unit.lower).value_or(unit.lower.chopped(3));
        const auto base = words.constFind(stem);
        if (base != words.cend() && base->wordClass == WordClass::verb) {
            unit.function = FunctionWord{WordClass::verb, base->lemma, auxiliary};
            return;
        }
        if (stem == u"be" || stem == u"can" || stem == u"will" || stem == u"shall") {
            unit.function = FunctionWord{WordClass::verb, stem, auxiliary};
            return;
        }
    }
    const qsizetype apostrophe = unit.lower.indexOf(u'\'');
    // A leading apostrophe leaves no stem, so such words go on to the checks below.
    if (apostrophe > 0) {
        const QString stem = unit.lower.left(apostrophe);
        const QString suffix = unit.lower.mid(apostrophe + 1);
        const bool clitic = suffix == u"m" || suffix == u"re" || suffix == u"ve" ||
                            suffix == u"ll" || suffix == u"d";
        if (clitic) {
            // Unlike "'s", these endings are not split off: "they'll" is one unit with the entry
            // of "they", so it is a pronoun and the next word is scored as after a subject.
            if (const auto base = words.constFind(stem); base != words.cend()) {
                FunctionWord contracted = *base;
                // In "that'll" the stem must be a pronoun. Replacing the flags as well keeps
                // `decide()` from turning it back into a determiner when a noun follows.
                if ((contracted.flags & determinerOrPronoun) != 0) {
                    contracted.wordClass = WordClass::pronoun;
                    contracted.flags = subjectPronoun;
                }
                unit.function = contracted;
                return;
            }
            // The stem is looked up, since the ending belongs to another word; `lower` keeps the
            // full contraction.
            unit.readings = WordNetDictionary::readings(stem);
            return;
        }
    }
    // One leading digit is enough, so "3rd" and "20s" are numbers too.
    if (!unit.lower.isEmpty() && u_isdigit(UChar32(text::codePointAt(unit.lower, 0)))) {
        unit.isNumber = true;
        return;
    }
    unit.readings = WordNetDictionary::readings(unit.lower);
}

// Gives a clitic "'s" its class from the word it was split from: "is" or "has" after a pronoun
// or adverb ("she's", "there's"), "us" after "let", a possessive ending otherwise.
void decideClitic(Unit& unit, const Unit& stem) {
    // Uses the stem's decided class, not its default, so the stem has to be decided first.
    const bool afterFunctionWord = stem.function && (stem.wordClass == WordClass::pronoun ||
                                                     stem.wordClass == WordClass::adverb);
    // Tested first, since "let" is not in the function-word table and would otherwise get a
    // possessive ending.
    if (stem.lower == u"let") {
        unit.wordClass = WordClass::pronoun;
        unit.lemma = QStringLiteral("us");
    } else if (afterFunctionWord) {
        unit.wordClass = WordClass::verb;
        unit.lemma = QStringLiteral("be");
        // The entry makes `contextOf()` report an auxiliary, so "running" in "she's running" is
        // scored as after "is".
        unit.function = FunctionWord{WordClass::verb, QStringLiteral("be"), auxiliary};
    } else {
        unit.wordClass = WordClass::particle;
        unit.lemma = unit.lower;
        unit.possessiveEnding = true;
    }
}

// Gives the unit its class and lemma from its description and its neighbours.
void decide(Unit& unit, Context before, const Unit* next) {
    if (!unit.hasLetterOrDigit || unit.clitic) {
        return;  // symbols only: no class; clitics are decided with their stem
    }
    if (unit.function) {
        const FunctionWord& f = *unit.function;
        unit.wordClass = f.wordClass;
        unit.lemma = f.lemma;
        const bool nounPhraseFollows = next != nullptr && canHeadNounPhrase(*next);
        // Only the class changes; the lemma assigned above stays, so "can" in "a can" is a noun
        // with the lemma "can".
        if ((f.flags & nounAfterDeterminer) != 0 &&
            (before == Context::determiner || before == Context::adjective)) {
            unit.wordClass = WordClass::noun;
        } else if ((f.flags & determinerOrPronoun) != 0) {
            unit.wordClass = nounPhraseFollows ? WordClass::determiner : WordClass::pronoun;
        } else if ((f.flags & determinerOrInterjection) != 0) {
            unit.wordClass = nounPhraseFollows ? WordClass::determiner : WordClass::interjection;
        } else if ((f.flags & infinitiveTo) != 0) {
            // The next word is still undecided, so its choice is tried out as if "to" were a
            // particle. It must come out as a verb and be in lower case: "to Rose" keeps the
            // preposition.
            const bool verbFollows =
                next != nullptr && !next->function && hasReading(*next, WordNetDictionary::verb) &&
                chooseOpenClass(*next, Context::infinitiveTo, nullptr) == WordNetDictionary::verb &&
                !next->capitalized;
            unit.wordClass = verbFollows ? WordClass::particle : WordClass::preposition;
        } else if ((f.flags & particleAfterVerb) != 0 &&
                   (before == Context::verb || before == Context::auxiliary)) {
            const bool objectFollows = next != nullptr && canHeadNounPhrase(*next);
            // Needed beside `objectFollows`, because `canHeadNounPhrase()` is false for
            // determiners and object pronouns: "up the stairs" and "up him" would otherwise look
            // as if no object followed.
            const bool determinerFollows = next != nullptr && next->function &&
                                           (next->function->wordClass == WordClass::determiner ||
                                            (next->function->flags & objectPronoun) != 0);
            if (!objectFollows && !determinerFollows) {
                unit.wordClass = WordClass::particle;
            }
        }
        return;
    }
    if (unit.isNumber) {
        unit.wordClass = WordClass::number;
        unit.lemma = unit.lower;
        return;
    }
    if (hasOpenReading(unit)) {
        const WordNetDictionary::Pos pos = chooseOpenClass(unit, before, next);
        // The order must match `WordNetDictionary::Pos`, which serves as the index.
        static constexpr WordClass classes[4] = {WordClass::noun, WordClass::verb,
                                                 WordClass::adjective, WordClass::adverb};
        unit.wordClass = classes[pos];
        // The optional holds a value here, because a class without a reading cannot win while
        // another has one.
        unit.lemma = unit.readings[std::size_t(pos)]->lemma;
        return;
    }
    // Unknown to the dictionary: names, and words shaped like a class.
    if (unit.capitalized) {
        // Comes before the endings, so an unknown capitalized word in -ing or -ed is taken for a
        // name and not a verb.
        unit.wordClass = WordClass::noun;
    } else if (unit.lower.endsWith(u"ly")) {
        unit.wordClass = WordClass::adverb;
    } else if (unit.lower.endsWith(u"ing") || unit.lower.endsWith(u"ed")) {
        unit.wordClass = WordClass::verb;
    }
}

// Builds a unit from the code units `start` up to but not including `end`; the class data is added
// later by `describe()`.
Unit makeUnit(const QString& text, int32_t start, int32_t end, bool sentenceStart, bool punctuation,
              bool letterOrDigit) {
    Unit unit;
    unit.range = Utf16Range{start, end - start};
    QString surface = text.mid(start, end - start);
    // The tables use the straight apostrophe, so a typographic one would make "don’t" miss its
    // entry. Only this copy changes, not the range or the text.
    surface.replace(u'\u2019', u'\'');
    unit.lower = text::lowerCased(surface);
    unit.capitalized = isCapitalizedAt(text, unit.range, &unit.allCaps);
    unit.sentenceStart = sentenceStart;
    // A sentence start counts as punctuation too, so look-ahead from the previous word stops
    // there.
    unit.punctuationBefore = punctuation || sentenceStart;
    unit.hasLetterOrDigit = letterOrDigit;
    return unit;
}

// Applied to segments without a word, so the dot inside "3.14", which ICU keeps in one segment,
// ends nothing.
bool isSentenceBreak(char16_t c) {
    return c == u'.' || c == u'!' || c == u'?' || c == u';' || c == u':';
}

// The range check prevents a code point above 0xFFFF from being truncated to an unrelated
// `char16_t`. Currency signs and other symbols are not punctuation to ICU, so "$" becomes a unit
// of its own, later without a class.
bool isPunctuationOrWhiteSpace(char32_t c) {
    if (c <= 0xFFFF && text::isWhitespaceOrNewline(char16_t(c))) {
        return true;
    }
    return u_ispunct(UChar32(c));
}

}  // namespace

// The iterator holds a text and a position that every tagging run overwrites, so calls on one
// tagger must not overlap.
struct WordNetTagger::Impl {
    std::unique_ptr<icu::BreakIterator> words;
};

WordNetTagger::WordNetTagger() : m_impl(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    m_impl->words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // An empty pointer records the failure, and `tagWords()` then returns no words.
        m_impl->words.reset();
    }
}

// Defined where `Impl` is complete, which deleting it requires.
WordNetTagger::~WordNetTagger() = default;

// `tagWords()` does not depend on this. Without the dictionary, function words, digits and words
// with a telling shape still get a class, and other words none.
bool WordNetTagger::dictionaryAvailable() {
    return WordNetDictionary::available();
}

// Returns the words in text order. Words that could not be classed are included with an empty
// class, so callers must check it.
std::vector<TaggedWord> WordNetTagger::tagWords(const QString& text) {
    std::vector<TaggedWord> tagged;
    if (text.isEmpty() || !m_impl->words || !text::fitsIcu(text)) {
        return tagged;
    }

    // Word units: the ICU word segments that hold anything but punctuation and white space.
    std::vector<Unit> units;
    {
        UErrorCode status = U_ZERO_ERROR;
        UText utext = UTEXT_INITIALIZER;
        // Reads the string's own buffer without copying it, so `text` must stay unchanged while
        // the iterator runs.
        utext_openUChars(&utext, reinterpret_cast<const UChar*>(text.utf16()), text.size(),
                         &status);
        m_impl->words->setText(&utext, status);
        if (U_FAILURE(status)) {
            utext_close(&utext);
            return tagged;
        }
        // Both flags gather what lies between two words; the next word takes them over and they
        // are cleared.
        bool sentenceStart = true;
        bool punctuation = false;
        int32_t start = m_impl->words->first();
        for (int32_t end = m_impl->words->next(); end != icu::BreakIterator::DONE;
             start = end, end = m_impl->words->next()) {
            bool isWord = false;
            bool letterOrDigit = false;
            for (int32_t i = start; i < end;) {
                const char32_t c = text::codePointAt(text, i);
                i += c > 0xFFFF ? 2 : 1;
                if (!isPunctuationOrWhiteSpace(c)) {
                    isWord = true;
                }
                // The alphabetic property also admits characters that are neither letters nor
                // decimal digits by category, such as Roman numeral signs.
                if (u_isalnum(UChar32(c)) || u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)) {
                    letterOrDigit = true;
                }
            }
            if (!isWord) {
                for (int32_t i = start; i < end; ++i) {
                    const char16_t c = text.at(i).unicode();
                    if (isSentenceBreak(c)) {
                        sentenceStart = true;
                    }
                    if (!text::isWhitespaceOrNewline(c)) {
                        punctuation = true;
                    }
                }
                continue;
            }
            // A final "'s" (possessive or contracted "is") is a word of its own.
            const bool splitClitic = end - start > 2 && text::isApostrophe(text.at(end - 2)) &&
                                     (text.at(end - 1) == u's' || text.at(end - 1) == u'S');
            // "she's" at 0 to 5 becomes "she" at 0 to 3 and "'s" at 3 to 5. The length test above
            // leaves at least one code unit for the stem.
            const int32_t stemEnd = splitClitic ? end - 2 : end;
            units.push_back(
                makeUnit(text, start, stemEnd, sentenceStart, punctuation, letterOrDigit));
            if (splitClitic) {
                // The clitic directly follows its stem, so it starts no sentence and has no
                // punctuation before it.
                units.push_back(makeUnit(text, stemEnd, end, false, false, true));
            }
            sentenceStart = false;
            punctuation = false;
        }
        utext_close(&utext);
    }

    // Must finish for all units first, because `decide()` reads the next unit's entry and
    // readings.
    for (Unit& unit : units) {
        if (unit.hasLetterOrDigit) {
            describe(unit);
        }
    }
    // Runs strictly left to right: each step reads the class and `asContext` that the step before
    // it wrote.
    for (std::size_t i = 0; i < units.size(); ++i) {
        Unit& unit = units[i];
        Context before = Context::start;
        if (!unit.sentenceStart && i > 0) {
            // A comma or dash between words leaves the clause open, like a conjunction.
            before = unit.punctuationBefore ? Context::conjunction : units[i - 1].asContext;
        }
        if (unit.clitic && i > 0) {
            decideClitic(unit, units[i - 1]);
        } else {
            decide(unit, before, adjacentNext(units, i));
        }
        // Done for units without a class as well; they pass on `Context::other`, which adds no
        // bonus.
        unit.asContext = contextOf(unit);
    }

    tagged.reserve(units.size());
    for (Unit& unit : units) {
        // The lemma is moved out, so the units must not be used after this loop.
        tagged.push_back(TaggedWord{unit.range, unit.wordClass, std::move(unit.lemma)});
    }
    return tagged;
}

}  // namespace vivevod
