/*
 * Checks word classes, lemmas and sentence boundaries against tables of action lines, first
 * through the production highlight and then on the tagger itself. A table row pairs a text with an
 * expected string, and small helpers render the real result in that same notation, so a failing
 * row shows both strings side by side. The later tests compare the tagger with the WordNet tagger
 * at the word limit, and with its own single-threaded answers when several threads tag at once.
 * Without both dictionaries no test runs.
 */
#include "analysis/LinkGrammarTagger.h"
#include "analysis/ProductionHighlightClassifier.h"
#include "analysis/WordNetTagger.h"

#include "AnalysisTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <thread>

using namespace vivevod;
using namespace vivevod::analysistest;

namespace {

// "none" means the tagger gave no class at all, while "other" means it gave one outside the four
// open classes, so the two cases stay distinct in a failure message.
QString className(const std::optional<WordClass>& wordClass) {
    if (!wordClass) {
        return QStringLiteral("none");
    }
    switch (*wordClass) {
        case WordClass::noun:
            return QStringLiteral("n");
        case WordClass::verb:
            return QStringLiteral("v");
        case WordClass::adjective:
            return QStringLiteral("a");
        case WordClass::adverb:
            return QStringLiteral("r");
        default:
            return QStringLiteral("other");
    }
}

// "word:class" or "word:class=lemma" for each word of `words` that the tags name, in the order
// of `words`; a word missing from the text gives "word:missing".
QString classesOf(const QString& text, const std::vector<TaggedWord>& tags, const QString& words) {
    // The expected string doubles as the list of questions: only the word and the presence of "="
    // are read from it, never the expected class. For "dogs:n=dog" the word is "dogs", and a noun
    // tag with lemma "dog" rebuilds "dogs:n=dog"; a verb tag would give "dogs:v=..." and fail.
    QStringList parts;
    for (const QString& expected : words.split(u' ', Qt::SkipEmptyParts)) {
        // An entry without a colon comes back whole from section(), so a plain word such as "dogs"
        // is a valid question too.
        const QString word = expected.section(u':', 0, 0);
        // The lemma is printed only where the row asks for it, so "bark:v" passes whatever lemma
        // the tag carries.
        const bool withLemma = expected.contains(u'=');
        QString part = word + QStringLiteral(":missing");
        for (const TaggedWord& tag : tags) {
            // The comparison is exact and case-sensitive on the tagged range. A range that took in
            // a possessive ending, "doctor's" for "doctor", would therefore show up as missing.
            if (text.mid(tag.range.location, tag.range.length) == word) {
                part = word + u':' + className(tag.wordClass);
                if (withLemma) {
                    part += u'=' + tag.lemma.value_or(QStringLiteral("none"));
                }
                // The first tag with this spelling wins, so a word that occurs twice in a line can
                // only be checked at its first occurrence.
                break;
            }
        }
        parts.append(part);
    }
    return parts.join(u' ');
}

// Cuts the text by the returned ranges without trimming, so stray white space inside a range shows
// in the result. No ranges give an empty string.
QString sentencesOf(const QString& text) {
    QStringList parts;
    for (const Utf16Range range : LinkGrammarTagger::sentenceRanges(text)) {
        parts.append(text.mid(range.location, range.length));
    }
    return parts.join(QStringLiteral(" | "));
}

}  // namespace

