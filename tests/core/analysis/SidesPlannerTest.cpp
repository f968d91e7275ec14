/*
 * Checks how SidesPlanner turns a script and a list of chosen character names into scene ranges, a
 * set of included element indices and scene and line counts. Cue names are tested first, because a
 * cue such as "bob (cont'd)" has to reduce to BOB before it can match a choice. The planning tests
 * then feed short literal scripts, several of them the twoScenes() fixture, to SidesPlanner::plan
 * and compare parts of the result. A slot ending in _data fills the table for the slot of the same
 * name, which Qt Test runs once per row.
 */
#include "analysis/SidesPlanner.h"

#include "AnalysisTestSupport.h"
#include "model/CueNameRules.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::analysistest;

namespace {

using SidesPlan = SidesPlanner::SidesPlan;
using ScenePlan = SidesPlanner::ScenePlan;

// The range is half-open, like the ranges in ScenePlan: indices(9, 15) gives 9 to 14. When from is
// not below to, the set is empty.
std::set<qsizetype> indices(qsizetype from, qsizetype to) {
    std::set<qsizetype> result;
    for (qsizetype i = from; i < to; ++i) {
        result.insert(i);
    }
    return result;
}

// Leading stretch (0-2), scene A (3-8) where BOB speaks, scene B (9-14) where ANN speaks.
Script twoScenes() {
    // The numbers at the line ends are the element indices that the tests assert. Adding or
    // removing an element shifts ranges such as {3, 9}, so the tests that use this script have to
    // change with it.
    return script({
        {ElementType::action, QStringLiteral("Titles.")},                 // 0
        {ElementType::character, QStringLiteral("NARRATOR")},             // 1
        {ElementType::dialogue, QStringLiteral("Once upon a time.")},     // 2
        {ElementType::sceneHeading, QStringLiteral("INT. A - DAY")},      // 3
        {ElementType::character, QStringLiteral("BOB (V.O.)")},           // 4
        {ElementType::dialogue, QStringLiteral("One.")},                  // 5
        {ElementType::parenthetical, QStringLiteral("(beat)")},           // 6
        {ElementType::dialogue, QStringLiteral("Two.")},                  // 7
        {ElementType::action, QStringLiteral("He leaves.")},              // 8
        {ElementType::sceneHeading, QStringLiteral("INT. B - NIGHT")},    // 9
        {ElementType::character, QStringLiteral("ANN")},                  // 10
        {ElementType::dialogue, QStringLiteral("Three.")},                // 11
        {ElementType::action, QStringLiteral("She sits.")},               // 12
        {ElementType::dialogue, QStringLiteral("Not counted: no cue.")},  // 13
        {ElementType::dualDialogueCharacter, QStringLiteral("BOB ^")},    // 14
    });
}

}  // namespace

// Each slot builds its own script, so the tests share no state and can run alone or in another
// order.
class SidesPlannerTest : public QObject {
    Q_OBJECT

  private slots:
    // Together the rows ask for trimming, upper case and the removal of trailing "^" signs and
    // closed "(...)" groups until no more come off. "MARY (CONT'D) ^" loses the caret first and
    // only then ends in an extension that can go, which leaves MARY.
    void canonicalNameIsTheSharedRule_data() {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("caret with spaces")
            << QStringLiteral("  mary ^  ") << QStringLiteral("MARY");
        QTest::newRow("two extensions")
            << QStringLiteral("JOHN (O.S.)(CONT'D)") << QStringLiteral("JOHN");
        QTest::newRow("three passes")
            << QStringLiteral("Bob (V.O.) (CONT'D)") << QStringLiteral("BOB");
        QTest::newRow("caret after extension")
            << QStringLiteral("MARY (CONT'D) ^") << QStringLiteral("MARY");
        QTest::newRow("title kept") << QStringLiteral("DR. SMITH") << QStringLiteral("DR. SMITH");
        // Nothing is left of a cue that is only an extension. QString() compares equal to any
        // empty string, so the row accepts a null and an empty result alike.
        QTest::newRow("extension only") << QStringLiteral("(V.O.)") << QString();
        // Without its closing parenthesis the group is no extension and stays in the name.
        QTest::newRow("unclosed") << QStringLiteral("BOB (V.O") << QStringLiteral("BOB (V.O");
        QTest::newRow("white space only") << QStringLiteral(" \n\t ") << QString();
        QTest::newRow("emphasis stays") << QStringLiteral("*BOB*") << QStringLiteral("*BOB*");
    }

    void canonicalNameIsTheSharedRule() {
        QFETCH(QString, cue);
        QFETCH(QString, expected);
        QCOMPARE(SidesPlanner::canonicalName(cue), expected);
        // Both functions are held to the same expected value, so the planner's rule and the one in
        // the model cannot drift apart unnoticed.
        QCOMPARE(canonicalCueName(cue), expected);
    }

