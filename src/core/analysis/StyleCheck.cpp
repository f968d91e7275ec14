// The style checker and its line cache.
#include "analysis/StyleCheckLineCache.h"
#include "analysis/StyleChecker.h"

#include "analysis/ProductionHighlightClassifier.h"
#include "text/ScreenplayText.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace vivevod {

namespace {

// Irregular past participles of the passive-voice rule, in pattern order.
constexpr const char16_t* kIrregularParticiples =
    u"taken, given, seen, known, thrown, shown, shot, hit, cut, caught, brought, bought, left, "
    u"held, made, put, set, found, told, kept, hurt, worn, torn, drawn, driven, written, "
    u"broken, chosen, forgotten, hidden, struck, sung, spoken, stolen, sworn, swung, woken, "
    u"beaten, bitten, blown, eaten, flown, frozen, ridden, shaken, sunk, stuck, lost, led, "
    u"fed, read, sent, spent, built, bent, lent, meant, dealt, felt, heard, laid, paid, said, "
    u"sold, stood, understood, won, wound, dug, hung, met, shut, split, swept, done, born, "
    u"borne, begun, bound, cast, slain, strewn, sewn, mown, hewn, overthrown, withdrawn, "
    u"overtaken, mistaken, undone, outrun, overrun, bred, clad, spun, stung, strung, wrung, "
    u"flung, slung, clung, trodden, smitten, forbidden, forgiven, arisen, awoken, lit, slid, "
    u"bled, fled, sped, spat, burnt, learnt, dreamt, leapt, knelt, spilt, spoilt";

// Participles that mostly serve as adjectives ("she is tired"): no passive voice.
constexpr const char16_t* kPassiveAdjectives =
    u"tired, excited, interested, worried, scared, bored, surprised, confused, exhausted, "
    u"relieved, satisfied, disappointed, frightened, annoyed, dressed, undressed, married, "
    u"naked, wicked, sacred, hundred, crooked, rugged, ragged, jagged, wretched, beloved, "
    u"aged, blessed, learned, armed, unarmed, dead, red, wed, bed, shed, sled, fed, need, "
    u"seed, weed, speed, indeed, agreed, used, supposed, pleased, amused, ashamed, afraid, "
    u"alleged, concerned, determined, delighted, devoted, embarrassed, engaged, experienced, "
    u"fascinated, frustrated, guaranteed, hooked, involved, limited, obsessed, prepared, "
    u"qualified, related, retired, shocked, stunned, terrified, thrilled, trusted, unemployed, "
    u"wanted, worn, drunk, gifted, talented, seated, stationed, parked, situated, located, "
    u"nestled, perched, poised, hunched, slumped, sprawled, crouched, curled, huddled, "
    u"stretched, propped, tucked, wrapped, covered, soaked, drenched, stained, cracked, "
    u"scarred, bruised, closed, locked, shut, open, lit, dark, wet";

// Words ending in "ly" that are not adverbs: names, adjectives, nouns and verbs.
constexpr const char16_t* kAdverbExceptions =
    u"emily, beverly, shelly, carly, kimberly, lilly, milly, ally, everly, waverly, marly, "
    u"charly, kaly, kelly, molly, holly, polly, dolly, sally, billy, willy, tilly, nelly, "
    u"wally, lily, cally, elly, daly, connolly, reilly, bradly, ashly, shirly, early, family, "
    u"reply, apply, supply, rally, belly, jelly, likely, unlikely, lonely, lovely, friendly, "
    u"unfriendly, silly, chilly, hilly, bully, daily, hourly, weekly, monthly, yearly, "
    u"nightly, italy, folly, tally, rely, imply, comply, multiply, butterfly, dragonfly, "
    u"firefly, assembly, anomaly, melancholy, monopoly, oily, wily, burly, curly, surly, "
    u"elderly, orderly, disorderly, deadly, deathly, ghostly, costly, worldly, homely, comely, "
    u"manly, womanly, timely, untimely, jolly, telly, wooly, woolly, steely, smelly, bubbly, "
    u"giggly, wobbly, wriggly, cuddly, gully, sully, filly, sicily, prickly, crinkly, sparkly, "
    u"crumbly, grizzly, bristly, ghastly, gnarly, gravelly, heavenly, kingly, queenly, "
    u"princely, cowardly, scholarly, motherly, fatherly, brotherly, sisterly, beastly, goodly, "
    u"sickly, kindly, lively, measly, mealy, pearly, portly, shapely, sightly, sprightly, "
    u"stately, unruly, unsightly, unworldly, philly, dilly, hillbilly, panoply, underbelly, "
    u"fly, ply, sly, only, holy, ugly, july";

// Words too common to count as repeated (contractions with the straight apostrophe).
constexpr const char16_t* kStopWords =
    u"about, above, across, after, again, against, along, although, among, another, anyone, "
    u"anything, around, because, before, behind, being, below, beneath, beside, besides, "
    u"between, beyond, cannot, could, during, either, every, everyone, everything, first, "
    u"having, herself, himself, inside, itself, might, myself, neither, never, nothing, other, "
    u"others, ought, outside, second, shall, should, since, someone, something, still, their, "
    u"theirs, there, these, those, though, through, throughout, toward, towards, under, "
    u"underneath, until, where, whether, which, while, whose, within, without, would, "
    u"yourself, themselves, ourselves, whatever, whenever, wherever, whoever, alone, almost, "
    u"already, always, anyway, aside, doesn't, didn't, don't, isn't, wasn't, weren't, aren't, "
    u"won't, hasn't, haven't, hadn't, couldn't, wouldn't, shouldn't, later, earlier, maybe, "
    u"rather, quite, least, often, twice, thrice, somewhere, anywhere, everywhere, nowhere, "
    u"looks, looked, looking, turns, turned, turning, walks, walked, walking, pulls, pulled, "
    u"opens, opened, closes, closed, stares, stared, takes, grabs, moves, moving, steps, "
    u"holds, stops, starts, watches, reaches, picks, drops, enters, exits, leans, smiles, "
    u"shakes, glances, crosses, stands, waits, pushes, throws, comes, begins, continues, "
    u"follows, heads, checks, hands, tries, keeps, makes, gives, finds, leaves, nods, slides, "
    u"rises, falls, climbs, lifts, points, pauses, listens, notices, freezes, backs, spins, "
    u"sinks, settles, beats";

// The separator is exactly a comma and a space, and repeated entries collapse in the set. Entries
// must be lower case, because the callers lower-case a word before looking it up.
QSet<QString> wordSet(const char16_t* list) {
    const QStringList words = QString::fromUtf16(list).split(QStringLiteral(", "));
    return QSet<QString>(words.cbegin(), words.cend());
}

const QSet<QString>& passiveAdjectives() {
    static const QSet<QString> words = wordSet(kPassiveAdjectives);
    return words;
}

const QSet<QString>& adverbExceptions() {
    static const QSet<QString> words = wordSet(kAdverbExceptions);
    return words;
}

const QSet<QString>& stopWords() {
    static const QSet<QString> words = wordSet(kStopWords);
    return words;
}

// A form of "be" or "get", an optional adverb, then a participle.
const icu::RegexPattern& passivePattern() {
    // The irregular participles are joined into the same group as the regular "-ed" forms, so "was
    // quickly taken" and "is painted" both match. The closing word boundary makes the order of the
    // alternatives harmless: on "borne" the engine tries "born" first, fails at the boundary and
    // goes on to "borne". Some words, such as "worn" and "lit", are also in the adjective list;
    // there the adjective list wins, because matches() checks it afterwards.
    static const icu::RegexPattern* const pattern = [] {
        const QString source =
            QStringLiteral(
                "\\b(?:am|is|are|was|were|be|been|being|get|gets|got|gotten)\\s+"
                "(?:[A-Za-z]+ly\\s+)?(?:[A-Za-z]{2,}ed|") +
            QString::fromUtf16(kIrregularParticiples).split(QStringLiteral(", ")).join(u'|') +
            QStringLiteral(")\\b");
        return text::compiledPattern(reinterpret_cast<const char16_t*>(source.utf16()),
                                     UREGEX_CASE_INSENSITIVE);
    }();
    return *pattern;
}

// Needs at least three letters before "ly", so "only" and "ugly" do not match, while "early" does
// and has to be caught by the exception list. The pattern is case-sensitive and wants a lower-case
// "ly": "Quickly" matches, "QUICKLY" does not.
const icu::RegexPattern& adverbPattern() {
    static const icu::RegexPattern* const pattern =
        text::compiledPattern(u"\\b[A-Za-z]{3,}ly\\b", 0);
    return *pattern;
}

// Matches "we're" on its own, with either apostrophe, or "we" followed by at most one filler word
// and a listed verb: "we see", "we now see", "we don't see". The final boundary keeps "we seem"
// from matching as "we see".
const icu::RegexPattern& cameraPattern() {
    static const icu::RegexPattern* const pattern = text::compiledPattern(
        u"\\bwe(?:['\u2019]re|\\s+(?:(?:can|can't|cannot|also|now|then|still|don't|do)\\s+)?"
        u"(?:see|hear|watch|follow|notice|find|pull|push|cut|zoom|pan|track|reveal|glimpse|meet|"
        u"move|catch|return|discover|realize|realise|are))\\b",
        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

// Covers present-tense and "-ing" forms, not past ones: "realizes" and "realizing" match,
// "realized" does not, as the boundary fails before the "d". Of "feel" only the form "feels" is
// listed.
const icu::RegexPattern& interiorPattern() {
    static const icu::RegexPattern* const pattern = text::compiledPattern(
        u"\\b(?:thinks?|thinking|wonders?|wondering|remembers?|remembering|realiz(?:es?|ing)|"
        u"realis(?:es?|ing)|decides?|deciding|knows?|knowing|feels|hopes?|hoping|wants?|wanting|"
        u"believes?|believing|considers?|considering|recalls?|recalling|understands?|"
        u"understanding|imagines?|imagining|regrets?|regretting|ponders?|pondering|"
        u"contemplates?|contemplating|recognizes?|recognises?|recognizing|recognising)\\b",
        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

// A word starts with a letter and may hold apostrophes, even at its end, so "dogs'" is matched
// whole and normalizedWord() strips the apostrophe later. Hyphens and digits end a word.
const icu::RegexPattern& wordPattern() {
    static const icu::RegexPattern* const pattern =
        text::compiledPattern(u"[A-Za-z][A-Za-z'\u2019]*", 0);
    return *pattern;
}

// Makes sure every shared table exists; called before the first check so that the one-time
// initialisation happens at a predictable point.
void warmTables() {
    // The static's initialiser runs once however many checkers are built. A table left out of this
    // list would still be built on its first use, only later, in the middle of a check.
    static const bool warmed = [] {
        passiveAdjectives();
        adverbExceptions();
        stopWords();
        passivePattern();
        adverbPattern();
        cameraPattern();
        interiorPattern();
        wordPattern();
        return true;
    }();
    (void)warmed;
}

// The regex helper gives start and end, while Utf16Range holds start and length: the pair 4 and 9
// becomes location 4, length 5.
Utf16Range rangeOf(const std::pair<qsizetype, qsizetype>& match) {
    return Utf16Range{match.first, match.second - match.first};
}

QString decimal(std::int64_t value) {
    return QString::number(value);
}

QString quoted(const QString& text) {
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

// Stable order by location, the longer of two matches at one location first; a match that starts
// before the end of the last kept match is dropped.
std::vector<StyleCheckMatch> phraseOrder(std::vector<StyleCheckMatch> matches) {
    // In "is quickly taken" the passive match covers 0 to 16 and the adverb starts at 3, so the
    // adverb is dropped. When two matches have the same range, the stable sort keeps the one that
    // was added first, so the order in which callers collect matches decides which message is
    // shown.
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
        if (a.range.location != b.range.location) {
            return a.range.location < b.range.location;
        }
        return a.range.length > b.range.length;
    });
    std::vector<StyleCheckMatch> kept;
    kept.reserve(matches.size());
    for (StyleCheckMatch& match : matches) {
        // A match that starts exactly where the last one ends does not overlap it and is kept.
        if (kept.empty() || match.range.location >= kept.back().range.end()) {
            kept.push_back(std::move(match));
        }
    }
    return kept;
}

// The pieces of a text between spaces, tabs and line feeds.
QString lastPieceOf(const QString& text) {
    // Skips white space at the end, then walks back to the white space before the last word: "was
    // badly worn" gives "worn". Empty or blank text gives an empty string.
    qsizetype end = text.size();
    while (end > 0 &&
           (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t' || text.at(end - 1) == u'\n')) {
        --end;
    }
    qsizetype start = end;
    while (start > 0 && text.at(start - 1) != u' ' && text.at(start - 1) != u'\t' &&
           text.at(start - 1) != u'\n') {
        --start;
    }
    return text.mid(start, end - start);
}

}  // namespace

// ---- StyleCheckLineCache ----

void StyleCheckLineCache::removeAll() {
    if (!m_entries.empty()) {
        m_entries.clear();  // keeps the bucket array
    }
}

// The type is part of the key because the same text gets different matches as an action and as a
// parenthetical. The null character keeps the two parts apart; without it, type "ab" with text "c"
// and type "a" with text "bc" would share a key.
QString StyleCheckLineCache::lineKey(ElementType type, const QString& text) {
    QString key = rawValue(type);
    key.reserve(key.size() + 1 + text.size());
    key.append(QChar(u'\0'));
    key.append(text);
    return key;
}

// The pointer leads into the cache itself and must not be kept across store(), adopt() or
// removeAll(), which may replace or clear the entry.
const StyleCheckLineCache::Entry* StyleCheckLineCache::entry(ElementType type,
                                                             const QString& text) const {
    const auto found = m_entries.find(lineKey(type, text));
    return found == m_entries.end() ? nullptr : &found->second;
}

void StyleCheckLineCache::store(std::vector<StyleCheckMatch> matches,
                                std::optional<std::vector<Word>> words, ElementType type,
                                const QString& text) {
    // A full cache is emptied as a whole instead of dropping single entries, so no record of use
    // has to be kept. The new entry is stored after the clearing and survives it.
    if (count() >= m_capacity) {
        removeAll();
    }
    m_entries.insert_or_assign(lineKey(type, text), Entry{std::move(matches), std::move(words)});
}

// Entries hold only for the settings they were computed with. The pointer comparison covers
// repeated checks by one checker cheaply; the byte comparison lets another checker with equal
// settings go on using the entries. If either side is null, the entries are dropped.
void StyleCheckLineCache::adopt(const std::shared_ptr<const QByteArray>& configuration) {
    if (m_configuration == configuration) {
        return;
    }
    if (!m_configuration || !configuration || *m_configuration != *configuration) {
        removeAll();
    }
    // Taken over even when the bytes are equal, so that the next call with this checker stops at
    // the pointer comparison.
    m_configuration = configuration;
}

// ---- StyleChecker ----

StyleChecker::StyleChecker(const std::vector<QString>& characterCues,
                           std::set<StyleCheckCategory> enabledCategories, Options options)
    : m_enabledCategories(std::move(enabledCategories)), m_options(options) {
    warmTables();
    for (const QString& cue : characterCues) {
        for (const QString& piece :
             text::splitAtSpacesAndHyphens(ProductionHighlightClassifier::normalizedCue(cue))) {
            // Cue words go through the same normalisation as the words tested against them later,
            // so a cue piece "HOLLY" also exempts "Holly's" in the text. A piece made only of
            // apostrophes ends up empty and is left out.
            const QString word = normalizedWord(piece);
            if (!word.isEmpty()) {
                m_cueWords.insert(word);
            }
        }
    }

    // The configuration in one byte string: categories, options and the sorted cue words.
    QByteArray configuration;
    // This string tells a cache whether its entries still apply. A new option or word source that
    // changes what matches() or candidateWords() returns has to be added here, or a cache would go
    // on serving results of the old settings. The categories come from an ordered set, so their
    // order is fixed.
    for (StyleCheckCategory category : m_enabledCategories) {
        configuration.append(rawValue(category).toLatin1()).append(',');
    }
    configuration.append(';');
    for (std::int64_t value :
         {m_options.maxActionLines, m_options.actionCharsPerLine, m_options.maxDialogueLines,
          m_options.dialogueCharsPerLine, m_options.minRepeatedWordLength}) {
        configuration.append(QByteArray::number(qlonglong(value))).append(',');
    }
    QStringList words(m_cueWords.cbegin(), m_cueWords.cend());
    // The set's iteration order can differ between two equal sets; sorting gives equal settings
    // equal bytes.
    words.sort();
    for (const QString& word : words) {
        configuration.append(';').append(word.toUtf8());
    }
    // Shared ownership lets a cache keep the configuration after the checker is gone.
    m_configuration = std::make_shared<const QByteArray>(std::move(configuration));
}

QString StyleChecker::normalizedWord(const QString& word) {
    QString normal = text::lowerCased(word);
    normal.replace(u'\u2019', u'\'');
    qsizetype begin = 0;
    qsizetype end = normal.size();
    while (begin < end && normal.at(begin) == u'\'') {
        ++begin;
    }
    while (end > begin && normal.at(end - 1) == u'\'') {
        --end;
    }
    normal = normal.mid(begin, end - begin);
    if (normal.endsWith(u"'s")) {
        normal.chop(2);
    }
    return normal;
}

std::int64_t StyleChecker::estimatedLines(const QString& of, std::int64_t charsPerLine) {
    // Guards the division below. With an estimate of 0, a length rule stays silent unless its
    // limit is negative.
    if (charsPerLine <= 0) {
        return 0;
    }
    std::int64_t lines = 0;
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the text closes the last stretch
    // just as a line feed does. Empty stretches add nothing: at 60 characters per line, "ab", a
    // blank line and "cd" count as 2.
    for (qsizetype i = 0; i <= of.size(); ++i) {
        if (i < of.size() && of.at(i) != u'\n') {
            continue;
        }
        if (i > start) {
            const std::int64_t characters = text::graphemeCount(of.mid(start, i - start));
            // Rounds up. At 60 characters per line, 60 characters give 119 / 60 = 1 line and 61
            // give 120 / 60 = 2. Characters are graphemes, so a base letter with a combining
            // accent counts once.
            lines += (characters + charsPerLine - 1) / charsPerLine;
        }
        start = i + 1;
    }
    return lines;
}

std::vector<StyleCheckMatch> StyleChecker::matches(const QString& inLine, ElementType type) const {
    std::vector<StyleCheckMatch> result;
    if (m_enabledCategories.empty() || text::isBlankText(inLine)) {
        return result;
    }
    const bool isAction = type == ElementType::action;
    // Of the other types only parentheticals go on, and only the adverb rule applies to them. Long
    // speeches and repeated words depend on neighbouring paragraphs and are left to check().
    if (!isAction && !isAnyParenthetical(type)) {
        return result;
    }
    const auto enabled = [this](StyleCheckCategory category) {
        return m_enabledCategories.contains(category);
    };

    std::vector<StyleCheckMatch> phrases;
    std::optional<StyleCheckMatch> longAction;
    if (isAction) {
        if (enabled(StyleCheckCategory::passiveVoice)) {
            for (const auto& match : text::matchRanges(passivePattern(), inLine)) {
                const QString matched = inLine.mid(match.first, match.second - match.first);
                // Only the last word of the match, the participle, decides: "was tired" describes
                // a state and is skipped, "was taken" is reported.
                if (passiveAdjectives().contains(text::lowerCased(lastPieceOf(matched)))) {
                    continue;
                }
                phrases.push_back(
                    StyleCheckMatch{rangeOf(match), StyleCheckCategory::passiveVoice,
                                    QStringLiteral("Passive voice \u2014 ") + quoted(matched) +
                                        QStringLiteral(". Say who does it: put the actor first.")});
            }
        }
        if (enabled(StyleCheckCategory::unfilmable)) {
            // Camera matches are collected before interior ones. "we realize" fits both patterns,
            // as 0 to 10 and as 3 to 10; phraseOrder() keeps the camera match because it starts
            // first.
            for (const auto& match : text::matchRanges(cameraPattern(), inLine)) {
                const QString matched = inLine.mid(match.first, match.second - match.first);
                phrases.push_back(StyleCheckMatch{
                    rangeOf(match), StyleCheckCategory::unfilmable,
                    QStringLiteral("Camera direction \u2014 ") + quoted(matched) +
                        QStringLiteral(" can't be shot. Write what is on screen.")});
            }
            for (const auto& match : text::matchRanges(interiorPattern(), inLine)) {
                const QString matched = inLine.mid(match.first, match.second - match.first);
                phrases.push_back(StyleCheckMatch{
                    rangeOf(match), StyleCheckCategory::unfilmable,
                    QStringLiteral("Unfilmable \u2014 ") + quoted(matched) +
                        QStringLiteral(": an audience can't see what a character thinks or "
                                       "feels. Show it.")});
            }
        }
        if (enabled(StyleCheckCategory::longAction)) {
            const std::int64_t estimate = estimatedLines(inLine, m_options.actionCharsPerLine);
            // A paragraph that exactly reaches the limit passes.
            if (estimate > m_options.maxActionLines) {
                longAction = StyleCheckMatch{
                    Utf16Range{0, inLine.size()}, StyleCheckCategory::longAction,
                    QStringLiteral("Action runs about ") + decimal(estimate) +
                        QStringLiteral(" lines \u2014 break it up so the eye keeps moving (") +
                        decimal(m_options.maxActionLines) + QStringLiteral(" or fewer).")};
            }
        }
    }
    if (enabled(StyleCheckCategory::adverb)) {
        for (const auto& match : text::matchRanges(adverbPattern(), inLine)) {
            const QString word = inLine.mid(match.first, match.second - match.first);
            // The second test exempts names of characters in this script that look like adverbs
            // but are not in the fixed list.
            if (adverbExceptions().contains(text::lowerCased(word)) ||
                m_cueWords.contains(normalizedWord(word))) {
                continue;
            }
            phrases.push_back(
                StyleCheckMatch{rangeOf(match), StyleCheckCategory::adverb,
                                QStringLiteral("Adverb \u2014 ") + quoted(word) +
                                    QStringLiteral(". Cut it, or pick a verb that carries it.")});
        }
    }

    // Kept out of phraseOrder() on purpose: its range starts at 0 and spans the whole line, so
    // every phrase match would count as overlapping and be dropped.
    if (longAction) {
        result.push_back(std::move(*longAction));
    }
    for (StyleCheckMatch& match : phraseOrder(std::move(phrases))) {
        result.push_back(std::move(match));
    }
    return result;
}

std::vector<StyleCheckLineCache::Word> StyleChecker::candidateWords(const QString& text) const {
    std::vector<StyleCheckLineCache::Word> words;
    for (const auto& match : text::matchRanges(wordPattern(), text)) {
        QString word = normalizedWord(text.mid(match.first, match.second - match.first));
        // Length and word lists are checked on the normalised form, while the stored range still
        // covers the word as written. "Lantern's" and "lantern" therefore count as the same word;
        // "lanterns" is a different one, since plurals are not reduced.
        if (text::graphemeCount(word) < m_options.minRepeatedWordLength ||
            stopWords().contains(word) || m_cueWords.contains(word)) {
            continue;
        }
        words.push_back(StyleCheckLineCache::Word{rangeOf(match), std::move(word)});
    }
    return words;
}

std::vector<std::vector<StyleCheckMatch>> StyleChecker::check(const std::vector<Line>& lines,
                                                              StyleCheckLineCache* cache) const {
    const std::size_t n = lines.size();
    std::vector<std::vector<StyleCheckMatch>> result(n);
    if (m_enabledCategories.empty()) {
        return result;
    }
    if (cache != nullptr) {
        // Must come before the first lookup, otherwise entries made under other settings could be
        // returned.
        cache->adopt(m_configuration);
    }
    const bool repeatedWords = m_enabledCategories.contains(StyleCheckCategory::repeatedWord);

    // Per paragraph: its own matches and candidate words, from the cache where it has them.
    std::vector<std::optional<std::vector<StyleCheckLineCache::Word>>> words(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Line& line = lines[i];
        if (cache != nullptr) {
            if (const StyleCheckLineCache::Entry* entry = cache->entry(line.type, line.text)) {
                // Matches and words are copied out of the entry, because a later store() in this
                // loop may clear the cache.
                result[i] = entry->matches;
                words[i] = entry->words;
                continue;
            }
        }
        result[i] = matches(line.text, line.type);
        // Paragraphs that are not actions keep an empty optional, and the scene pass below skips
        // them.
        if (line.type == ElementType::action && repeatedWords) {
            words[i] = candidateWords(line.text);
        }
        if (cache != nullptr) {
            // Stored before the long-speech and repeated-word passes run. Those results depend on
            // the surrounding paragraphs, so they must stay out of entries that are found by type
            // and text alone.
            cache->store(result[i], words[i], line.type, line.text);
        }
    }

    // Long speeches: a cue, then its dialogue paragraphs (parentheticals pass) until any other
    // paragraph; the next cue both ends a speech and starts the next.
    if (m_enabledCategories.contains(StyleCheckCategory::longDialogue)) {
        std::size_t i = 0;
        while (i < n) {
            if (!isAnyCharacterCue(lines[i].type)) {
                ++i;
                continue;
            }
            std::int64_t total = 0;
            std::vector<std::size_t> dialogue;
            std::size_t j = i + 1;
            for (; j < n; ++j) {
                const ElementType type = lines[j].type;
                if (isAnyDialogueBody(type)) {
                    // The estimate adds up over the whole speech, so several short paragraphs can
                    // exceed the limit together. Parentheticals neither add to it nor end the
                    // speech.
                    total += estimatedLines(lines[j].text, m_options.dialogueCharsPerLine);
                    dialogue.push_back(j);
                } else if (!isAnyParenthetical(type)) {
                    break;
                }
            }
            if (total > m_options.maxDialogueLines) {
                const QString reason = QStringLiteral("Speech runs about ") + decimal(total) +
                                       QStringLiteral(
                                           " lines \u2014 long speeches slow the read; trim, or "
                                           "break it with action.");
                for (const std::size_t d : dialogue) {
                    // The same message goes on each dialogue paragraph of the speech, in front of
                    // the matches already there, because it concerns the whole paragraph.
                    result[d].insert(result[d].begin(),
                                     StyleCheckMatch{Utf16Range{0, lines[d].text.size()},
                                                     StyleCheckCategory::longDialogue, reason});
                }
            }
            // Continues at the paragraph that ended the speech, not after it, since that may be
            // the next cue. As j is at least i + 1, the loop moves forward each time.
            i = j;
        }
    }

    // Repeated words per scene: candidate words of the scene's action paragraphs that occur at
    // least twice.
    if (repeatedWords) {
        // Points into the words vector, which must not be changed until the last scene has been
        // closed.
        struct SceneWord {
            std::size_t line;
            const StyleCheckLineCache::Word* word;
        };
        std::vector<std::vector<StyleCheckMatch>> repeated(n);
        std::vector<SceneWord> scene;
        QHash<QString, std::int64_t> counts;
        // Counts in a first pass and reports in a second, because even the first occurrence has to
        // state the scene's total: a word used three times gets three matches that each say 3.
        // Clearing both containers at the end keeps one scene's words from counting in the next.
        const auto closeScene = [&] {
            for (const SceneWord& entry : scene) {
                counts[entry.word->word] += 1;
            }
            for (const SceneWord& entry : scene) {
                const std::int64_t count = counts.value(entry.word->word);
                if (count >= 2) {
                    repeated[entry.line].push_back(StyleCheckMatch{
                        entry.word->range, StyleCheckCategory::repeatedWord,
                        quoted(entry.word->word) + QStringLiteral(" appears ") + decimal(count) +
                            QStringLiteral(" times in this scene \u2014 vary it, or make the "
                                           "echo deliberate.")});
                }
            }
            scene.clear();
            counts.clear();
        };
        for (std::size_t i = 0; i < n; ++i) {
            // Action text before the first heading forms a group of its own, closed by that
            // heading.
            if (lines[i].type == ElementType::sceneHeading) {
                closeScene();
            } else if (lines[i].type == ElementType::action && words[i]) {
                for (const StyleCheckLineCache::Word& word : *words[i]) {
                    scene.push_back(SceneWord{i, &word});
                }
            }
        }
        // No heading follows the last scene, so it has to be closed here.
        closeScene();

        for (std::size_t i = 0; i < n; ++i) {
            if (repeated[i].empty()) {
                continue;
            }
            std::vector<StyleCheckMatch> merged;
            std::vector<StyleCheckMatch> phrases;
            // Paragraph-level matches are set aside, in their order, because their full-width
            // ranges would push out the phrase matches in phraseOrder().
            for (StyleCheckMatch& match : result[i]) {
                if (isParagraphLevel(match.category)) {
                    merged.push_back(std::move(match));
                } else {
                    phrases.push_back(std::move(match));
                }
            }
            // Added after the existing phrase matches, so an adverb keeps its adverb message when
            // the same word is also repeated. In "is painted" the passive match hides the repeated
            // "painted", but that occurrence still counts towards the total shown elsewhere.
            for (StyleCheckMatch& match : repeated[i]) {
                phrases.push_back(std::move(match));
            }
            for (StyleCheckMatch& match : phraseOrder(std::move(phrases))) {
                merged.push_back(std::move(match));
            }
            result[i] = std::move(merged);
        }
    }
    return result;
}

std::vector<StyleChecker::ElementMatch> StyleChecker::matches(
    const std::vector<ScriptElement>& in) const {
    std::vector<Line> lines;
    lines.reserve(in.size());
    for (const ScriptElement& element : in) {
        // Each element gives one line, with missing content as empty text, so a position in the
        // result is also the element's index.
        lines.emplace_back(element.type, element.content.value_or(QString()));
    }
    // Runs without a cache, so each call computes every paragraph afresh.
    const auto checked = check(lines, nullptr);
    std::vector<ElementMatch> result;
    for (std::size_t i = 0; i < checked.size(); ++i) {
        for (const StyleCheckMatch& match : checked[i]) {
            result.push_back(ElementMatch{qsizetype(i), match});
        }
    }
    return result;
}

}  // namespace vivevod