// The English tagger on action lines, through the production highlight as the editor uses it,
// and word by word.
class LinkGrammarTaggerTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this slot before the others, and a skip here skips every test of the class,
    // including the sentence splitting rows.
    void initTestCase() {
        if (!LinkGrammarParser::available() || !WordNetTagger::dictionaryAvailable()) {
            QSKIP("the link grammar or WordNet dictionary is not installed");
        }
    }

    // What the writer sees highlighted: nouns before verbs, the second noun of a compound and
    // the noun after a possessive are looked up; verbs are not.
    void highlights_data() {
        // Columns have to exist before the first row, and QFETCH looks them up by these names and
        // types. The expected text lists matches in text order as "words=category", separated by "
        // | ".
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // Plural nouns before verbs.
        QTest::newRow("guard dogs bark")
            << QStringLiteral("Two guard dogs bark.") << QStringLiteral("dogs=animal");
        QTest::newRow("horses gallop") << QStringLiteral("Three horses gallop across the meadow.")
                                       << QStringLiteral("horses=animal");
        QTest::newRow("bells ring") << QStringLiteral("Church bells ring in the distance.")
                                    << QStringLiteral("bells=sound");
        QTest::newRow("sirens wail")
            << QStringLiteral("Sirens wail in the distance.") << QStringLiteral("Sirens=sound");
        QTest::newRow("wolves circle")
            << QStringLiteral("The wolves circle the camp.") << QStringLiteral("wolves=animal");
        // Compound nouns: the second noun is a noun.
        QTest::newRow("black cat and guard dog")
            << QStringLiteral("A black cat and a guard dog fight.")
            << QStringLiteral("cat=animal | dog=animal");
        QTest::newRow("water bottle") << QStringLiteral("The water bottle rolls under the seat.")
                                      << QStringLiteral("bottle=prop");
        QTest::newRow("water bottles") << QStringLiteral("Two water bottles roll across the floor.")
                                       << QStringLiteral("bottles=prop");
        QTest::newRow("car radio") << QStringLiteral("The car radio blares a pop song.")
                                   << QStringLiteral("car=vehicle | radio=prop | pop=sound");
        QTest::newRow("house key") << QStringLiteral("The house key slips from her fingers.")
                                   << QStringLiteral("key=prop");
        // The two words form a single match here, unlike "car radio", where each noun is a match
        // of its own.
        QTest::newRow("fire truck") << QStringLiteral("The fire truck pulls up outside the bakery.")
                                    << QStringLiteral("fire truck=vehicle");
        QTest::newRow("train horn") << QStringLiteral("A train horn echoes through the valley.")
                                    << QStringLiteral("train=vehicle | horn=sound");
        // Possessives.
        QTest::newRow("plural possessive")
            << QStringLiteral("The guards' radios crackle.") << QStringLiteral("radios=prop");
        QTest::newRow("possessive plural before a verb")
            << QStringLiteral("The neighbors' dogs howl at the moon.")
            << QStringLiteral("dogs=animal");
        // The name is matched without its ending, and the possessive does not keep the following
        // noun from being looked up.
        QTest::newRow("name's") << QStringLiteral("Mara's dog chews a bone.")
                                << QStringLiteral("Mara=character | dog=animal");
        QTest::newRow("typographic apostrophe")
            << QStringLiteral("Jonah\u2019s truck rattles over the bridge.")
            << QStringLiteral("Jonah=character | truck=vehicle");
        QTest::newRow("noun's") << QStringLiteral("The ship's horn blasts twice.")
                                << QStringLiteral("ship=vehicle | horn=sound");
        // Verbs that are also lexicon terms stay plain.
        QTest::newRow("crackles") << QStringLiteral("The radio crackles with static.")
                                  << QStringLiteral("radio=prop | static=sound");
        QTest::newRow("barks") << QStringLiteral("A dog barks somewhere in the distance.")
                               << QStringLiteral("dog=animal");
        // The capital comes only from the position in the sentence; the word must still be found
        // as a common noun.
        QTest::newRow("sentence-initial noun")
            << QStringLiteral("Thunder rumbles over the lake.") << QStringLiteral("Thunder=sound");
        QTest::newRow("coordinated verbs") << QStringLiteral("Lena grabs the rope and climbs.")
                                           << QStringLiteral("Lena=character | rope=prop");
        // Fragments, and several sentences in one paragraph.
        QTest::newRow("fragment") << QStringLiteral("Silence. A dog barks.")
                                  << QStringLiteral("Silence=sound | dog=animal");
        QTest::newRow("phrase after a clause")
            << QStringLiteral("A black sedan idles across the street, engine running.")
            << QStringLiteral("sedan=vehicle");
        // The full stop of the title must not split the name, and "cash" has to be found although
        // it stands alone after a colon.
        QTest::newRow("two sentences")
            << QStringLiteral("Dr. Okafor opens the briefcase. Inside: cash.")
            << QStringLiteral("Dr. Okafor=character | briefcase=prop | cash=prop");
    }

    void highlights() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // The names are given in capitals while the lines write them in mixed case, so the rows
        // also rely on matching that ignores case. With all categories enabled, an unwanted match
        // of any kind changes the result and fails the row.
        const ProductionHighlightClassifier classifier(
            {QStringLiteral("MARA"), QStringLiteral("JONAH"), QStringLiteral("LENA"),
             QStringLiteral("DR. OKAFOR")},
            ProductionLexicon::standard(),
            {allProductionCategories.begin(), allProductionCategories.end()});
        QCOMPARE(describe(classifier.matches(line)), expected);
    }

    // The class of each noun and verb ("word:class", with "=lemma" where the lemma is checked).
    void nounsAndVerbs_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // Words left out of the expected string, here "Two", "at" and "the", are not checked.
        QTest::newRow("guard dogs") << QStringLiteral("Two guard dogs bark at the fire truck.")
                                    << QStringLiteral("guard:n dogs:n=dog bark:v fire:n truck:n");
        QTest::newRow("plural possessive")
            << QStringLiteral("The guards' radios crackle.")
            << QStringLiteral("guards:n=guard radios:n=radio crackle:v");
        QTest::newRow("coordinated nouns") << QStringLiteral("A black cat and a guard dog fight.")
                                           << QStringLiteral("black:a cat:n guard:n dog:n fight:v");
        QTest::newRow("compounds")
            << QStringLiteral("She drinks from a water bottle and sets it down.")
            << QStringLiteral("drinks:v=drink water:n bottle:n sets:v");
        QTest::newRow("house key") << QStringLiteral("He finds the house key under the mat.")
                                   << QStringLiteral("finds:v=find house:n key:n mat:n");
        QTest::newRow("car radio") << QStringLiteral("The car radio plays softly.")
                                   << QStringLiteral("car:n radio:n plays:v=play");
        QTest::newRow("noun verb ambiguities") << QStringLiteral("The train whistle blows.")
                                               << QStringLiteral("train:n whistle:n blows:v=blow");
        QTest::newRow("lights flicker") << QStringLiteral("The cabin lights flicker.")
                                        << QStringLiteral("cabin:n lights:n=light flicker:v");
        QTest::newRow("coordinated verbs")
            << QStringLiteral("Sarah grabs the gun and runs to the car.")
            << QStringLiteral("Sarah:n grabs:v gun:n runs:v=run car:n");
        // The verb stands between two names and could itself be a plural noun; the lemma "hand"
        // fits both readings, so the class is what decides.
        QTest::newRow("verb after a name")
            << QStringLiteral("Mara hands Jonah the keys.")
            << QStringLiteral("Mara:n hands:v=hand Jonah:n keys:n=key");
        // The lemma depends on the class: "leaves" as a noun gives "leaf", as a verb it would give
        // "leave".
        QTest::newRow("leaves as a noun") << QStringLiteral("Wind blows leaves across the porch.")
                                          << QStringLiteral("Wind:n blows:v leaves:n=leaf porch:n");
        QTest::newRow("possessive") << QStringLiteral("The doctor's pager beeps.")
                                    << QStringLiteral("doctor:n pager:n beeps:v=beep");
        // The word is looked up as spelled in the text, but its lemma is expected in lower case.
        QTest::newRow("all capitals")
            << QStringLiteral("A GUNSHOT echoes.") << QStringLiteral("GUNSHOT:n=gunshot echoes:v");
    }

    void nounsAndVerbs() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        LinkGrammarTagger tagger;
        // The same string serves as the question list and as the answer.
        QCOMPARE(classesOf(line, tagger.tagWords(line), expected), expected);
    }

    void sentenceRanges_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // White space before, between and after the sentences belongs to none of them.
        QTest::newRow("two") << QStringLiteral("  Fog.  Silence. ")
                             << QStringLiteral("Fog. | Silence.");
        // Stops after a title or an initial do not end the sentence, even though a capital
        // follows; the stop after "Smith" does.
        QTest::newRow("titles and initials")
            << QStringLiteral("Dr. Okafor waves at J. R. Smith. He leaves.")
            << QStringLiteral("Dr. Okafor waves at J. R. Smith. | He leaves.");
        // The dots are followed by a lower case letter, so the sentence goes on; the exclamation
        // mark is followed by a capital and ends it.
        QTest::newRow("lower case after a stop")
            << QStringLiteral("She waits... then goes! Why?")
            << QStringLiteral("She waits... then goes! | Why?");
        // A closing quotation mark after the stop still belongs to the sentence it closes.
        QTest::newRow("closing quote") << QStringLiteral("\u201CStop.\u201D She runs.")
                                       << QStringLiteral("\u201CStop.\u201D | She runs.");
        // Colon and semicolon separate sentences but are left out of the ranges, while a full stop
        // is kept.
        QTest::newRow("colon and semicolon")
            << QStringLiteral("Inside: cash; a gun.") << QStringLiteral("Inside | cash | a gun.");
        // A stop between digits, or inside an abbreviation followed by lower case, is no boundary.
        QTest::newRow("numbers and times") << QStringLiteral("At 3.30 the U.S. team lands.")
                                           << QStringLiteral("At 3.30 the U.S. team lands.");
        // The counterpart of the initials row: a single capital letter before a stop can also end
        // a sentence.
        QTest::newRow("a last letter")
            << QStringLiteral("Plan A. It works.") << QStringLiteral("Plan A. | It works.");
        QTest::newRow("white space only") << QStringLiteral(" \n ") << QString();
    }

    void sentenceRanges() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(sentencesOf(text), expected);
    }

    // A sentence beyond the limits, or one the parser cannot take, gets exactly the WordNet
    // tagger's words and classes.
    void fallbackAnswersBeyondTheLimits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximumWords");
        // The sentence has eight words, and the full stop counts as a ninth, so a limit of 8 is
        // exceeded by one.
        QTest::newRow("too long") << QStringLiteral("Two guard dogs bark at the fire truck.") << 8;
        // The limit of 25 is far above the length of this text and the next, so length is not what
        // sends them to the fallback. The text goes on after the null character, and the words
        // there are compared as well.
        QTest::newRow("null character")
            << QStringLiteral("Two guard dogs bark.") + QChar(u'\0') + QStringLiteral(" Ok.") << 25;
        QTest::newRow("symbols only") << QStringLiteral("%%% ### @@@ !!!") << 25;
    }

    void fallbackAnswersBeyondTheLimits() {
        QFETCH(QString, text);
        QFETCH(int, maximumWords);
        LinkGrammarParser::Limits limits;
        limits.maximumWords = maximumWords;
        LinkGrammarTagger tagger(limits);
        WordNetTagger fallback;
        // Whole lists are compared, so an extra, missing or reordered word fails as much as a
        // different class.
        QVERIFY(tagger.tagWords(text) == fallback.tagWords(text));
    }

    // Takes the sentence of the "too long" row with the limit raised by one, which is just enough
    // for it.
    void limitsAllowTheSameSentence() {
        const QString line = QStringLiteral("Two guard dogs bark at the fire truck.");
        LinkGrammarParser::Limits limits;
        limits.maximumWords = 9;  // eight words and the full stop
        LinkGrammarTagger tagger(limits);
        QCOMPARE(classesOf(line, tagger.tagWords(line), QStringLiteral("dogs bark")),
                 QStringLiteral("dogs:n bark:v"));
    }

    // Each thread tags with its own tagger over the one shared dictionary, and gets the answers
    // a single thread gets.
    void taggersOnSeveralThreads() {
        const QStringList lines = {
            QStringLiteral("Two guard dogs bark at the fire truck."),
            QStringLiteral("The guards' radios crackle. Fog."),
            QStringLiteral("A black cat and a guard dog fight under the pier."),
            QStringLiteral("Headlights sweep across the wall as a truck pulls up outside."),
        };
        // The reference answers are complete before any thread starts and are only read
        // afterwards, so the threads can share them without a lock.
        std::vector<std::vector<TaggedWord>> expected;
        {
            LinkGrammarTagger tagger;
            for (const QString& line : lines) {
                expected.push_back(tagger.tagWords(line));
            }
        }
        // One counter per thread, sized in advance: each thread writes only its own element, so no
        // lock is needed here either.
        std::vector<int> mismatches(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The loop variable is captured by value because it changes while the threads run. The
            // rest is captured by reference and outlives them, since they are joined below.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 10; ++round) {
                    // A new tagger in every round makes the threads create and destroy taggers
                    // concurrently too, not just tag with them.
                    LinkGrammarTagger tagger;
                    for (qsizetype i = 0; i < lines.size(); ++i) {
                        const qsizetype at = (i + t) % lines.size();
                        if (tagger.tagWords(lines.at(at)) != expected[std::size_t(at)]) {
                            ++mismatches[std::size_t(t)];
                        }
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            // Joining has to come before the counters are read, and a thread destroyed while still
            // joinable would end the program.
            thread.join();
        }
        // Checked on the test's own thread, because a failing QCOMPARE inside the lambda would
        // return only from the lambda. The index of a nonzero count tells which thread differed.
        QCOMPARE(mismatches, std::vector<int>(4, 0));
    }
};

VIVEVOD_REGISTER_TEST(LinkGrammarTaggerTest);
#include "LinkGrammarTaggerTest.moc"
