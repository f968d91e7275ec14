/*
 * Checks that StyleCheckLineCache speeds StyleChecker::check up without changing its results. The
 * first tests drive the cache directly through store, entry and setCapacity. The next ones hand it
 * to a checker and look at the entries left behind, which are keyed by element type and text and
 * hold matches plus optional candidate words for the repeated-word rule. The last test compares
 * cached with uncached checks over generated scripts, where the uncached result is the reference.
 * Passing a null cache pointer, or none, checks without caching.
 */
#include "analysis/StyleCheckLineCache.h"
#include "analysis/StyleChecker.h"

#include "AnalysisTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::analysistest;

namespace {

using Line = StyleChecker::Line;
using Category = StyleCheckCategory;
using Results = std::vector<std::vector<StyleCheckMatch>>;

// Only the location varies, which is enough to tell in a comparison which store an entry came
// from.
StyleCheckMatch someMatch(qsizetype location) {
    return StyleCheckMatch{Utf16Range{location, 1}, Category::adverb, QStringLiteral("r")};
}

// Deterministic pseudo-random numbers.
struct Lcg {
    // The seed is the whole state, so a failing seed rebuilds the same script. Unsigned arithmetic
    // wraps modulo 2^64, which the generator relies on.
    quint64 state;
    int next(int bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of a generator modulo a power of two repeat after short periods, so the
        // upper 31 bits are used. The result lies in 0 to bound - 1, and bound has to be positive,
        // since zero would divide by zero.
        return int((state >> 33) % quint64(bound));
    }
};

// A script of paragraphs drawn from fragments that trigger every rule, with repeats so that the
// cache gets hits, and scene headings so that repeated words are counted per scene.
std::vector<Line> variedScript(quint64 seed, int count) {
    // The run of 130 letters is too short to be a long action alone, but drawn twice with a space
    // it makes 261 characters, beyond the 240 that are still accepted. The accented and emoji
    // fragment mixes composed, decomposed and surrogate-pair characters, so that match offsets
    // differ from character counts.
    static const QStringList fragments = {
        QStringLiteral("The crate was opened by Dooly."),
        QStringLiteral("We see the harbour slowly."),
        QStringLiteral("She thinks about the lantern."),
        QStringLiteral("Lanterns sway; the lantern\u2019s glass was broken."),
        QStringLiteral("Emily quietly hammered the crate."),
        QStringLiteral("He is tired."),
        QStringLiteral("A harbour, a crate, a harbour."),
        QStringLiteral("(angrily)"),
        QStringLiteral("We\u2019re inside the boathouse. Nothing moves."),
        QString(130, u'x'),
        QStringLiteral("\u00C9lan \u00E9lan e\u0301lan, \U0001F600 crates\ncrates"),
        QStringLiteral("  "),
    };
    // Action fills three of the twelve places and is drawn about a quarter of the time, because
    // most rules look at action paragraphs.
    static const std::vector<ElementType> types = {
        ElementType::action,
        ElementType::action,
        ElementType::action,
        ElementType::character,
        ElementType::dialogue,
        ElementType::parenthetical,
        ElementType::dualDialogue,
        ElementType::sceneHeading,
        ElementType::transition,
        ElementType::dualDialogueCharacter,
        ElementType::dualDialogueParenthetical,
        ElementType::lyric,
    };
    Lcg rng{seed};
    std::vector<Line> lines;
    for (int i = 0; i < count; ++i) {
        // The order of the draws is part of the script: type, fragment, then the one-in-three
        // chance of a second fragment. One more draw here would change everything after it for
        // every seed.
        const ElementType type = types[std::size_t(rng.next(int(types.size())))];
        QString text = fragments.at(rng.next(int(fragments.size())));
        if (rng.next(3) == 0) {
            text += u' ' + fragments.at(rng.next(int(fragments.size())));
        }
        lines.emplace_back(type, text);
    }
    return lines;
}

}  // namespace

class StyleCheckCacheTest : public QObject {
    Q_OBJECT

  private slots:
    void newCacheIsEmpty() {
        StyleCheckLineCache cache(20000);
        QCOMPARE(cache.count(), 0);
        // Emptying an empty cache has to be harmless and must leave the capacity as it was.
        cache.removeAll();
        QCOMPARE(cache.count(), 0);
        QCOMPARE(cache.capacity(), 20000);
        QCOMPARE(cache.entry(ElementType::action, QString()), nullptr);
    }

