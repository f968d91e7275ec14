/*
 * Checks StyleChecker at its three levels. Called on one paragraph, matches applies the phrase
 * rules and the length limit for action; check takes a list of lines and adds what depends on
 * neighbours, namely long speeches and words repeated within a scene; and matches on script
 * elements pairs every match with its element's index. The helpers build checkers and lines from
 * short literals and turn matches into readable text, so that one string comparison covers
 * position, category and order.
 */
#include "analysis/StyleChecker.h"

#include "AnalysisTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::analysistest;

namespace {

using Line = StyleChecker::Line;
using Category = StyleCheckCategory;

// The defaults turn on every rule with the editor's options, so a test names only what it varies.
// In checker({}, {}) the second pair of braces replaces everyRule with an empty set.
StyleChecker checker(const std::vector<QString>& cues = {},
                     const std::set<Category>& enabled = everyRule,
                     const StyleChecker::Options& options = editorOptions) {
    return StyleChecker(cues, enabled, options);
}

// "matched text=category" per match, joined by " | ".
QString describe(const QString& text, const std::vector<StyleCheckMatch>& matches) {
    QStringList parts;
    for (const StyleCheckMatch& match : matches) {
        // The range is in UTF-16 units, as QString::mid expects, so a wrong range shows up as
        // wrong text: {3, 6} in "He slowly turns." gives "slowly=adverb". Two equal words in one
        // text look the same here, and tests that must tell them apart compare the range itself.
        parts.append(text.mid(match.range.location, match.range.length) + u'=' +
                     rawValue(match.category));
    }
    return parts.join(QStringLiteral(" | "));
}

// The default checker is a temporary that lives until the call's full expression ends, long enough
// for the reference to it.
QString describeAction(const QString& text, const StyleChecker& c = checker()) {
    return describe(text, c.matches(text, ElementType::action));
}

// Each pair gives one line in the same order, so result[i] of a check belongs to pair i.
std::vector<Line> lines(const Pairs& pairs) {
    std::vector<Line> result;
    for (const auto& [type, text] : pairs) {
        result.emplace_back(type, text);
    }
    return result;
}

// The word is expected in its normalised lower-case form, and the count is that of the whole
// scene, not of one paragraph.
QString repeatedReason(const QString& word, int count) {
    return QStringLiteral("\u201C") + word + QStringLiteral("\u201D appears ") +
           QString::number(count) +
           QStringLiteral(" times in this scene \u2014 vary it, or make the echo deliberate.");
}

}  // namespace

class StyleCheckerTest : public QObject {
    Q_OBJECT

  private slots:
    void categories() {
        QCOMPARE(rawValue(Category::longDialogue), QStringLiteral("longDialogue"));
        QCOMPARE(displayName(Category::longDialogue), QStringLiteral("Long Speeches"));
        QCOMPARE(displayName(Category::unfilmable), QStringLiteral("Unfilmables"));
        for (Category category : allStyleCheckCategories) {
            // The raw value has to lead back to the same category for every member of the list, so
            // a category added without its reverse mapping fails here.
            QCOMPARE(styleCheckCategoryFromRawValue(rawValue(category)),
                     std::optional<Category>(category));
            // Only the two length rules mark a whole paragraph; the others mark a phrase or a
            // word.
            QCOMPARE(isParagraphLevel(category),
                     category == Category::longAction || category == Category::longDialogue);
        }
        // The raw value is "passiveVoice". A spaced, capitalised form is unknown and gives an
        // empty optional, not a near match.
        QCOMPARE(styleCheckCategoryFromRawValue(u"Passive Voice"), std::optional<Category>());
    }

    void nothingEnabledGivesEmptyLists() {
        const auto result = checker({}, {}).check(lines({
            {ElementType::action, QStringLiteral("The door was opened slowly. We see it.")},
            {ElementType::character, QStringLiteral("BOB")},
        }));
        // There is one list per line even when no rule runs, so a caller can index the result by
        // line.
        QCOMPARE(result, (std::vector<std::vector<StyleCheckMatch>>(2)));
    }

    void blankParagraphHasNoMatches() {
        // Tabs, line breaks and the Unicode line separator U+2028 count as blank too, and a null
        // string is accepted.
        QVERIFY(checker().matches(QStringLiteral("  \n\t\u2028 "), ElementType::action).empty());
        QVERIFY(checker().matches(QString(), ElementType::parenthetical).empty());
    }

