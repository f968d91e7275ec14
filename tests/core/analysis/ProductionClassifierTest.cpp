/*
 * Checks how script lines become highlighted matches: which words count as names, props, vehicles,
 * animals or sounds, and which are left alone. Most tests write a line with a word class after
 * each word, such as "gun:n"; annotatedLine turns it into tokens, the classifier matches them
 * against cue names and a lexicon, and describe flattens the result to text such as "gun=prop".
 * This keeps the outcome independent of a real tagger. Smaller tests cover the steps before
 * matching, namely cleaning a cue, collecting the names and guessing a singular. The last test
 * starts from whole script elements instead of one line.
 */
#include "analysis/ProductionHighlightClassifier.h"

#include "AnalysisTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::analysistest;

namespace {

using Classifier = ProductionHighlightClassifier;

// Default for the enabled argument below, so a test that passes no set gets matches from the whole
// category list.
const std::set<ProductionCategory> allCategories(allProductionCategories.begin(),
                                                 allProductionCategories.end());

// Runs one annotated line through a fresh classifier and returns the matches as "text=category",
// joined by " | ", or an empty string when there are none. The test class has a slot of the same
// name that hides this function, so calls from inside the class need the leading "::".
QString classify(const QString& annotated, const std::vector<QString>& cues = {},
                 const std::set<ProductionCategory>& enabled = allCategories,
                 const ProductionLexicon& lexicon = ProductionLexicon::standard()) {
    const Classifier classifier(cues, lexicon, enabled);
    return describe(classifier.matches(annotatedLine(annotated)));
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and its
// partner then runs once per row, fetching the columns by name.
class ProductionClassifierTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows fix the order of the steps: trim, take a caret off the end, then cut the
    // extensions. "BOB (V.O.) ^" loses both, while "BOB ^ (V.O.)" has no caret at its end when the
    // caret is looked for, so it keeps the one that the cut uncovers.
    void normalizedCue_data() {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<QString>("name");
        QTest::newRow("caret") << QStringLiteral(" mary ^ \n") << QStringLiteral("MARY");
        QTest::newRow("extensions")
            << QStringLiteral("Bob (V.O.) (CONT'D)") << QStringLiteral("BOB");
        QTest::newRow("caret after extension")
            << QStringLiteral("BOB (V.O.) ^") << QStringLiteral("BOB");
        QTest::newRow("caret before extension stays")
            << QStringLiteral("BOB ^ (V.O.)") << QStringLiteral("BOB ^");
        // A closing parenthesis alone is no extension; without its opening partner the text stays
        // whole.
        QTest::newRow("no opening parenthesis") << QStringLiteral("BOB)") << QStringLiteral("BOB)");
        QTest::newRow("extension only") << QStringLiteral("(V.O.)") << QString();
    }

    void normalizedCue() {
        QFETCH(QString, cue);
        QFETCH(QString, name);
        QCOMPARE(Classifier::normalizedCue(cue), name);
    }

    // Names come back in order of first appearance, not sorted, since ANN stands last. "bob
    // (V.O.)" and "BOB" clean to the same name and are listed once; a cue that is blank or holds
    // just an extension adds nothing, and the dialogue "ZED" is ignored because of its element
    // type.
    void characterCuesOfElements() {
        std::vector<ScriptElement> list = elements({
            {ElementType::character, QStringLiteral("bob (V.O.)")},
            {ElementType::dialogue, QStringLiteral("ZED")},
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::character, QStringLiteral("  ")},
            {ElementType::character, QStringLiteral("(CONT'D)")},
            {ElementType::dualDialogueCharacter, QStringLiteral("mary ^")},
            {ElementType::character, QStringLiteral("Ann")},
        });
        list.push_back(emptyElement(ElementType::character));
        QCOMPARE(Classifier::characterCues(list),
                 (std::vector<QString>{QStringLiteral("BOB"), QStringLiteral("MARY"),
                                       QStringLiteral("ANN")}));
    }