    void fullCacheEmptiesItself() {
        StyleCheckLineCache cache(3);
        for (int i = 0; i < 3; ++i) {
            cache.store({someMatch(i)}, std::nullopt, ElementType::action, QString::number(i));
        }
        QCOMPARE(cache.count(), 3);
        // The cache is full with "0", "1" and "2". The fourth store drops all three and then adds
        // its own entry, so the count becomes 1 and not 3.
        cache.store({someMatch(3)}, std::nullopt, ElementType::action, QStringLiteral("3"));
        QCOMPARE(cache.count(), 1);
        QCOMPARE(cache.entry(ElementType::action, QStringLiteral("0")), nullptr);
        const auto* fourth = cache.entry(ElementType::action, QStringLiteral("3"));
        QVERIFY(fourth != nullptr);
        QCOMPARE(fourth->matches, std::vector<StyleCheckMatch>{someMatch(3)});
        QCOMPARE(fourth->words, std::nullopt);

        cache.setCapacity(1);  // takes effect at the next store
        QCOMPARE(cache.count(), 1);
        // An empty word list is not the same as no word list: std::nullopt says that no candidate
        // words were gathered, an empty vector that there were none to find. The cache has to keep
        // the two apart.
        cache.store({}, std::vector<StyleCheckLineCache::Word>{}, ElementType::action,
                    QStringLiteral("4"));
        QCOMPARE(cache.count(), 1);
        QVERIFY(cache.entry(ElementType::action, QStringLiteral("4"))->words.has_value());
    }

    void zeroCapacityKeepsTheLastEntry() {
        StyleCheckLineCache cache(0);
        // Emptying comes before inserting, so even a capacity of zero leaves the newest entry in
        // place. The real upper bound is therefore the larger of capacity and 1.
        cache.store({}, std::nullopt, ElementType::action, QStringLiteral("a"));
        QCOMPARE(cache.count(), 1);
        cache.store({}, std::nullopt, ElementType::action, QStringLiteral("b"));
        QCOMPARE(cache.count(), 1);
        QVERIFY(cache.entry(ElementType::action, QStringLiteral("b")) != nullptr);
        QCOMPARE(cache.entry(ElementType::action, QStringLiteral("a")), nullptr);
    }

    void keyIsTypeAndText() {
        StyleCheckLineCache cache(100);
        const StyleChecker checker({}, everyRule, editorOptions);
        checker.check(
            {
                Line(ElementType::sceneHeading, QStringLiteral("INT. BARN - DAY")),
                Line(ElementType::action, QStringLiteral("INT. BARN - DAY")),
                Line(ElementType::action, QStringLiteral("Hay bales.")),
                Line(ElementType::sceneHeading, QStringLiteral("EXT. FIELD")),
                Line(ElementType::action, QStringLiteral("Hay bales.")),
            },
            &cache);
        // Five lines make four entries. "INT. BARN - DAY" is stored once as a heading and once as
        // action, while both "Hay bales." paragraphs share one key.
        QCOMPARE(cache.count(), 4);
        // Candidate words are gathered for action but not for headings, although every rule is
        // enabled.
        QVERIFY(cache.entry(ElementType::action, QStringLiteral("Hay bales."))->words.has_value());
        QVERIFY(!cache.entry(ElementType::sceneHeading, QStringLiteral("INT. BARN - DAY"))
                     ->words.has_value());
        // A text with a NUL inside cannot pass for another type's key.
        QCOMPARE(
            cache.entry(ElementType::action, QStringLiteral("Hay bales.").prepend(QChar(u'\0'))),
            nullptr);
    }

    // A paragraph stored with its candidate words and met again in another scene still counts
    // in that scene.
    void cachedWordsCountInEveryScene() {
        StyleCheckLineCache cache(100);
        const StyleChecker checker({}, everyRule, editorOptions);
        const std::vector<Line> lines = {
            Line(ElementType::action, QStringLiteral("Lanterns sway.")),
            Line(ElementType::sceneHeading, QStringLiteral("INT. A")),
            Line(ElementType::action, QStringLiteral("Lanterns sway.")),
            Line(ElementType::action, QStringLiteral("More lanterns.")),
        };
        const Results first = checker.check(lines, &cache);
        QCOMPARE(cache.count(), 3);
        QVERIFY(first[0].empty());
        QCOMPARE(first[2].size(), std::size_t(1));
        QCOMPARE(checker.check(lines, &cache), first);
        QCOMPARE(checker.check(lines, nullptr), first);
    }

    void nothingEnabledLeavesTheCacheAlone() {
        StyleCheckLineCache cache(100);
        const StyleChecker full({}, everyRule, editorOptions);
        full.check({Line(ElementType::action, QStringLiteral("Rain."))}, &cache);
        const StyleChecker none({}, {}, editorOptions);
        const Results results =
            none.check({Line(ElementType::action, QStringLiteral("Other rain."))}, &cache);
        // Results(1) is one empty list, as there is still one list per line.
        QCOMPARE(results, Results(1));
        // This checker's configuration differs from the one that filled the cache, yet with
        // nothing enabled it neither stores nor empties.
        QCOMPARE(cache.count(), 1);
        QVERIFY(cache.entry(ElementType::action, QStringLiteral("Rain.")) != nullptr);
    }

