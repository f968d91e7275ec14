/*
 * Pins down when a fresh reading of a paragraph's text may replace the kind the paragraph already
 * has. The table pairs a standing paragraph with a parser reading, and change() hands both to
 * KindSettlement::change, where an empty result means nothing is written back. The outcome turns
 * on the edited, unsettled and forced flags. The last two tests cover the centred flag and
 * UnsettledParagraphs, whose stored positions must move with the text.
 */
#include "editor/engine/KindSettlement.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

using T = ElementType;
using Standing = KindSettlement::Paragraph;
using Output = ContinuousParser::Output;

// The flags are bare booleans at the call sites, so their order matters: edited, unsettled,
// forced. Swapping the first two still compiles but tests another rule.
Standing standing(T type, bool edited, bool unsettled, bool forced = false) {
    Standing s;
    s.type = type;
    s.forced = forced;
    s.edited = edited;
    s.unsettled = unsettled;
    return s;
}

}  // namespace

// QTest passes column values through the meta-type system. The macro must stand at global scope,
// ahead of the addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(KindSettlement::Paragraph)

// Which re-inference results an edit may write back.
class KindSettlementTest : public QObject {
    Q_OBJECT

  private slots:
    void change_data() {
        QTest::addColumn<Standing>("paragraph");
        QTest::addColumn<Output>("read");
        QTest::addColumn<int>("expected");  // the written type's raw index; -1: unchanged

        QTest::newRow("settled, untouched: a lyric read as action stays")
            << standing(T::lyric, false, false) << Output{T::action, false} << -1;
        QTest::newRow("settled, untouched: a loaded heading read as a cue stays")
            << standing(T::sceneHeading, false, false) << Output{T::character, false} << -1;
        QTest::newRow("unsettled, untouched: re-read")
            << standing(T::character, false, true) << Output{T::action, false} << int(T::action);
        // An unsettled line is re-read, but not across columns: this row and the next both expect
        // no write. An edit lifts the second limit, as the caret row further down shows.
        QTest::newRow("unsettled, untouched: a right-hand line keeps its column")
            << standing(T::dualDialogue, false, true) << Output{T::dialogue, false} << -1;
        QTest::newRow("unsettled, untouched: a cue does not become a right-hand cue")
            << standing(T::character, false, true) << Output{T::dualDialogueCharacter, false} << -1;
        // After an edit, a reading of action still does not displace a settled lyric or dialogue.
        // The same reading wins over a cue that is also unsettled, in the re-read row below.
        QTest::newRow("edited, settled: a plain line keeps the lyric")
            << standing(T::lyric, true, false) << Output{T::action, false} << -1;
        QTest::newRow("edited, settled: a plain line keeps the dialogue")
            << standing(T::dialogue, true, false) << Output{T::action, false} << -1;
        QTest::newRow("edited, settled: INT. makes an action a heading")
            << standing(T::action, true, false) << Output{T::sceneHeading, false}
            << int(T::sceneHeading);
        QTest::newRow("edited, settled: capitals make an action a cue")
            << standing(T::action, true, false) << Output{T::character, false} << int(T::character);
        QTest::newRow("edited, settled: capitals do not make a heading a cue")
            << standing(T::sceneHeading, true, false) << Output{T::character, false} << -1;
        QTest::newRow("edited, settled: a right-hand cue stays one without its caret")
            << standing(T::dualDialogueCharacter, true, false) << Output{T::character, false} << -1;
        QTest::newRow("edited, settled: a caret makes a cue a right-hand cue")
            << standing(T::character, true, false) << Output{T::dualDialogueCharacter, false}
            << int(T::dualDialogueCharacter);
        QTest::newRow("edited, settled: an emptied line is blank")
            << standing(T::character, true, false) << Output{T::none, false} << int(T::none);
        QTest::newRow("edited blank line: read as it is typed")
            << standing(T::none, true, false) << Output{T::dialogue, false} << int(T::dialogue);
        QTest::newRow("edited, unsettled: re-read")
            << standing(T::character, true, true) << Output{T::action, false} << int(T::action);
        QTest::newRow("forced, edited: the dual counterpart only")
            << standing(T::character, true, false, true) << Output{T::dualDialogueCharacter, false}
            << int(T::dualDialogueCharacter);
        QTest::newRow("forced, edited: another kind is ignored")
            << standing(T::character, true, false, true) << Output{T::action, false} << -1;
        // Forced kinds can still swap within a pair. Here {action, true} replaces a transition,
        // and in the next row {transition, false} replaces an action.
        QTest::newRow("forced, edited: a transition closed by < is centred action")
            << standing(T::transition, true, true, true) << Output{T::action, true}
            << int(T::action);
        QTest::newRow("forced, edited: centred action that loses its < is a transition")
            << standing(T::action, true, false, true) << Output{T::transition, false}
            << int(T::transition);
        QTest::newRow("forced, untouched and settled: nothing")
            << standing(T::character, false, false, true) << Output{T::dualDialogueCharacter, false}
            << -1;
    }

    void change() {
        QFETCH(Standing, paragraph);
        QFETCH(Output, read);
        QFETCH(int, expected);
        // Folds the optional into one integer for the table. Only the type is compared here; the
        // centred flag is left to the next test.
        const std::optional<Output> written = KindSettlement::change(paragraph, read);
        QCOMPARE(written ? int(written->type) : -1, expected);
    }

    void centringFollowsTheTextOfTouchedParagraphs() {
        const Output centred{T::action, true};
        QVERIFY(!KindSettlement::change(standing(T::action, false, false), centred));
        // Kind and centring are settled apart. The table's lyric row gives no write for {action,
        // false}, but with centred true there is a result: it keeps lyric and takes only the
        // centring.
        const std::optional<Output> written =
            KindSettlement::change(standing(T::lyric, true, false), centred);
        QVERIFY(written);
        QCOMPARE(written->type, T::lyric);
        QVERIFY(written->centered);
    }

    void unsettledParagraphsFollowTheText() {
        UnsettledParagraphs unsettled;
        unsettled.add(10);
        unsettled.add(40);
        // The arguments are position, removed length and inserted length. The start at 10 is not
        // past the insertion point and stays, while 40 becomes 43.
        unsettled.noteReplacement(10, 0, 3);  // typed at the start of the first: it stays
        QVERIFY(unsettled.contains(10));
        QVERIFY(unsettled.contains(43));
        QVERIFY(unsettled.containsAny(11, 44));
        QVERIFY(unsettled.containsAny(43, 44));
        QVERIFY(!unsettled.containsAny(11, 43));  // the end is not in the range
        QVERIFY(!unsettled.containsAny(44, 100));
        // Removes 20 up to 50. The start at 43 lies inside, so it is dropped rather than moved to
        // 20; 10 lies before the cut and stays.
        unsettled.noteReplacement(20, 30, 0);  // a deletion across the second's start
        QVERIFY(unsettled.contains(10));
        QVERIFY(!unsettled.contains(43));
        QVERIFY(!unsettled.contains(20));
        unsettled.clear();
        QVERIFY(unsettled.isEmpty());
    }
};

VIVEVOD_REGISTER_TEST(KindSettlementTest);
#include "KindSettlementTest.moc"