    // The endings are tried from longest to shortest, each with a minimum length: "ies" becomes
    // "y" from five letters, "es" is cut from four, "s" from three. So "ties" is too short for the
    // first rule and falls to the second, giving "ti". The result is a guess to look up, not a
    // checked word.
    void singularCandidate_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("singular");
        QTest::newRow("ies, five letters") << QStringLiteral("flies") << QStringLiteral("fly");
        QTest::newRow("ies, four letters") << QStringLiteral("ties") << QStringLiteral("ti");
        QTest::newRow("es") << QStringLiteral("boxes") << QStringLiteral("box");
        QTest::newRow("es, three letters") << QStringLiteral("yes") << QStringLiteral("ye");
        QTest::newRow("s") << QStringLiteral("cars") << QStringLiteral("car");
        QTest::newRow("ss") << QStringLiteral("glass") << QString();
        QTest::newRow("two letters") << QStringLiteral("us") << QString();
        QTest::newRow("no s") << QStringLiteral("dog") << QString();
    }

    void singularCandidate() {
        QFETCH(QString, word);
        QFETCH(QString, singular);
        const auto candidate = Classifier::singularCandidate(word);
        QCOMPARE(candidate.value_or(QString()), singular);
        // The comparison above cannot tell a missing candidate from an empty one, because value_or
        // turns both into an empty string. This one demands that no candidate is returned at all.
        QCOMPARE(candidate.has_value(), !singular.isEmpty());
    }

    void nothingToFind() {
        // The last pair of braces is an empty set of enabled categories, not the default, so even
        // "dog" after a determiner yields nothing.
        QCOMPARE(::classify(QStringLiteral("A:d dog:n"), {}, {}), QString());
        QCOMPARE(::classify(QString()), QString());
        QCOMPARE(::classify(QStringLiteral("... --")), QString());
    }

    // The expected column keeps the wording of the line, not the lexicon form, so "horses" is
    // reported although "horse" is what matched. An empty expected value means no match.
    void classify_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // Single words.
        QTest::newRow("noun after determiner")
            << QStringLiteral("He:p grabs:v the:d gun:n") << QStringLiteral("gun=prop");
        QTest::newRow("first token")
            << QStringLiteral("Thunder:n rolls:v") << QStringLiteral("Thunder=sound");
        // The lemma is needed here: the singular guess for "horses" cuts "es" and gives "hors".
        QTest::newRow("lemma first")
            << QStringLiteral("two:num horses:n=horse") << QStringLiteral("horses=animal");
        QTest::newRow("singular form without lemma")
            << QStringLiteral("the:d boxes:n") << QStringLiteral("boxes=prop");
        QTest::newRow("unknown class counts as noun")
            << QStringLiteral("the:d taxi:?") << QStringLiteral("taxi=vehicle");
        // The class rules the verb out before lookup, so the lemma "dog" does not help.
        QTest::newRow("verb not looked up")
            << QStringLiteral("she:p dogs:v=dog him:p") << QString();
        // A word in capitals skips the class test, so GUNSHOT is found although it is tagged as a
        // verb.
        QTest::newRow("all capitals whatever the class")
            << QStringLiteral("a:d GUNSHOT:v rings:v out:t") << QStringLiteral("GUNSHOT=sound");
        QTest::newRow("adjective not looked up") << QStringLiteral("the:d rat:a") << QString();
        // A noun right after another noun or a pronoun is doubtful, and what follows decides. At
        // the end of the line or before a preposition it is dropped; before a verb or a noun it
        // counts. The next rows go through these cases.
        QTest::newRow("noun after noun at the end")
            << QStringLiteral("the:d Sam:n dog:n") << QString();
        QTest::newRow("noun after noun, then a verb")
            << QStringLiteral("Sam:n dog:n barks:v") << QStringLiteral("dog=animal");
        QTest::newRow("noun after pronoun, then a preposition")
            << QStringLiteral("hands:v him:p cash:n to:i") << QString();
        QTest::newRow("noun after pronoun, then a noun")
            << QStringLiteral("hands:v him:p cash:n Tuesday:n") << QStringLiteral("cash=prop");
        // A possessive before the noun lifts that doubt: "dog" counts here even at the end of the
        // line. Both apostrophe forms and the bare plural "boys'" work.
        QTest::newRow("possessive before")
            << QStringLiteral("Sam's:n dog:n") << QStringLiteral("dog=animal");
        QTest::newRow("typographic possessive before")
            << QStringLiteral("Sam\u2019s:n dog:n") << QStringLiteral("dog=animal");
        QTest::newRow("plural possessive before")
            << QStringLiteral("the:d boys':n dog:n") << QStringLiteral("dog=animal");
        // Phrases.
        QTest::newRow("phrase") << QStringLiteral("the:d police:n car:n")
                                << QStringLiteral("police car=vehicle");
        QTest::newRow("plural last word through its lemma")
            << QStringLiteral("two:num police:n cars:n=car")
            << QStringLiteral("police cars=vehicle");
        // The lemma helps the last word of a phrase, not the first, so "polices" does not stand
        // for "police". "car" on its own then fails as a noun after a noun at the end of the line.
        QTest::newRow("plural first word") << QStringLiteral("polices:n=police car:n") << QString();
        QTest::newRow("longest phrase first") << QStringLiteral("a:d deck:n of:i cards:n=card")
                                              << QStringLiteral("deck of cards=prop");
        // The lexicon splits a hyphenated term into two words, while this line holds one token,
        // "walkie-talkie", so a two-word phrase cannot fit it.
        QTest::newRow("phrase with hyphen in the line")
            << QStringLiteral("his:d walkie-talkie:n") << QString();
        QTest::newRow("two phrases and a word")
            << QStringLiteral("a:d tow:n truck:n and:c a:d fire:n truck:n pass:v the:d cat:n")
            << QStringLiteral("tow truck=vehicle | fire truck=vehicle | cat=animal");
    }

    void classify() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(::classify(line), expected);
    }

    void matchRangeSpansTheTokens() {
        const Classifier classifier({QStringLiteral("MARY-JANE")}, ProductionLexicon::standard(),
                                    allCategories);
        ProductionTokenizer tokenizer(
            std::make_unique<ScriptedWordTagger>(QHash<QString, ScriptedWordTagger::Tag>{
                {QStringLiteral("car."), {WordClass::noun, {}}}}));
        const auto line = tokenizer.tokenize(QStringLiteral("Mary-Jane  waits by the car."));
        // The scripted tagger splits at spaces only: "Mary-Jane" is one token, so her two-word
        // name does not match; "car." keys to CAR but its lower form keeps the stop.
        QCOMPARE(describe(classifier.matches(line)), QString());

        // The lone hyphen forms no token, so Mary and Jane are neighbours and the name matches.
        // The range runs from the start of the first token to the end of the last, 4 + 3 + 4 = 11
        // units, and so the text includes the hyphen.
        const auto hyphenated = annotatedLine(QStringLiteral("Mary:n - Jane:n waits:v"));
        const auto found = classifier.matches(hyphenated);
        // QCOMPARE leaves the test function on failure, so the size check has to come before
        // found[0] is read.
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(found[0].range, (Utf16Range{0, 11}));
        QCOMPARE(found[0].text, QStringLiteral("Mary - Jane"));
        QCOMPARE(found[0].category, ProductionCategory::character);
    }

    void characterNames_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // MARY and MARY JANE are both cues below. The longer name takes the first two tokens, and
        // the later Mary is left for the shorter one.
        QTest::newRow("full name and first name alone")
            << QStringLiteral("Mary:n Jane:n sees:v Mary:n")
            << QStringLiteral("Mary Jane=character | Mary=character");
        QTest::newRow("lower case is no name") << QStringLiteral("the:d mary:n") << QString();
        QTest::newRow("all capitals")
            << QStringLiteral("BOB:n runs:v") << QStringLiteral("BOB=character");
        // Names are compared in a form with one kind of apostrophe, so cue and line may differ in
        // it, here and in the next row. The match still shows the apostrophe of the line.
        QTest::newRow("typographic apostrophe in the line")
            << QStringLiteral("O\u2019Brien:n waits:v") << QStringLiteral("O\u2019Brien=character");
        QTest::newRow("straight apostrophe in the line")
            << QStringLiteral("D'Arcy:n waits:v") << QStringLiteral("D'Arcy=character");
        QTest::newRow("one-letter name never matches")
            << QStringLiteral("X:n waits:v") << QString();
        QTest::newRow("name wins over a term")
            << QStringLiteral("the:d Spider:n bites:v") << QStringLiteral("Spider=character");
    }

    void characterNames() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // "*** (CONT'D)" cleans to "***", which is not empty but has no letter or digit to
        // compare, so it must not match anything.
        const std::vector<QString> cues = {
            QStringLiteral("MARY"),         QStringLiteral("Bob (V.O.)"),
            QStringLiteral("MARY JANE ^"),  QStringLiteral("O'BRIEN"),
            QStringLiteral("D\u2019ARCY"),  QStringLiteral("X"),
            QStringLiteral("*** (CONT'D)"), QStringLiteral("SPIDER"),
        };
        QCOMPARE(::classify(line, cues), expected);
    }

    // A cue name blocks its words only while characters are enabled. With them off, Spider is
    // looked up as an ordinary noun and found as an animal.
    void disabledCharactersLeaveTheirWordsFree() {
        const QString line = QStringLiteral("the:d Spider:n bites:v");
        const std::vector<QString> cues = {QStringLiteral("SPIDER")};
        QCOMPARE(::classify(line, cues, {ProductionCategory::animal}),
                 QStringLiteral("Spider=animal"));
        QCOMPARE(::classify(line, cues, {ProductionCategory::character}),
                 QStringLiteral("Spider=character"));
    }

    // For a single word the category is picked first and checked against the enabled set
    // afterwards. "bang" belongs to prop, the earlier category, so with only sound enabled BANG
    // gives nothing and does not fall through to its second listing.
    void firstCategoryDecidesEvenWhenDisabled() {
        const ProductionLexicon lexicon({
            {ProductionCategory::prop, {QStringLiteral("bang")}},
            {ProductionCategory::sound, {QStringLiteral("bang"), QStringLiteral("boom")}},
        });
        const QString line = QStringLiteral("BANG:x then:r BOOM:x");
        QCOMPARE(::classify(line, {}, {ProductionCategory::sound}, lexicon),
                 QStringLiteral("BOOM=sound"));
        QCOMPARE(::classify(line, {}, allCategories, lexicon),
                 QStringLiteral("BANG=prop | BOOM=sound"));
    }

    // A phrase in two categories: the earlier category in category order takes it, the same on
    // every build of the lexicon.
    void phraseInTwoCategories() {
        const ProductionLexicon lexicon({
            {ProductionCategory::sound, {QStringLiteral("car alarm")}},
            {ProductionCategory::vehicle, {QStringLiteral("car alarm")}},
        });
        for (int run = 0; run < 3; ++run) {
            QCOMPARE(::classify(QStringLiteral("a:d car:n alarm:n"), {}, allCategories, lexicon),
                     QStringLiteral("car alarm=vehicle"));
        }
        // Phrases differ from single words here: a disabled category is passed over, so with
        // vehicle off the same phrase goes to sound.
        QCOMPARE(::classify(QStringLiteral("a:d car:n alarm:n"), {}, {ProductionCategory::sound},
                            lexicon),
                 QStringLiteral("car alarm=sound"));
    }

    void disabledPhraseCategoryLeavesWordsToSingles() {
        QCOMPARE(::classify(QStringLiteral("the:d police:n car:n"), {},
                            {ProductionCategory::vehicle, ProductionCategory::prop}),
                 QStringLiteral("police car=vehicle"));
        // With prop off the phrase does not match, and its words are tried singly; neither is an
        // animal, so nothing is found.
        QCOMPARE(::classify(QStringLiteral("his:d coffee:n cup:n falls:v"), {},
                            {ProductionCategory::animal}),
                 QString());
        QCOMPARE(::classify(QStringLiteral("his:d coffee:n cup:n falls:v"), {},
                            {ProductionCategory::prop}),
                 QStringLiteral("coffee cup=prop"));
    }

    // The capitals make the result independent of the class a tagger would give these words.
    // elementIndex is the position in the full list, counting the skipped elements, so the two
    // action elements report 2 and 4. The range is relative to the text of its own element: GUN
    // starts at 2 in "A GUN. A KNIFE.".
    void onlyActionElementsAreClassified() {
        const Classifier classifier({}, ProductionLexicon::standard(), {ProductionCategory::prop});
        std::vector<ScriptElement> list = elements({
            {ElementType::dialogue, QStringLiteral("A GUN.")},
            {ElementType::sceneHeading, QStringLiteral("INT. GUN SHOP")},
            {ElementType::action, QStringLiteral("A GUN. A KNIFE.")},
            {ElementType::parenthetical, QStringLiteral("(GUN)")},
            {ElementType::action, QStringLiteral("ROPE")},
        });
        list.push_back(emptyElement(ElementType::action));
        const auto found = classifier.matches(list);
        QCOMPARE(found.size(), std::size_t(3));
        QCOMPARE(found[0].elementIndex, 2);
        QCOMPARE(found[0].match.text, QStringLiteral("GUN"));
        QCOMPARE(found[0].match.range, (Utf16Range{2, 3}));
        QCOMPARE(found[1].elementIndex, 2);
        QCOMPARE(found[1].match.text, QStringLiteral("KNIFE"));
        QCOMPARE(found[2].elementIndex, 4);
    }
};

// The class is defined in a .cpp file, so its moc output has to be included after it, under the
// name of this file.
VIVEVOD_REGISTER_TEST(ProductionClassifierTest);
#include "ProductionClassifierTest.moc"
