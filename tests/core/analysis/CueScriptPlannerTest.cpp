/*
 * Checks the rows and counts that CueScriptPlanner::plan() gives for one or more chosen
 * characters. A test builds a script from (type, text) pairs, usually plans it through planFor(),
 * and compares the string from describeRows() with the rows it expects, written as a letter and an
 * element index. Those indices are positions in the pair list, so the order of a test's script and
 * its expected string belong together. The larger script from sample() serves several tests; the
 * others build the smallest script that shows one rule about cue-ins, speakers, elisions or kept
 * scenes.
 */
#include "analysis/CueScriptPlanner.h"

#include "AnalysisTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::analysistest;

namespace {

using Planner = CueScriptPlanner;
using Row = CueScriptPlanner::Row;
using Plan = CueScriptPlanner::CueScriptPlan;

// Options without tail text. actorScript() checks that with these no row has a tail, not even a
// cue-in, so the other tests that use them can look at the choice and order of rows alone.
const Planner::Options plain(false, 0);

// Plans for a single actor. A test that needs several actors, or none, calls Planner::plan()
// itself.
Plan planFor(const Script& s, const QString& name, const Planner::Options& options = plain) {
    return Planner::plan(s, {name}, options);
}

// A readable form of the rows for comparisons: "H3 S5 C6 A7 B8 ..." (elision "-").
QString describeRows(const std::vector<Row>& rows) {
    // Letters follow the row case and numbers the element index: a heading at 0, a skipped stretch
    // and a speaker at 2 read "H0 - S2". The speaker's cue and the cue-in text are separate rows,
    // so "S2 C5" shows that elements 3 and 4 were left out between them.
    QStringList parts;
    for (const Row& row : rows) {
        QString code;
        switch (row.rowCase()) {
            case Row::Case::sceneHeading:
                code = QStringLiteral("H");
                break;
            case Row::Case::cueInSpeaker:
                code = QStringLiteral("S");
                break;
            case Row::Case::cueIn:
                code = QStringLiteral("C");
                break;
            case Row::Case::actorCue:
                code = QStringLiteral("A");
                break;
            case Row::Case::actorBody:
                code = QStringLiteral("B");
                break;
            case Row::Case::elision:
                // An elision row stands for no element and its elementIndex() is empty, so it must
                // leave the loop body here, before the index is dereferenced below.
                parts.append(QStringLiteral("-"));
                continue;
        }
        parts.append(code + QString::number(*row.elementIndex()));
    }
    return parts.join(u' ');
}

// Two scenes: ANN is the actor; BOB and CAL speak around her.
Script sample() {
    // The positions noted at the right are used as literals in expected strings, in the set of
    // included indices and in the row picked by tailText(), so an element added in the middle
    // shifts all of those. Element 5 has uneven white space for the tail test, element 9 is a
    // blank line inside ANN's speech, and the second scene (13 to 15) is one she does not speak
    // in.
    return script({
        {ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - DAY")},   // 0
        {ElementType::action, QStringLiteral("Pots boil.")},                 // 1
        {ElementType::character, QStringLiteral("BOB")},                     // 2
        {ElementType::dialogue, QStringLiteral("First thing.")},             // 3
        {ElementType::parenthetical, QStringLiteral("(beat)")},              // 4
        {ElementType::dialogue, QStringLiteral("Is dinner   ready\nyet?")},  // 5
        {ElementType::character, QStringLiteral("ANN (CONT'D)")},            // 6
        {ElementType::parenthetical, QStringLiteral("(sharp)")},             // 7
        {ElementType::dialogue, QStringLiteral("No.")},                      // 8
        {ElementType::dialogue, QStringLiteral("  ")},                       // 9
        {ElementType::action, QStringLiteral("She stirs.")},                 // 10
        {ElementType::character, QStringLiteral("ANN")},                     // 11
        {ElementType::dialogue, QStringLiteral("Wait.")},                    // 12
        {ElementType::sceneHeading, QStringLiteral("INT. HALL - NIGHT")},    // 13
        {ElementType::character, QStringLiteral("CAL")},                     // 14
        {ElementType::dialogue, QStringLiteral("Nobody cues here.")},        // 15
        {ElementType::sceneHeading, QStringLiteral("INT. CAR - NIGHT")},     // 16
        {ElementType::character, QStringLiteral("ANN")},                     // 17
        {ElementType::lyric, QStringLiteral("La la.")},                      // 18
    });
}

}  // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not run as
// a test itself: it fills the table for the slot of the same name without that ending, which then
// runs once per row.
class CueScriptPlannerTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyScriptGivesTheEmptyPlan() {
        // Tail text is asked for here, yet with no elements there is nothing to attach it to, and
        // the result equals Plan::empty() as a whole, counts included.
        QCOMPARE(Planner::plan(script({}), {QStringLiteral("ANN")}, Planner::Options(true, 3)),
                 Plan::empty());
        QCOMPARE(Plan::empty().rows.size(), std::size_t(0));
    }