    void cueMatches_data() {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<bool>("matches");
        QTest::newRow("extension, lower case") << QStringLiteral("bob (cont'd)") << true;
        QTest::newRow("dual caret") << QStringLiteral("BOB ^") << true;
        QTest::newRow("extension only") << QStringLiteral("(V.O.)") << false;
        // A name has to match as a whole: BOB is a prefix of BOBBY, but that is not enough.
        QTest::newRow("other name") << QStringLiteral("BOBBY") << false;
        QTest::newRow("emphasis is part of the name") << QStringLiteral("*BOB*") << false;
    }

    void cueMatches() {
        QFETCH(QString, cue);
        QFETCH(bool, matches);
        QCOMPARE(SidesPlanner::cueMatches(cue, {QStringLiteral("BOB")}), matches);
        // "(V.O.)" reduces to an empty name. Plain equality would match it with an empty choice,
        // so the empty name has to be ruled out separately. This check does not depend on the row.
        QVERIFY(!SidesPlanner::cueMatches(QStringLiteral("(V.O.)"), {QString()}));
    }

    void characterSummaries() {
        const auto summaries = SidesPlanner::characters(script({
            {ElementType::character, QStringLiteral("ZED")},
            {ElementType::dialogue, QStringLiteral("Early.")},
            {ElementType::sceneHeading, QStringLiteral("INT. A")},
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, QStringLiteral("One.")},
            {ElementType::character, QStringLiteral("AMY (V.O.)")},
            {ElementType::dialogue, QStringLiteral("Two.")},
            {ElementType::sceneHeading, QStringLiteral("INT. B")},
            {ElementType::character, QStringLiteral("bob")},
            {ElementType::parenthetical, QStringLiteral("(beat)")},
            {ElementType::dialogue, QStringLiteral("Three.")},
            {ElementType::dialogue, QStringLiteral("   ")},
        }));
        // BOB has two cues in two scenes with two spoken lines: "bob" joins "BOB", and the blank
        // dialogue adds nothing. ZED speaks first in the script, and before any heading, yet
        // stands after AMY, so equal counts are not ordered by first appearance.
        const std::vector<SidesPlanner::CharacterSummary> expected = {
            {QStringLiteral("BOB"), 2, 2, 2},
            {QStringLiteral("AMY"), 1, 1, 1},
            {QStringLiteral("ZED"), 1, 1, 1},
        };
        QCOMPARE(summaries, expected);
    }

    void emptyScriptPlansNothing() {
        // A script without elements gives a default-built plan even when a name is chosen. This
        // differs from a script that has text but no headings, which becomes one block.
        QCOMPARE(SidesPlanner::plan(script({}), {QStringLiteral("BOB")}), SidesPlan{});
    }

    void chosenCharacterDecidesScenes() {
        const SidesPlan plan = SidesPlanner::plan(twoScenes(), {QStringLiteral("BOB")});
        // Each entry holds a half-open element range, the included flag and the index of the
        // scene's heading. The leading stretch has no heading, hence std::nullopt.
        const std::vector<ScenePlan> scenes = {
            {{0, 3}, true, std::nullopt},
            {{3, 9}, true, 3},
            {{9, 15}, true, 9},
        };
        QCOMPARE(plan.scenes, scenes);  // BOB's dual cue at 14 brings scene B in
        QCOMPARE(plan.includedElementIndices, indices(0, 15));
        // The leading stretch is included but is not a scene, so three entries in plan.scenes give
        // a count of two.
        QCOMPARE(plan.includedSceneCount, 2);
        QCOMPARE(plan.totalSceneCount, 2);
        // Scene A: One, Two (parenthetical keeps the speech); scene B: the cue at 14 has no lines.
        QCOMPARE(plan.includedLineCount, 2);
    }

    void leadingBlockFollowsTheFirstScene() {
        const SidesPlan ann = SidesPlanner::plan(twoScenes(), {QStringLiteral("ANN")});
        QCOMPARE(ann.scenes.size(), std::size_t(3));
        // ANN speaks only in scene B. The leading stretch shares the fate of scene A, which is
        // left out, and so is left out too.
        QVERIFY(!ann.scenes[0].isIncluded);
        QVERIFY(!ann.scenes[1].isIncluded);
        QVERIFY(ann.scenes[2].isIncluded);
        // A scene is taken whole, from its heading at 9 to BOB's cue at 14, and not just ANN's own
        // elements.
        QCOMPARE(ann.includedElementIndices, indices(9, 15));
        QCOMPARE(ann.includedSceneCount, 1);
        QCOMPARE(ann.includedLineCount, 1);  // "Three."; the line after the action has no cue

        // The narrator speaks only in the leading stretch: nothing is included.
        const SidesPlan narrator = SidesPlanner::plan(twoScenes(), {QStringLiteral("NARRATOR")});
        QVERIFY(narrator.includedElementIndices.empty());
        QCOMPARE(narrator.includedSceneCount, 0);
        QCOMPARE(narrator.includedLineCount, 0);
    }

    void noChosenCharacterIncludesEverything() {
        // An empty choice means no filter, not a choice of nobody.
        const SidesPlan plan = SidesPlanner::plan(twoScenes(), {});
        QCOMPARE(plan.includedElementIndices, indices(0, 15));
        QCOMPARE(plan.includedSceneCount, 2);
        QCOMPARE(plan.totalSceneCount, 2);
        // One, Two, Three; the leading stretch's line never counts.
        QCOMPARE(plan.includedLineCount, 3);
    }

    void whatKeepsALineCounted_data() {
        QTest::addColumn<ElementType>("between");
        QTest::addColumn<int>("lines");
        QTest::newRow("transition keeps") << ElementType::transition << 2;
        QTest::newRow("parenthetical keeps") << ElementType::parenthetical << 2;
        QTest::newRow("page break keeps") << ElementType::pageBreak << 2;
        QTest::newRow("synopsis keeps") << ElementType::synopsis << 2;
        QTest::newRow("action ends") << ElementType::action << 1;
        // The element in between carries the text "ZED" in every row, so as a character element it
        // becomes another speaker's cue and "Two." is no longer BOB's.
        QTest::newRow("other cue ends") << ElementType::character << 1;
    }

    void whatKeepsALineCounted() {
        QFETCH(ElementType, between);
        QFETCH(int, lines);
        // "One." is counted in every row. The lyric "Two." is the probe: it raises the count to 2
        // only if BOB's speech is still open after the element in between.
        const SidesPlan plan =
            SidesPlanner::plan(script({
                                   {ElementType::sceneHeading, QStringLiteral("INT. A")},
                                   {ElementType::character, QStringLiteral("BOB")},
                                   {ElementType::dialogue, QStringLiteral("One.")},
                                   {between, QStringLiteral("ZED")},
                                   {ElementType::lyric, QStringLiteral("Two.")},
                               }),
                               {QStringLiteral("BOB")});
        QCOMPARE(plan.includedLineCount, lines);
    }

    // Without scene headings the whole script is one included block; its line count is the
    // chosen characters' lines of the whole script.
    void scriptWithoutHeadings() {
        const Script s = script({
            {ElementType::action, QStringLiteral("A room.")},
            {ElementType::character, QStringLiteral("BOB")},
            {ElementType::dialogue, QStringLiteral("One.")},
            {ElementType::dualDialogue, QStringLiteral("Two.")},
            {ElementType::character, QStringLiteral("ANN")},
            {ElementType::dialogue, QStringLiteral("Three.")},
        });
        const SidesPlan bob = SidesPlanner::plan(s, {QStringLiteral("BOB")});
        const std::vector<ScenePlan> scenes = {{{0, 6}, true, std::nullopt}};
        QCOMPARE(bob.scenes, scenes);
        QCOMPARE(bob.includedElementIndices, indices(0, 6));
        QCOMPARE(bob.includedSceneCount, 1);
        // Here the block counts as a scene although it has no heading, unlike the leading stretch
        // of a script that has scenes.
        QCOMPARE(bob.totalSceneCount, 1);
        // "One." and the dual dialogue "Two." both follow BOB's cue; "Three." is ANN's.
        QCOMPARE(bob.includedLineCount, 2);
        QCOMPARE(SidesPlanner::plan(s, {}).includedLineCount, 3);
        QCOMPARE(SidesPlanner::plan(s, {QStringLiteral("NOBODY")}).includedLineCount, 0);
    }

    void absentContentCountsAsEmpty() {
        Script s = script({{ElementType::sceneHeading, QStringLiteral("INT. A")}});
        // The cue without content yields no name that could match BOB, and the dialogue without
        // content adds no line even when everybody is included.
        s.elements.push_back(emptyElement(ElementType::character));
        s.elements.push_back(emptyElement(ElementType::dialogue));
        const SidesPlan plan = SidesPlanner::plan(s, {QStringLiteral("BOB")});
        QVERIFY(!plan.scenes[0].isIncluded);
        QCOMPARE(SidesPlanner::plan(s, {}).includedLineCount, 0);
    }
};

// Q_OBJECT stands in a .cpp here, so the moc output has to be included after the class; the slots
// are found through the meta-object defined there.
VIVEVOD_REGISTER_TEST(SidesPlannerTest);
#include "SidesPlannerTest.moc"
