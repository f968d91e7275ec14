/*
 * Checks an English word tagger and a production term classifier against short action lines. Lines
 * go through the tag helper, which pairs a word's text with its class and lemma, and assertions
 * then find words by that text or by position; the classifier test compares a one-line summary of
 * its matches instead. Slots ending in _data fill the tables that Qt Test feeds row by row to the
 * slot of the same stem. The tagger needs an installed dictionary, so initTestCase runs first and
 * can skip the rest. The last test compares taggers on four threads with results collected
 * beforehand on one.
 */
#include "analysis/ProductionHighlightClassifier.h"
#include "analysis/WordNetTagger.h"

#include "AnalysisTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <thread>

using namespace vivevod;
using namespace vivevod::analysistest;

namespace {

// A tagged word with its text copied out, so assertions can name the word instead of an offset.
// Either optional can be empty: the unknown name Okafor below has a class but no lemma.
struct Word {
    QString surface;
    std::optional<WordClass> wordClass;
    std::optional<QString> lemma;
};

// Builds a fresh tagger per call, so no state of a tagger object passes from one test to the next.
// The ranges count UTF-16 units, as QString does, so mid() cuts the exact surface without
// conversion.
std::vector<Word> tag(const QString& text) {
    WordNetTagger tagger;
    std::vector<Word> words;
    for (const TaggedWord& w : tagger.tagWords(text)) {
        words.push_back(Word{text.mid(w.range.location, w.range.length), w.wordClass, w.lemma});
    }
    return words;
}

// Returns the first word whose text matches exactly, case included: in "Sarah grabs the gun." it
// finds "the" but not "The". The pointer leads into the caller's vector, so that vector must
// outlive its use; keep the result of tag() in a variable.
const Word* find(const std::vector<Word>& words, const QString& surface) {
    for (const Word& word : words) {
        if (word.surface == surface) {
            return &word;
        }
    }
    return nullptr;
}

}  // namespace

// The English tagger on plain action lines: what a reader would agree with, not every choice of
// its heuristics.
class WordNetTaggerTest : public QObject {
    Q_OBJECT

  private slots:
    // A QSKIP in initTestCase makes Qt Test skip the other slots too, so a machine without the
    // dictionary reports a skip rather than failures.
    void initTestCase() {
        if (!WordNetTagger::dictionaryAvailable()) {
            QSKIP("the WordNet dictionary is not installed");
        }
    }

    void wordsWithoutPunctuation() {
        WordNetTagger tagger;
        // The quotes, the dash and the end marks must vanish, while the curly apostrophe stays
        // with its s as a word of its own.
        const QString text =
            QStringLiteral("\u201CStop!\u201D she ran \u2014 to the car\u2019s door.");
        const auto words = tagger.tagWords(text);
        QStringList surfaces;
        for (const TaggedWord& w : words) {
            surfaces.append(text.mid(w.range.location, w.range.length));
        }
        QCOMPARE(surfaces,
                 (QStringList{QStringLiteral("Stop"), QStringLiteral("she"), QStringLiteral("ran"),
                              QStringLiteral("to"), QStringLiteral("the"), QStringLiteral("car"),
                              QStringLiteral("\u2019s"), QStringLiteral("door")}));
        // The opening quote takes index 0, so "Stop" starts at 1 and is 4 units long. A failing
        // QCOMPARE leaves the function, so words is known to have entries here.
        QCOMPARE(words[0].range, (Utf16Range{1, 4}));
        QVERIFY(tagger.tagWords(QStringLiteral(" ... !? ")).empty());
    }