    void noCharactersStillCountsScenes() {
        // An empty choice of characters keeps no scene, but the total is a property of the script
        // and still counts its three headings.
        const Plan plan = Planner::plan(sample(), {}, plain);
        QVERIFY(plan.rows.empty());
        QVERIFY(plan.includedElementIndices.empty());
        QCOMPARE(plan.keptSceneCount, 0);
        QCOMPARE(plan.totalSceneCount, 3);
        QCOMPARE(plan.actorLineCount, 0);

        // A name that no cue carries gives the same outcome as no name at all: no rows, no kept
        // scenes, and a total of three.
        const Plan nobody = planFor(sample(), QStringLiteral("ZED"));
        QVERIFY(nobody.rows.empty());
        QCOMPARE(nobody.keptSceneCount, 0);
        QCOMPARE(nobody.totalSceneCount, 3);
    }

    void actorScript() {
        const Plan plan = planFor(sample(), QStringLiteral("ANN"));
        // Scene 1: BOB's cue over his last line (his earlier paragraphs skipped without an
        // elision), ANN's speech, the action before her second cue. Scene 2 is left out.
        // Scene 3: her lyric right under the heading has no cue-in.
        QCOMPARE(describeRows(plan.rows),
                 QStringLiteral("H0 - S2 C5 A6 B7 B8 B9 C10 A11 B12 - H16 A17 B18"));
        // The scenes at 0 and 16 are kept because ANN speaks in them. The one at 13 has only CAL,
        // so it counts in the total but not among the kept scenes.
        QCOMPARE(plan.keptSceneCount, 2);
        QCOMPARE(plan.totalSceneCount, 3);
        QCOMPARE(plan.actorLineCount, 3);  // No, Wait, La la; the blank line is not counted
        // These are the element indices of the rows above without the elisions. Element 9 is
        // included although it is blank and not counted as a line; 1, 3, 4 and 13 to 15 are the
        // ones left out.
        QCOMPARE(plan.includedElementIndices,
                 (std::set<qsizetype>{0, 2, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18}));
        for (const Row& row : plan.rows) {
            QCOMPARE(row.tailText(), std::optional<QString>());
        }
    }