    // A cache filled by a checker of another configuration is emptied before use, so a checker
    // that enables repeated words never reads entries stored without candidate words.
    void otherConfigurationEmptiesTheCache() {
        StyleCheckLineCache cache(100);
        const std::vector<Line> lines = {
            Line(ElementType::action, QStringLiteral("Lanterns sway.")),
            Line(ElementType::action, QStringLiteral("Lanterns glow.")),
        };
        const StyleChecker withoutRepeats({}, {Category::adverb}, editorOptions);
        withoutRepeats.check(lines, &cache);
        // With only the adverb rule on, entries are stored without candidate words. Reusing them
        // for repeated words would lose the "Lanterns" marks expected below.
        QVERIFY(!cache.entry(ElementType::action, lines[0].text)->words.has_value());

        const StyleChecker withRepeats({}, {Category::adverb, Category::repeatedWord},
                                       editorOptions);
        const Results results = withRepeats.check(lines, &cache);
        QCOMPARE(results, withRepeats.check(lines, nullptr));
        QCOMPARE(results[0].size(), std::size_t(1));
        QVERIFY(cache.entry(ElementType::action, lines[0].text)->words.has_value());

        // An equal configuration keeps the entries.
        const StyleChecker same({}, {Category::repeatedWord, Category::adverb}, editorOptions);
        same.check({Line(ElementType::action, QStringLiteral("New."))}, &cache);
        // Two old entries plus "New." make three; an emptied cache would hold one.
        QCOMPARE(cache.count(), 3);
    }

    // The cache never changes a result: over varied scripts, checkers and capacities (including
    // ones that empty the cache in the middle of a check), after edits and with a cache shared
    // between checkers.
    void cachedEqualsUncached_data() {
        QTest::addColumn<int>("capacity");
        QTest::newRow("editor capacity") << 20000;
        QTest::newRow("small: emptied during checks") << 7;
        QTest::newRow("one entry") << 1;
        QTest::newRow("zero") << 0;
    }

    void cachedEqualsUncached() {
        QFETCH(int, capacity);
        // The checkers differ in cues, enabled rules and options. The fourth has limits so low
        // that short paragraphs already count as long, and the last has every option at zero.
        const std::vector<StyleChecker> checkers = {
            StyleChecker({}, everyRule, editorOptions),
            StyleChecker({QStringLiteral("DOOLY"), QStringLiteral("EMILY (V.O.)")}, everyRule,
                         editorOptions),
            StyleChecker({}, {Category::repeatedWord, Category::longDialogue}, editorOptions),
            StyleChecker({}, {Category::adverb, Category::passiveVoice, Category::longAction},
                         StyleChecker::Options{1, 20, 1, 10, 3}),
            StyleChecker({}, everyRule, StyleChecker::Options{0, 0, 0, 0, 0}),
        };
        // This cache outlives all seeds and checkers, so it keeps meeting entries from another
        // configuration. The own cache below belongs to one checker and one script.
        StyleCheckLineCache shared(capacity);
        std::set<Category> seen;
        for (quint64 seed = 1; seed <= 12; ++seed) {
            std::vector<Line> lines = variedScript(seed, 60);
            for (const StyleChecker& checker : checkers) {
                StyleCheckLineCache own(capacity);
                const Results expected = checker.check(lines, nullptr);
                for (const auto& list : expected) {
                    for (const StyleCheckMatch& match : list) {
                        seen.insert(match.category);
                    }
                }
                QCOMPARE(checker.check(lines, &own), expected);
                QCOMPARE(checker.check(lines, &own), expected);  // warm
                QCOMPARE(checker.check(lines, &shared), expected);

                // Edit a few paragraphs and check the window around them.
                std::vector<Line> edited = lines;
                // The three edits reach the cache in different ways: a new text and a new type
                // each make a new key, while the removal changes no key but can alter the word
                // counts of a scene. With 60 lines, index 40 is still valid.
                edited[5].text += QStringLiteral(" He slowly opens the crate.");
                edited[30].type = ElementType::action;
                edited.erase(edited.begin() + 40);
                const std::vector<Line> window(edited.begin() + 3, edited.begin() + 35);
                // The cache still holds entries from before the edits, so an outdated result would
                // show up here.
                QCOMPARE(checker.check(edited, &own), checker.check(edited, nullptr));
                QCOMPARE(checker.check(window, &own), checker.check(window, nullptr));
                QVERIFY(own.count() <= std::max<qsizetype>(capacity, 1));
            }
        }
        // Without this check, a change to the fragments could leave a rule without a single match
        // and the comparisons above would still pass.
        QCOMPARE(seen, everyRule);  // the scripts exercise every rule
    }
};

VIVEVOD_REGISTER_TEST(StyleCheckCacheTest);
#include "StyleCheckCacheTest.moc"