    // An empty expected string means no match at all, so rows for innocent phrases fail on any
    // category.
    void actionRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("passive") << QStringLiteral("The door was opened by Sam.")
                                 << QStringLiteral("was opened=passiveVoice");
        QTest::newRow("adjective, not passive") << QStringLiteral("She is tired.") << QString();
        QTest::newRow("parked is an adjective")
            << QStringLiteral("The car is parked outside.") << QString();
        // The passive phrase takes in the adverb between its verb and participle. "quickly" lies
        // inside that match and gets no adverb mark of its own.
        QTest::newRow("adverb inside a passive phrase")
            << QStringLiteral("He was quickly taken away.")
            << QStringLiteral("was quickly taken=passiveVoice");
        QTest::newRow("get passive, any case")
            << QStringLiteral("IT GETS DONE.") << QStringLiteral("GETS DONE=passiveVoice");
        // The match starts at "being", not at "is".
        QTest::newRow("being and a participle") << QStringLiteral("He is being watched.")
                                                << QStringLiteral("being watched=passiveVoice");
        // A line break may separate the two words, and the range then includes it.
        QTest::newRow("passive across a line break") << QStringLiteral("The vase was\nbroken.")
                                                     << QStringLiteral("was\nbroken=passiveVoice");
        QTest::newRow("camera direction")
            << QStringLiteral("We see the house.") << QStringLiteral("We see=unfilmable");
        QTest::newRow("camera direction with a modal")
            << QStringLiteral("Now we can't hear it.")
            << QStringLiteral("we can't hear=unfilmable");
        QTest::newRow("we're") << QStringLiteral("We\u2019re inside.")
                               << QStringLiteral("We\u2019re=unfilmable");
        QTest::newRow("interior state")
            << QStringLiteral("She thinks about it.") << QStringLiteral("thinks=unfilmable");
        // "We realize" starts before "realize" and covers it, so only the longer phrase is marked.
        // "knows" lies outside that match and is marked separately.
        QTest::newRow("overlap: the earliest match wins")
            << QStringLiteral("We realize she knows.")
            << QStringLiteral("We realize=unfilmable | knows=unfilmable");
        QTest::newRow("adverb") << QStringLiteral("He slowly turns.")
                                << QStringLiteral("slowly=adverb");
        // These words all end in "ly" without being adverbs. Emily passes here although no cue
        // names her.
        QTest::newRow("names and adjectives are no adverbs")
            << QStringLiteral("Emily, the only family friend, looks lovely.") << QString();
        // Capitals matter for adverbs only: "GETS DONE" above is still found as a passive.
        QTest::newRow("capitals are never adverbs")
            << QStringLiteral("SLOWLY he turns.") << QString();
        // Without "ly", "ugly" leaves two letters and "fly" one, too few for an adverb.
        QTest::newRow("two-letter stem is too short")
            << QStringLiteral("An ugly fly.") << QString();
        // Matches come in the order of their position in the text, not grouped by rule: the
        // adverb, one unfilmable phrase, the passive, then the other unfilmable.
        QTest::newRow("everything in phrase order")
            << QStringLiteral("Quietly, we see that the box was opened. He wonders.")
            << QStringLiteral(
                   "Quietly=adverb | we see=unfilmable | was opened=passiveVoice | "
                   "wonders=unfilmable");
    }

    void actionRules() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describeAction(text), expected);
    }

    void onlyActionAndParentheticalsArePhraseChecked_data() {
        QTest::addColumn<ElementType>("type");
        QTest::addColumn<QString>("expected");
        const QString text = QStringLiteral("(angrily) The door was opened. We see it.");
        QTest::newRow("action")
            << ElementType::action
            << QStringLiteral("angrily=adverb | was opened=passiveVoice | We see=unfilmable");
        // The text also holds a passive and a camera direction, but in a parenthetical only the
        // adverb is marked.
        QTest::newRow("parenthetical")
            << ElementType::parenthetical << QStringLiteral("angrily=adverb");
        QTest::newRow("dual parenthetical")
            << ElementType::dualDialogueParenthetical << QStringLiteral("angrily=adverb");
        // The types from here on get no phrase marks, although the text would trigger three rules
        // as action.
        QTest::newRow("dialogue") << ElementType::dialogue << QString();
        QTest::newRow("heading") << ElementType::sceneHeading << QString();
        QTest::newRow("transition") << ElementType::transition << QString();
    }

    void onlyActionAndParentheticalsArePhraseChecked() {
        QFETCH(ElementType, type);
        QFETCH(QString, expected);
        const QString text = QStringLiteral("(angrily) The door was opened. We see it.");
        QCOMPARE(describe(text, checker().matches(text, type)), expected);
    }

    void cueWordsAreNoAdverbs() {
        // "Dooly" ends in "ly" and would pass for an adverb. The cue loses its extension and gives
        // the word that exempts it.
        const StyleChecker withCue = checker({QStringLiteral("DOOLY (V.O.)")});
        QCOMPARE(describeAction(QStringLiteral("Dooly waves."), withCue), QString());
        // The same text without the cue shows that it is the cue that prevents the mark.
        QCOMPARE(describeAction(QStringLiteral("Dooly waves."), checker()),
                 QStringLiteral("Dooly=adverb"));
        // Hyphenated names and possessives: the pieces are normalised words.
        const StyleChecker hyphenated = checker({QStringLiteral("KELLY-ANNELY ^")});
        QCOMPARE(describeAction(QStringLiteral("Annely\u2019s hat."), hyphenated), QString());
    }

    void reasons() {
        // at(0) throws if there is no match, where operator[] on an empty vector would be
        // undefined behaviour.
        const auto first = [](const std::vector<StyleCheckMatch>& m) { return m.at(0).reason; };
        const StyleChecker c = checker();
        QCOMPARE(first(c.matches(QStringLiteral("It was opened."), ElementType::action)),
                 QStringLiteral("Passive voice \u2014 \u201Cwas opened\u201D. Say who does it: "
                                "put the actor first."));
        // Two kinds of phrase share the unfilmable category but not the wording: this one is a
        // camera direction, "hopes" below an inner state. The reasons quote the text as written,
        // so "We" and "Sadly" keep their capitals.
        QCOMPARE(first(c.matches(QStringLiteral("We see it."), ElementType::action)),
                 QStringLiteral("Camera direction \u2014 \u201CWe see\u201D can't be shot. Write "
                                "what is on screen."));
        QCOMPARE(first(c.matches(QStringLiteral("She hopes."), ElementType::action)),
                 QStringLiteral("Unfilmable \u2014 \u201Chopes\u201D: an audience can't see what "
                                "a character thinks or feels. Show it."));
        QCOMPARE(first(c.matches(QStringLiteral("(Sadly)"), ElementType::parenthetical)),
                 QStringLiteral("Adverb \u2014 \u201CSadly\u201D. Cut it, or pick a verb that "
                                "carries it."));
    }

    // An estimate of 0 stands for no mark expected. At 60 characters per line, 240 make exactly 4
    // lines, which is allowed; one more rounds up to 5.
    void longAction_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("estimate");
        QTest::newRow("240 characters") << QString(240, u'x') << 0;
        QTest::newRow("241 characters") << QString(241, u'x') << 5;
        // Each of the three pieces rounds up from 100 characters to 2 lines, and the sum is 6.
        QTest::newRow("three lines of 100")
            << QString(100, u'x') + u'\n' + QString(100, u'y') + u'\n' + QString(100, u'z') << 6;
        // The text has 480 UTF-16 units but 240 visible characters. Counting units would give 8
        // lines and a wrong mark.
        QTest::newRow("combining marks count once") << QStringLiteral("e\u0301").repeated(240) << 0;
    }

    void longAction() {
        QFETCH(QString, text);
        QFETCH(int, estimate);
        const auto matches = checker().matches(text, ElementType::action);
        if (estimate == 0) {
            QVERIFY(matches.empty());
            return;
        }
        QCOMPARE(matches.size(), std::size_t(1));
        // The mark covers the whole paragraph, line breaks included, in UTF-16 units.
        QCOMPARE(matches[0].range, (Utf16Range{0, text.size()}));
        QCOMPARE(matches[0].category, Category::longAction);
        QCOMPARE(matches[0].reason,
                 QStringLiteral("Action runs about ") + QString::number(estimate) +
                     QStringLiteral(" lines \u2014 break it up so the eye keeps moving (4 or "
                                    "fewer)."));
    }

    void longActionComesFirst() {
        const QString text = QString(250, u'x') + QStringLiteral(" We see it slowly.");
        // Cutting off everything up to the first "|" removes the length mark, whose text is the
        // whole paragraph. The space that followed the separator remains at the start of the
        // expected string.
        QCOMPARE(describe(text, checker().matches(text, ElementType::action)).section(u'|', 1),
                 QStringLiteral(" We see=unfilmable | slowly=adverb"));
        QCOMPARE(checker().matches(text, ElementType::action)[0].category, Category::longAction);
    }

    // Each piece between line breaks is rounded up on its own and the results are added: "abc" at
    // 2 per line takes 2 lines, and two pieces of 3 characters at 60 take 1 line each. Empty
    // pieces add nothing.
    void estimatedLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("perLine");
        QTest::addColumn<qint64>("lines");
        QTest::newRow("rounded up") << QStringLiteral("abc") << qint64(2) << qint64(2);
        QTest::newRow("two short lines") << QStringLiteral("abc\nabc") << qint64(60) << qint64(2);
        QTest::newRow("empty pieces count nothing")
            << QStringLiteral("\n\nabc\n") << qint64(60) << qint64(1);
        QTest::newRow("empty") << QString() << qint64(60) << qint64(0);
        QTest::newRow("240 at 60") << QString(240, u'a') << qint64(60) << qint64(4);
        QTest::newRow("241 at 60") << QString(241, u'a') << qint64(60) << qint64(5);
        // A width of zero or less gives 0 instead of a division by zero, and with it the length
        // rules can no longer fire.
        QTest::newRow("zero per line") << QStringLiteral("abc") << qint64(0) << qint64(0);
        QTest::newRow("negative per line") << QStringLiteral("abc") << qint64(-4) << qint64(0);
        // Each flag consists of two code points, or four UTF-16 units. The text has eight units
        // but counts as two characters, so it takes two lines at one per line.
        QTest::newRow("emoji are one character each")
            << QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1EB\U0001F1F7") << qint64(1) << qint64(2);
    }

    void estimatedLines() {
        QFETCH(QString, text);
        QFETCH(qint64, perLine);
        // This variable hides the lines() helper inside the slot.
        QFETCH(qint64, lines);
        QCOMPARE(StyleChecker::estimatedLines(text, perLine), lines);
    }

    void longSpeech() {
        const QString hundred = QString(100, u'w');  // 3 lines at 35 per line
        // A speech starts at a cue and adds up the dialogue that follows. The parenthetical
        // neither ends it nor adds lines of its own, so BOB's two paragraphs of 100 and 101
        // characters are judged together.
        const auto result = checker().check(lines({
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, hundred},
            {ElementType::parenthetical, QStringLiteral("(beat)")},
            {ElementType::dialogue, hundred + u'!'},
            {ElementType::character, QStringLiteral("ANN")},
            {ElementType::dialogue, hundred},
            {ElementType::action, QStringLiteral("She waits.")},
            {ElementType::dialogue, hundred},
            {ElementType::dialogue, hundred},
            {ElementType::dualDialogueCharacter, QStringLiteral("CAL ^")},
            {ElementType::dualDialogue, hundred},
            {ElementType::transition, QStringLiteral("CUT TO:")},
            {ElementType::dualDialogue, hundred},
        }));
        // 3 + 3 lines: 6 is not more than 6.
        QVERIFY(result[1].empty());
        QVERIFY(result[3].empty());

        // The second paragraph now has 118 characters, which is 4 lines at 35 per line. With the
        // first one's 3 lines the speech reaches 7, one over the limit.
        const auto longer = checker().check(lines({
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, hundred},
            {ElementType::parenthetical, QStringLiteral("(beat)")},
            {ElementType::dialogue, hundred + QStringLiteral(" We see it slowly.")},
            {ElementType::transition, QStringLiteral("CUT TO:")},
            {ElementType::dialogue, hundred},
        }));
        QCOMPARE(longer[1].size(), std::size_t(1));
        QCOMPARE(longer[1][0].category, Category::longDialogue);
        // Every dialogue paragraph of the long speech is marked over its own full text, and the
        // reason names the total of the speech, not the 3 lines of this paragraph.
        QCOMPARE(longer[1][0].range, (Utf16Range{0, 100}));
        QCOMPARE(longer[1][0].reason, QStringLiteral("Speech runs about 7 lines \u2014 long "
                                                     "speeches slow the read; trim, or break it "
                                                     "with action."));
        // The parenthetical belongs to the speech but is not marked.
        QVERIFY(longer[2].empty());
        QCOMPARE(longer[3].size(), std::size_t(1));  // dialogue has no phrase rules
        QCOMPARE(longer[3][0].range, (Utf16Range{0, 118}));
        QVERIFY(longer[5].empty());  // after the transition: no speech

        // Every other paragraph ends a speech; the next cue starts its own.
        QVERIFY(result[5].empty());
        // Paragraphs 7 and 8 follow an action without a new cue. If the action did not end ANN's
        // speech, paragraphs 5, 7 and 8 would add up to 9 lines and all be marked.
        QVERIFY(result[7].empty() && result[8].empty() && result[10].empty());
    }

    void speechLimitsAndZeroWidths() {
        const QString hundred = QString(100, u'w');
        // Three paragraphs of 3 lines each make a speech of 9, well over the limit of 6, so the
        // empty results below come from the options or the disabled rule.
        const auto pairs = Pairs{
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, hundred},
            {ElementType::dialogue, hundred},
            {ElementType::dialogue, hundred},
        };
        QCOMPARE(checker().check(lines(pairs))[1].size(), std::size_t(1));
        // The second and fourth options are the characters per line for action and for dialogue.
        // With both at zero every estimate is 0, which exceeds no limit.
        const StyleChecker zeroWidth = checker({}, everyRule, StyleChecker::Options{4, 0, 6, 0, 5});
        QVERIFY(zeroWidth.check(lines(pairs))[1].empty());
        QVERIFY(zeroWidth.matches(QString(500, u'x'), ElementType::action).empty());
        // Long dialogue is the rule that matters here and it is missing from the set, although
        // other rules are on.
        const StyleChecker disabled =
            checker({}, {Category::adverb, Category::repeatedWord, Category::longAction});
        QVERIFY(disabled.check(lines(pairs))[1].empty());
    }

    void repeatedWords() {
        const auto result =
            checker({QStringLiteral("DOOLY")})
                .check(lines({
                    {ElementType::action,
                     QStringLiteral("A table. Dooly waits by the table\u2019s edge.")},  // 0
                    {ElementType::dialogue, QStringLiteral("Table, table, table!")},     // 1
                    {ElementType::action,
                     QStringLiteral("Dooly taps the TABLE. Four four four.")},  // 2
                    {ElementType::sceneHeading, QStringLiteral("INT. HALL")},   // 3
                    {ElementType::action,
                     QStringLiteral("Another table. Something moves there.")},     // 4
                    {ElementType::transition, QStringLiteral("Another another")},  // 5
                    {ElementType::action, QStringLiteral("Dooly, Dooly.")},        // 6
                }));
        QCOMPARE(result[0].size(), std::size_t(2));
        QCOMPARE(result[0][0].range, (Utf16Range{2, 5}));
        QCOMPARE(result[0][0].category, Category::repeatedWord);
        QCOMPARE(result[0][0].reason, repeatedReason(QStringLiteral("table"), 3));
        // The range covers the word as written, all 7 units with the possessive ending, while the
        // count uses the normalised form.
        QCOMPARE(result[0][1].range, (Utf16Range{28, 7}));  // "table’s"
        QVERIFY(result[1].empty());
        // Only "TABLE" is marked. "four" occurs three times but has 4 letters, below the minimum
        // of 5.
        QCOMPARE(result[2].size(), std::size_t(1));
        QCOMPARE(result[2][0].range, (Utf16Range{15, 5}));
        // One table in the second scene; stop words, cue words, short words never count.
        QVERIFY(result[4].empty());
        QVERIFY(result[6].empty());
    }

    void repeatedWordsBeforeTheFirstHeadingFormAScene() {
        const auto result = checker().check(lines({
            {ElementType::action, QStringLiteral("Lanterns sway.")},
            {ElementType::action, QStringLiteral("Lanterns flicker.")},
            {ElementType::sceneHeading, QStringLiteral("INT. A")},
            {ElementType::action, QStringLiteral("Lanterns.")},
        }));
        // The two paragraphs before the heading share one count of 2. The heading starts a new
        // count, so the third "Lanterns" stands alone; without the reset the reason would say 3.
        QCOMPARE(result[0].size(), std::size_t(1));
        QCOMPARE(result[0][0].reason, repeatedReason(QStringLiteral("lanterns"), 2));
        QCOMPARE(result[1].size(), std::size_t(1));
        QVERIFY(result[3].empty());
    }

    void repeatedWordsYieldToOtherMarks() {
        const auto result = checker().check(lines({
            {ElementType::action, QStringLiteral("She slowly lifts the crate. The crate was "
                                                 "hammered shut.")},
            {ElementType::action, QStringLiteral("He slowly hammered it.")},
        }));
        // Both "crate" words are marked, but "hammered" already lies inside the passive match and
        // gets no second mark. "slowly" is also used twice in the scene and keeps just its adverb
        // mark.
        QCOMPARE(describe(QStringLiteral("She slowly lifts the crate. The crate was hammered "
                                         "shut."),
                          result[0]),
                 QStringLiteral("slowly=adverb | crate=repeatedWord | crate=repeatedWord | was "
                                "hammered=passiveVoice"));
        QCOMPARE(describe(QStringLiteral("He slowly hammered it."), result[1]),
                 QStringLiteral("slowly=adverb | hammered=repeatedWord"));
        // The "hammered" inside the passive phrase still counts, although it is not marked as a
        // repeat. That makes 2 uses, and so the other one is marked here.
        QCOMPARE(result[1][1].reason, repeatedReason(QStringLiteral("hammered"), 2));
    }

    void repeatedWordsKeepTheLongActionMarkFirst() {
        // The text has 269 characters, which is 5 lines and thus too long, and its first word
        // returns in the next paragraph.
        const QString longLine = QStringLiteral("Crates everywhere. ") + QString(250, u'x');
        const auto result = checker().check(lines({
            {ElementType::action, longLine},
            {ElementType::action, QStringLiteral("More crates.")},
        }));
        // The length mark covers the whole paragraph but does not push out the repeated word
        // within it, as a phrase mark would. Sorting places it first, since it spans everything.
        QCOMPARE(result[0].size(), std::size_t(2));
        QCOMPARE(result[0][0].category, Category::longAction);
        QCOMPARE(result[0][1].category, Category::repeatedWord);
    }

    void minimumWordLength() {
        // Only the last option, the minimum word length, varies between the three calls.
        const auto withLength = [](qint64 length) {
            return checker({}, {Category::repeatedWord},
                           StyleChecker::Options{4, 60, 6, 35, length})
                .check(lines({{ElementType::action, QStringLiteral("Rope, rope. Ropes, ropes.")}}));
        };
        QCOMPARE(withLength(5)[0].size(), std::size_t(2));  // "ropes" twice; "rope" too short
        // At 4 letters "rope" and "ropes" both qualify but stay separate words with two uses each,
        // which makes four marks. At 6 neither is long enough.
        QCOMPARE(withLength(4)[0].size(), std::size_t(4));
        QCOMPARE(withLength(6)[0].size(), std::size_t(0));
    }

    // The word is put in lower case, loses apostrophes at both ends and then or before that a
    // possessive "s"; an apostrophe inside, as in "don't", stays. A word made only of apostrophes
    // ends up empty.
    void normalizedWord_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("normal");
        QTest::newRow("possessive") << QStringLiteral("Table\u2019s") << QStringLiteral("table");
        QTest::newRow("quotes") << QStringLiteral("'Tis'") << QStringLiteral("tis");
        QTest::newRow("plural possessive") << QStringLiteral("dogs'") << QStringLiteral("dogs");
        QTest::newRow("contraction") << QStringLiteral("DON'T") << QStringLiteral("don't");
        QTest::newRow("only apostrophes") << QStringLiteral("''") << QString();
    }

    void normalizedWord() {
        QFETCH(QString, word);
        QFETCH(QString, normal);
        QCOMPARE(StyleChecker::normalizedWord(word), normal);
    }

    void elementsArePairedWithTheirIndex() {
        std::vector<ScriptElement> list = elements({
            {ElementType::action, QStringLiteral("We see a crate.")},
            {ElementType::dialogue, QStringLiteral("It was taken.")},
        });
        // The element without content gives no match but still takes up index 2. The last action
        // is therefore reported as element 3, which a caller needs to find it in the list.
        list.push_back(emptyElement(ElementType::action));
        list.push_back(element(ElementType::action, QStringLiteral("The crate slowly opens.")));
        const auto found = checker().matches(list);
        // The dialogue at index 1 adds nothing, even with a passive in it. The first element
        // yields "We see" and "crate", the last one "crate" and "slowly", so matches are ordered
        // by element and then by position in the text.
        QCOMPARE(found.size(), std::size_t(4));
        QCOMPARE(found[0].elementIndex, 0);
        QCOMPARE(found[0].match.category, Category::unfilmable);
        QCOMPARE(found[1].elementIndex, 0);
        QCOMPARE(found[1].match.category, Category::repeatedWord);
        QCOMPARE(found[2].elementIndex, 3);
        QCOMPARE(found[2].match.category, Category::repeatedWord);
        QCOMPARE(found[3].elementIndex, 3);
        QCOMPARE(found[3].match.category, Category::adverb);
    }
};

VIVEVOD_REGISTER_TEST(StyleCheckerTest);
#include "StyleCheckerTest.moc"