    // The count is a number of words taken from the end of the cue-in. Element 5 holds four words
    // parted by runs of spaces and a line break, and the tail joins them with single spaces, so
    // two words give "ready yet?".
    void tailText_data() {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QString>("tail");
        QTest::newRow("two words") << qint64(2) << QStringLiteral("ready yet?");
        QTest::newRow("all words, single spaces")
            << qint64(4) << QStringLiteral("Is dinner ready yet?");
        QTest::newRow("more than there are")
            << qint64(40) << QStringLiteral("Is dinner ready yet?");
        // A count of zero or less still gives a tail that is present but empty, which differs from
        // the absent tail that options without tail text produce.
        QTest::newRow("zero") << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-3) << QString();
    }

    void tailText() {
        QFETCH(qint64, words);
        QFETCH(QString, tail);
        const Plan plan = planFor(sample(), QStringLiteral("ANN"), Planner::Options(true, words));
        // Row 3 is the first cue-in of the sample: the rows start H0, elision, S2, C5. The row
        // case is checked next, so a change in the rows before it fails there and not in a
        // puzzling text comparison.
        const Row& cueIn = plan.rows[3];
        QCOMPARE(cueIn.rowCase(), Row::Case::cueIn);
        QVERIFY(cueIn.tailText().has_value());
        QCOMPARE(*cueIn.tailText(), tail);
        QVERIFY(!cueIn.tailText()->isNull() || tail.isEmpty());
    }

    void cueOfActorIsCanonicalised() {
        // Both cues are left without a name once the caret and the extension are taken off. Asking
        // for the empty name must not match them, or speech that belongs to nobody would be
        // planned as the actor's.
        const Script s = script({
            {ElementType::character, QStringLiteral("^")},
            {ElementType::dialogue, QStringLiteral("Nobody.")},
            {ElementType::character, QStringLiteral("(V.O.)")},
            {ElementType::dialogue, QStringLiteral("Nobody either.")},
        });
        QVERIFY(Planner::plan(s, {QString()}, plain).rows.empty());
    }

    void firstSpeechAtTheStartHasNoCueIn() {
        const Plan plan = planFor(script({
                                      {ElementType::character, QStringLiteral("ANN")},
                                      {ElementType::dialogue, QStringLiteral("Hi.")},
                                  }),
                                  QStringLiteral("ANN"));
        // Nothing comes before the cue, so there is neither a cue-in nor an elision. The script
        // has no heading either, so the speech is planned while the kept scene count stays at
        // zero.
        QCOMPARE(describeRows(plan.rows), QStringLiteral("A0 B1"));
        QCOMPARE(plan.keptSceneCount, 0);
    }

    void speechesSeparatedOnlyByBlanks() {
        Script s = script({
            {ElementType::character, QStringLiteral("ANN")},
            {ElementType::dialogue, QStringLiteral("One.")},
            {ElementType::action, QStringLiteral(" ")},
            {ElementType::pageBreak, QStringLiteral("===")},
            {ElementType::character, QStringLiteral("ANN")},
            {ElementType::dialogue, QStringLiteral("Two.")},
            {ElementType::character, QStringLiteral("ANN")},
            {ElementType::dialogue, QStringLiteral("Three.")},
        });
        // Going back from the cue at 4, the page break and the blank action are passed over, and
        // the first text met is ANN's own line at 1. So no cue-in is added, and elements 2 and 3
        // are dropped without an elision.
        const Plan plan = planFor(s, QStringLiteral("ANN"));
        QCOMPARE(describeRows(plan.rows), QStringLiteral("A0 B1 A4 B5 A6 B7"));
        QCOMPARE(plan.actorLineCount, 3);
    }

    void actionBeforeTheCueIsACueInWithoutSpeaker() {
        const Plan plan = planFor(script({
                                      {ElementType::character, QStringLiteral("BOB")},
                                      {ElementType::dialogue, QStringLiteral("Far away.")},
                                      {ElementType::action, QStringLiteral("A door slams.")},
                                      {ElementType::character, QStringLiteral("ANN")},
                                      {ElementType::dialogue, QStringLiteral("Who's there?")},
                                  }),
                                  QStringLiteral("ANN"));
        // The action at 2 is the text nearest to the cue and becomes the cue-in. BOB's line before
        // it is not used, and his cue gets no speaker row because the action is not his speech.
        QCOMPARE(describeRows(plan.rows), QStringLiteral("C2 A3 B4"));
    }

    // The column has the enum type itself, so the test must fetch it as ElementType too: QFETCH
    // requires the type the column was declared with.
    void parentheticalOrLyricCueInGetsNoSpeaker_data() {
        QTest::addColumn<ElementType>("cueInType");
        QTest::newRow("parenthetical") << ElementType::parenthetical;
        QTest::newRow("lyric") << ElementType::lyric;
        QTest::newRow("dual parenthetical") << ElementType::dualDialogueParenthetical;
    }

    void parentheticalOrLyricCueInGetsNoSpeaker() {
        QFETCH(ElementType, cueInType);
        const Plan plan = planFor(script({
                                      {ElementType::character, QStringLiteral("BOB")},
                                      {cueInType, QStringLiteral("(humming)")},
                                      {ElementType::character, QStringLiteral("ANN")},
                                      {ElementType::dialogue, QStringLiteral("Stop.")},
                                  }),
                                  QStringLiteral("ANN"));
        // No elision before the first row.
        QCOMPARE(describeRows(plan.rows), QStringLiteral("C1 A2 B3"));
    }

    void dualDialogueSecondSpeaker() {
        const Plan plan = planFor(script({
                                      {ElementType::sceneHeading, QStringLiteral("INT. A")},
                                      {ElementType::character, QStringLiteral("BOB")},
                                      {ElementType::dialogue, QStringLiteral("Left side.")},
                                      {ElementType::dualDialogueCharacter, QStringLiteral("ANN ^")},
                                      {ElementType::dualDialogue, QStringLiteral("Right side.")},
                                  }),
                                  QStringLiteral("ANN"));
        // The caret is not part of the name, so "ANN ^" matches ANN. The left column counts as
        // what is heard before her: BOB's line at 2 cues her, with his cue at 1 as its speaker.
        QCOMPARE(describeRows(plan.rows), QStringLiteral("H0 S1 C2 A3 B4"));
    }

    void dualDialogueFirstSpeakerCuesFromTheOtherColumn() {
        const Plan plan = planFor(script({
                                      {ElementType::character, QStringLiteral("ANN")},
                                      {ElementType::dialogue, QStringLiteral("Left.")},
                                      {ElementType::dualDialogueCharacter, QStringLiteral("BOB ^")},
                                      {ElementType::dualDialogue, QStringLiteral("Right.")},
                                      {ElementType::character, QStringLiteral("ANN")},
                                      {ElementType::dialogue, QStringLiteral("Again.")},
                                  }),
                                  QStringLiteral("ANN"));
        // The right-hand column is an ordinary cue-in for ANN's next speech, and its dual cue at 2
        // is found as the speaker just as a plain cue would be.
        QCOMPARE(describeRows(plan.rows), QStringLiteral("A0 B1 S2 C3 A4 B5"));
    }

    void speakerSearchStopsAtOtherText() {
        const Plan plan = planFor(script({
                                      {ElementType::character, QStringLiteral("BOB")},
                                      {ElementType::dialogue, QStringLiteral("Start.")},
                                      {ElementType::transition, QStringLiteral("CUT TO:")},
                                      {ElementType::dialogue, QStringLiteral("Orphan line.")},
                                      {ElementType::character, QStringLiteral("ANN")},
                                      {ElementType::dialogue, QStringLiteral("Reply.")},
                                  }),
                                  QStringLiteral("ANN"));
        // The orphan line at 3 is the cue-in, but the search upwards for who says it ends at the
        // transition at 2. Going past it would wrongly credit BOB, whose speech ended there.
        QCOMPARE(describeRows(plan.rows), QStringLiteral("C3 A4 B5"));
    }

    void cueInAlreadyPartOfTheActorsSpeech() {
        // The first text before ANN's second cue is her own line: no cue-in, no elision.
        const Plan plan = planFor(script({
                                      {ElementType::character, QStringLiteral("ANN")},
                                      {ElementType::dialogue, QStringLiteral("One.")},
                                      {ElementType::character, QStringLiteral("ANN")},
                                      {ElementType::dialogue, QStringLiteral("Two.")},
                                  }),
                                  QStringLiteral("ANN"));
        QCOMPARE(describeRows(plan.rows), QStringLiteral("A0 B1 A2 B3"));
    }

    void blankHeadingIsPassedOver() {
        // A heading without text does not stop the search: the cue-in comes from the scene
        // before, which is kept too.
        const Plan plan = planFor(script({
                                      {ElementType::sceneHeading, QStringLiteral("INT. A")},
                                      {ElementType::character, QStringLiteral("BOB")},
                                      {ElementType::dialogue, QStringLiteral("Over there.")},
                                      {ElementType::sceneHeading, QStringLiteral("  ")},
                                      {ElementType::character, QStringLiteral("ANN")},
                                      {ElementType::dialogue, QStringLiteral("Where?")},
                                  }),
                                  QStringLiteral("ANN"));
        // The cue-in at 2 lies in the first scene, so that scene's heading is a row as well. The
        // blank heading at 3 still opens a scene of its own, which is why two scenes are kept.
        QCOMPARE(describeRows(plan.rows), QStringLiteral("H0 S1 C2 H3 A4 B5"));
        QCOMPARE(plan.keptSceneCount, 2);
    }

    void severalActors() {
        // With CAL chosen as well, the second scene is kept and its line adds one to the three of
        // ANN. His speech comes right under the heading, so it has no cue-in, and the elision that
        // stood between 12 and 16 is gone because nothing is skipped there now.
        const Plan plan =
            Planner::plan(sample(), {QStringLiteral("ANN"), QStringLiteral("CAL")}, plain);
        QCOMPARE(plan.keptSceneCount, 3);
        QCOMPARE(plan.actorLineCount, 4);
        QVERIFY(describeRows(plan.rows).endsWith(QStringLiteral("B12 H13 A14 B15 H16 A17 B18")));
    }

    void rowAccessors() {
        QCOMPARE(Row::elision().elementIndex(), std::optional<qsizetype>());
        QCOMPARE(Row::actorBody(4).elementIndex(), std::optional<qsizetype>(4));
        // An empty tail and no tail are different rows: the first comes from asking for zero
        // words, the second from not asking for tails.
        QVERIFY(Row::cueIn(3, QString()) != Row::cueIn(3, std::nullopt));
        QVERIFY(Row::actorCue(3) != Row::actorBody(3));
    }
};

// The .moc include has to stay below the class: Q_OBJECT in a .cpp file needs the generated
// meta-object code compiled in with it, and Qt Test finds the test slots through that code.
VIVEVOD_REGISTER_TEST(CueScriptPlannerTest);
#include "CueScriptPlannerTest.moc"