    void lemmasAndClasses_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("wordClass");
        QTest::addColumn<QString>("lemma");
        QTest::newRow("irregular past")
            << QStringLiteral("She ran to the window.") << QStringLiteral("ran")
            << int(WordClass::verb) << QStringLiteral("run");
        QTest::newRow("plural noun")
            << QStringLiteral("Two horses drink from the trough.") << QStringLiteral("horses")
            << int(WordClass::noun) << QStringLiteral("horse");
        QTest::newRow("irregular plural")
            << QStringLiteral("The mice scatter.") << QStringLiteral("mice") << int(WordClass::noun)
            << QStringLiteral("mouse");
        QTest::newRow("third person")
            << QStringLiteral("Sarah grabs the gun.") << QStringLiteral("grabs")
            << int(WordClass::verb) << QStringLiteral("grab");
        QTest::newRow("noun after determiner")
            << QStringLiteral("Sarah grabs the gun.") << QStringLiteral("gun")
            << int(WordClass::noun) << QStringLiteral("gun");
        QTest::newRow("determiner")
            << QStringLiteral("Sarah grabs the gun.") << QStringLiteral("the")
            << int(WordClass::determiner) << QStringLiteral("the");
        QTest::newRow("pronoun") << QStringLiteral("She waits.") << QStringLiteral("She")
                                 << int(WordClass::pronoun) << QStringLiteral("she");
        QTest::newRow("auxiliary") << QStringLiteral("The door was open.") << QStringLiteral("was")
                                   << int(WordClass::verb) << QStringLiteral("be");
        QTest::newRow("conjunction") << QStringLiteral("Salt and pepper.") << QStringLiteral("and")
                                     << int(WordClass::conjunction) << QStringLiteral("and");
        // This row and the next hold the same word in two roles: before a noun phrase "to" is a
        // preposition, before a bare verb a particle. The class has to come from the context, as
        // the word alone cannot tell them apart.
        QTest::newRow("preposition")
            << QStringLiteral("He walks to the car.") << QStringLiteral("to")
            << int(WordClass::preposition) << QStringLiteral("to");
        QTest::newRow("infinitive marker")
            << QStringLiteral("He wants to run.") << QStringLiteral("to")
            << int(WordClass::particle) << QStringLiteral("to");
        QTest::newRow("adverb") << QStringLiteral("She turns slowly.") << QStringLiteral("slowly")
                                << int(WordClass::adverb) << QStringLiteral("slowly");
        QTest::newRow("number") << QStringLiteral("He counts 42 coins.") << QStringLiteral("42")
                                << int(WordClass::number) << QStringLiteral("42");
        QTest::newRow("subject before a verb")
            << QStringLiteral("The kitchen light flickers.") << QStringLiteral("light")
            << int(WordClass::noun) << QStringLiteral("light");
    }

    void lemmasAndClasses() {
        QFETCH(QString, line);
        QFETCH(QString, word);
        QFETCH(int, wordClass);
        QFETCH(QString, lemma);
        const auto words = tag(line);
        const Word* found = find(words, word);
        // These checks return from the test on failure, so neither a null pointer nor an empty
        // optional is dereferenced below.
        QVERIFY(found != nullptr);
        QVERIFY(found->wordClass.has_value());
        QCOMPARE(int(*found->wordClass), wordClass);
        QCOMPARE(found->lemma, std::optional<QString>(lemma));
    }

    void possessiveEndingIsAWordOfItsOwn() {
        const auto words = tag(QStringLiteral("The dog's bowl. She's late."));
        // The words are The, dog, 's, bowl, She, 's and late, at positions 0 to 6. Checking the
        // count first keeps the fixed indexes below in range.
        QCOMPARE(words.size(), std::size_t(7));
        QCOMPARE(words[1].surface, QStringLiteral("dog"));
        QCOMPARE(words[2].surface, QStringLiteral("'s"));
        QCOMPARE(words[3].wordClass, std::optional<WordClass>(WordClass::noun));
        QCOMPARE(words[5].surface, QStringLiteral("'s"));
        QCOMPARE(words[5].wordClass, std::optional<WordClass>(WordClass::verb));
        QCOMPARE(words[5].lemma, std::optional<QString>(QStringLiteral("be")));
    }

    void unknownNamesAreNouns() {
        const auto words = tag(QStringLiteral("Then Okafor waits."));
        const Word* name = find(words, QStringLiteral("Okafor"));
        QVERIFY(name != nullptr);
        QCOMPARE(name->wordClass, std::optional<WordClass>(WordClass::noun));
        QCOMPARE(name->lemma, std::optional<QString>());
    }

    void productionTermsInActionLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("props and vehicles")
            << QStringLiteral("Sarah grabs the gun and runs to the car.")
            << QStringLiteral("gun=prop | car=vehicle");
        QTest::newRow("animal") << QStringLiteral("A dog barks somewhere in the distance.")
                                << QStringLiteral("dog=animal");
        // The phrase must win over its last word: one match for "police car" and no separate one
        // for "car".
        QTest::newRow("phrase") << QStringLiteral("The police car screeches to a halt.")
                                << QStringLiteral("police car=vehicle");
        QTest::newRow("plural through the lemma")
            << QStringLiteral("Two horses drink from the trough.")
            << QStringLiteral("horses=animal");
        QTest::newRow("sound first")
            << QStringLiteral("Thunder rumbles over the lake.") << QStringLiteral("Thunder=sound");
        QTest::newRow("names and a prop")
            << QStringLiteral("Mara hands Jonah the keys.")
            << QStringLiteral("Mara=character | Jonah=character | keys=prop");
        QTest::newRow("two sentences") << QStringLiteral("She opens the briefcase. Inside: cash.")
                                       << QStringLiteral("briefcase=prop | cash=prop");
        QTest::newRow("all capitals") << QStringLiteral("She fires twice. A GUNSHOT echoes.")
                                      << QStringLiteral("GUNSHOT=sound");
        QTest::newRow("possessive") << QStringLiteral("Mara's dog chews a bone.")
                                    << QStringLiteral("Mara=character | dog=animal");
        QTest::newRow("hyphenated terms")
            << QStringLiteral(
                   "He drops his walkie-talkie. An eighteen-wheeler "
                   "rumbles past.")
            << QStringLiteral("walkie-talkie=prop | eighteen-wheeler=vehicle");
        QTest::newRow("nothing to provide")
            << QStringLiteral("She waits by the window.") << QString();
    }

    void productionTermsInActionLines() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // The cue "JONAH (V.O.)" has to match plain "Jonah" in a line, so neither the extension
        // nor the letter case may count.
        const ProductionHighlightClassifier classifier(
            {QStringLiteral("MARA"), QStringLiteral("JONAH (V.O.)")}, ProductionLexicon::standard(),
            {allProductionCategories.begin(), allProductionCategories.end()});
        QCOMPARE(describe(classifier.matches(line)), expected);
    }

    // Each thread tags with its own tagger; the shared dictionary serialises its calls, and every
    // thread gets the answers a single thread gets.
    void taggersOnSeveralThreads() {
        const QStringList lines = {
            QStringLiteral("Sarah grabs the gun and runs to the car."),
            QStringLiteral("The old man walks his dog past the bakery."),
            QStringLiteral("Headlights sweep across the wall as a truck pulls up outside."),
            QStringLiteral("Two cops lean against the cruiser, drinking coffee."),
        };
        std::vector<std::vector<TaggedWord>> expected;
        {
            WordNetTagger tagger;
            for (const QString& line : lines) {
                expected.push_back(tagger.tagWords(line));
            }
        }
        // One counter per thread, sized in advance: a thread writes only its own element, so the
        // counters need no lock and the vector does not reallocate.
        std::vector<int> mismatches(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop changes it while earlier threads run. The
            // rest is captured by reference, which holds since the joins come before those locals
            // are destroyed.
            threads.emplace_back([&, t] {
                WordNetTagger tagger;
                for (int round = 0; round < 25; ++round) {
                    for (qsizetype i = 0; i < lines.size(); ++i) {
                        if (tagger.tagWords(lines.at(i)) != expected[std::size_t(i)]) {
                            ++mismatches[std::size_t(t)];
                        }
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Compared after the joins, when the counters are final, so the assertion macro runs on
        // the test's own thread.
        QCOMPARE(mismatches, std::vector<int>(4, 0));
    }
};

VIVEVOD_REGISTER_TEST(WordNetTaggerTest);
#include "WordNetTaggerTest.moc"
