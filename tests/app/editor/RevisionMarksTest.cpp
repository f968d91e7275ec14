/*
 * Drives the editor's revision marks, which live in the text storage as a level and a type
 * attribute on each marked character. The tests load a small script into a canvas, mark it by
 * direct attribute writes or by a named command, then read back attributes, colours, text and the
 * undo stack. The raw type values seen here are 0 for an addition and 1 for a suggested deletion.
 * Revision mode is reached through one shared object that can be bound to a controller, so it is
 * unbound before each test. Positions in the expectations are offsets into text in which a newline
 * closes each paragraph.
 */
#include "ViewTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/RevisionMode.h"
#include "editor/engine/RevisionType.h"
#include "editor/view/CharacterColors.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorCommands.h"
#include "marks/RevisionMarks.h"
#include "marks/ViewMarks.h"
#include "platform/ActionNames.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// A loaded canvas with shortcuts for writing and reading marks. Nothing here redraws: a test that
// marks text by hand and then checks its look has to call applyDecorations itself, while the
// commands sent through run() update the colours on their own.
struct RevisionView : LoadedCanvas {
    using LoadedCanvas::LoadedCanvas;
    // Writes the attributes straight into the storage instead of going through a command, so a
    // test can set up levels and types that differ from the controller's current generation.
    void mark(TextRange range, std::int64_t level, RevisionType type) {
        storage().modifyAttributes(range, [&](TextAttributes& a) {
            textattr::set(a, TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(level));
            textattr::set(a, TextAttributeKey::revisionType,
                          QVariant::fromValue<qint64>(rawValue(type)));
        });
    }
    // An empty result means the character carries no level, which is how the tests recognise
    // unmarked text.
    std::optional<std::int64_t> level(qsizetype at) {
        return textattr::integer(storage().attributes(at), TextAttributeKey::revisionLevel);
    }
    std::optional<std::int64_t> type(qsizetype at) {
        return textattr::integer(storage().attributes(at), TextAttributeKey::revisionType);
    }
    // Reads the foreground kept in the stored attributes, not a painted pixel, so no rendering is
    // needed.
    QColor colour(qsizetype at) { return storage().attributes(at).foreground().color(); }
    void run(const char* command) {
        partsOf(canvas).commands->perform(QString::fromLatin1(command));
    }
};

// Builds marked text without any canvas, for the navigation functions that need only an attributed
// string. Each range is a start and a length, so {2, 3} marks characters 2, 3 and 4. The type is
// fixed at 0 because these tests vary only the position and level.
AttributedString marked(const QString& text, std::vector<std::pair<TextRange, std::int64_t>> runs) {
    AttributedString s(text, TextAttributes());
    for (const auto& [range, level] : runs) {
        s.addAttribute(TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(level), range);
        s.addAttribute(TextAttributeKey::revisionType, QVariant::fromValue<qint64>(0), range);
    }
    return s;
}

}  // namespace

// QTest runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake. Because the Q_OBJECT class is defined in a .cpp file, the generated .moc has to be
// included after it.
class RevisionMarksTest : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls this before each test function and each data row. The shared mode may still
    // point to a controller that was a local of an earlier test and is gone by now, so the binding
    // is dropped first.
    void init() { RevisionMode::shared().bind(nullptr); }

    void jumpsBetweenMarks_data() {
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<qsizetype>("expected");  // -1: no move
        // Marks at 2..4, 10..12 and 20..22 of a 30-character text.
        QTest::newRow("next from the start") << qsizetype(0) << true << qsizetype(2);
        // Offset 3 lies in the mark 2..4, whose start is behind the caret, so the answer is the
        // next start, 10.
        QTest::newRow("next from inside the first") << qsizetype(3) << true << qsizetype(10);
        QTest::newRow("next inside the last wraps") << qsizetype(21) << true << qsizetype(2);
        // Offset 11 is inside 10..12. Going back gives 2, not 10, so the start of the mark that
        // holds the caret does not count as a stop.
        QTest::newRow("previous inside a mark skips it") << qsizetype(11) << false << qsizetype(2);
        // Offset 13 is the first one past 10..12, so this mark is no longer the one holding the
        // caret and its start is the answer.
        QTest::newRow("previous just after a mark") << qsizetype(13) << false << qsizetype(10);
        QTest::newRow("previous before every mark wraps") << qsizetype(1) << false << qsizetype(20);
    }
    void jumpsBetweenMarks() {
        QFETCH(qsizetype, caret);
        QFETCH(bool, forward);
        QFETCH(qsizetype, expected);
        // The middle mark has level 2 and the others level 1, yet the rows expect stops at both,
        // so stepping does not filter by level.
        const AttributedString text =
            marked(QString(30, QLatin1Char('x')),
                   {{TextRange{2, 3}, 1}, {TextRange{10, 3}, 2}, {TextRange{20, 3}, 1}});
        const auto found = forward ? RevisionMarks::nextMarkStart(text, caret)
                                   : RevisionMarks::previousMarkStart(text, caret);
        // An empty result becomes -1, which can never be a real offset, so a missing move fails
        // the comparison instead of dereferencing nothing.
        QCOMPARE(found.value_or(-1), expected);
    }

    void jumpsInATextWithoutMarksStay() {
        const AttributedString text(QStringLiteral("plain text"), TextAttributes());
        QVERIFY(!RevisionMarks::nextMarkStart(text, 3));
        QVERIFY(!RevisionMarks::previousMarkStart(text, 3));
        // A single mark holding the caret: Next goes to its start.
        const AttributedString one = marked(QStringLiteral("abcdefgh"), {{TextRange{2, 4}, 3}});
        // The mark covers 2..5 and the caret is at 4. No later mark exists, so the search wraps
        // and comes back to the same one.
        QCOMPARE(RevisionMarks::nextMarkStart(one, 4).value_or(-1), 2);
    }

    void markAndClearSelectionLeaveTheTextAndNoUndo() {
        RevisionView v({element(ElementType::action, "She opens the door.")});
        v.controller.setCurrentRevisionGeneration(RevisionGeneration::forLevel(2));
        // The end is exclusive: 4 to 9 selects "opens", characters 4..8, and the space at 9 must
        // stay unmarked.
        v.engine().selection().select(4, 9);
        const int undoBefore = v.engine().undoRecorder().stack()->count();
        v.run(ActionNames::cmMarkRevision);
        QCOMPARE(v.level(4), std::optional<std::int64_t>(2));
        QCOMPARE(v.type(8), std::optional<std::int64_t>(0));
        QVERIFY(!v.level(9));
        QCOMPARE(v.colour(5), QColor(ThemeStore::shared().current().revisionColor(2)));
        // Marking adds no undo entry, although the document still counts as changed.
        QCOMPARE(v.engine().undoRecorder().stack()->count(), undoBefore);
        // The flag may be set only once the event loop runs, so the check polls instead of reading
        // it once.
        QTRY_VERIFY(v.controller.isDirty());

        // Clearing a deletion suggestion withdraws it: the text stays, plain.
        v.mark(TextRange{0, 3}, 2, RevisionType::deletionSuggestion);
        // mark() wrote only the attributes; the strikeout appears once the decorations are applied
        // over the range.
        partsOf(v.canvas).marks->revisions.applyDecorations(TextRange{0, v.storage().length()});
        QVERIFY(v.storage().attributes(1).fontStrikeOut());
        // Covers the deletion mark at 0..2, the unmarked space at 3 and the addition at 4..8, so
        // one clear has to cope with all three.
        v.engine().selection().select(0, 9);
        v.run(ActionNames::cmClearRevision);
        QVERIFY(!v.level(1) && !v.level(5));
        QVERIFY(!v.storage().attributes(1).fontStrikeOut());
        QCOMPARE(v.text(), QStringLiteral("She opens the door.\n"));
        QCOMPARE(v.colour(1), QColor(ThemeStore::shared().current().bodyText));
    }

    void commitAcceptsTheCurrentGenerationInOneUndoStep() {
        RevisionView v({element(ElementType::action, "one two three four five")});
        v.controller.setCurrentRevisionGeneration(RevisionGeneration::forLevel(2));
        // "two " added in 2, "three " suggested for deletion in 2, "four" added in 1 and "five"
        // in 3.
        v.mark(TextRange{4, 4}, 2, RevisionType::addition);
        // In the original text "two " starts at 4, "three " at 8, "four" at 14 and "five" at 19.
        // The deletion range includes the trailing space, so removing it leaves no double space.
        v.mark(TextRange{8, 6}, 2, RevisionType::deletionSuggestion);
        v.mark(TextRange{14, 4}, 1, RevisionType::addition);
        v.mark(TextRange{19, 4}, 3, RevisionType::addition);
        v.run(ActionNames::cmCommitCurrentGenerationRevisions);
        QCOMPARE(v.text(), QStringLiteral("one two four five\n"));
        QVERIFY(!v.level(5));
        QCOMPARE(v.colour(5), QColor(ThemeStore::shared().current().bodyText));
        // Six characters went with "three ", so "four" moved from 14 to 8 and "five" from 19 to
        // 13. Both keep their marks, because only level 2 was committed.
        QCOMPARE(v.level(8), std::optional<std::int64_t>(1));
        QCOMPARE(v.level(13), std::optional<std::int64_t>(3));
        QCOMPARE(v.engine().undoRecorder().undoActionName(), QStringLiteral("Commit Revisions"));
        partsOf(v.canvas).commands->undo();
        QCOMPARE(v.text(), QStringLiteral("one two three four five\n"));
        // One undo brings back the deleted word together with its deletion mark, which the next
        // command relies on.
        QCOMPARE(v.type(9), std::optional<std::int64_t>(1));

        // Clear all: every level, one step.
        v.run(ActionNames::cmClearAllRevisions);
        // Clearing all removes the text suggested for deletion, unlike clearing a selection, which
        // keeps that text and drops only the mark.
        QCOMPARE(v.text(), QStringLiteral("one two four five\n"));
        for (qsizetype i = 0; i < v.storage().length(); ++i) {
            QVERIFY(!v.level(i));
        }
        QCOMPARE(v.engine().undoRecorder().undoActionName(), QStringLiteral("Clear All Revisions"));
    }

    void commitWithoutMarksChangesNothing() {
        RevisionView v({element(ElementType::action, "Nothing marked.")});
        const int undoBefore = v.engine().undoRecorder().stack()->count();
        v.run(ActionNames::cmCommitCurrentGenerationRevisions);
        QCOMPARE(v.engine().undoRecorder().stack()->count(), undoBefore);
        // Lets a late change notification arrive before the negative check. A polling check would
        // be no use here, since it would pass at once.
        QCoreApplication::processEvents();
        QVERIFY(!v.controller.isDirty());
    }

    void commitAndClearKeepCharacterColours() {
        RevisionView v({element(ElementType::character, "MARA"),
                        element(ElementType::dialogue, "I am never here.")});
        CharacterInfo info;
        info.highlightColor = QStringLiteral("teal");
        v.controller.setCharacterData({{QStringLiteral("MARA"), info}});
        // Colours the cue and its dialogue in the character's colour, the state that has to come
        // back once the marks are gone.
        partsOf(v.canvas).characterColors->applyCharacterColors();
        const QColor teal = *CharacterColors::highlightColor(QStringLiteral("teal"));
        v.controller.setCurrentRevisionGeneration(RevisionGeneration::forLevel(1));
        v.mark(TextRange{5, 4}, 1, RevisionType::addition);
        partsOf(v.canvas).marks->revisions.applyDecorations(TextRange{0, v.storage().length()});
        // While the mark is there, the revision colour covers the character's colour.
        QVERIFY(v.colour(6) != teal);
        v.run(ActionNames::cmCommitCurrentGenerationRevisions);
        // Commit has to restore the character's colour, not the plain body colour that unassigned
        // text returns to.
        QCOMPARE(v.colour(6), teal);
        QCOMPARE(v.colour(1), teal);

        v.mark(TextRange{5, 4}, 1, RevisionType::addition);
        partsOf(v.canvas).marks->revisions.applyDecorations(TextRange{0, v.storage().length()});
        v.engine().selection().select(5, 9);
        v.run(ActionNames::cmClearRevision);
        QCOMPARE(v.colour(6), teal);
    }

    void revisionModeBelongsToEachDocument() {
        RevisionView a({element(ElementType::action, "Alpha text.")});
        RevisionView b({element(ElementType::action, "Beta text.")});
        // A's window is followed and has revision mode on; B's is off.
        RevisionMode::shared().bind(&a.controller);
        RevisionMode::shared().setEnabled(true);
        b.engine().selection().select(0, 0);
        b.canvas.proposeChange(TextRange{0, 0}, QStringLiteral("X"));
        QVERIFY(!b.level(0));
        // After the insertion the text is "XBeta text.", so the range 1..4 is "Beta".
        b.canvas.proposeChange(TextRange{1, 4}, QString());
        QCOMPARE(b.text(), QStringLiteral("X text.\n"));  // deleted, not marked

        a.canvas.proposeChange(TextRange{0, 0}, QStringLiteral("Y"));
        // No generation was chosen for this controller, so the insertion gets level 1.
        QCOMPARE(a.level(0), std::optional<std::int64_t>(1));
        // The same kind of edit that removed text in the other document leaves "Alpha" in place
        // here and marks it as type 1.
        a.canvas.proposeChange(TextRange{1, 5}, QString());
        QCOMPARE(a.text(), QStringLiteral("YAlpha text.\n"));
        QCOMPARE(a.type(2), std::optional<std::int64_t>(1));

        // The save of each document stores its own state, and a load applies to its own model.
        QCOMPARE(RevisionMode::documentStateForSave(a.controller), std::optional<std::int64_t>(1));
        QVERIFY(!RevisionMode::documentStateForSave(b.controller));
        // The shared mode is still bound to the first controller, so this shows that loading acts
        // on the controller passed in. A level of 5 both turns the mode on and selects that
        // generation.
        RevisionMode::applyDocumentState(b.controller, 5);
        QVERIFY(b.controller.revisionEnabled());
        QCOMPARE(b.controller.currentRevisionGeneration().colorId, QStringLiteral("goldenrod"));
        // Level 12 is outside the table of 1 to 9. The mode goes off, but the generation chosen
        // before, 5, is kept.
        RevisionMode::applyDocumentState(b.controller, 12);
        QVERIFY(!b.controller.revisionEnabled());
        QCOMPARE(b.controller.currentRevisionGeneration().level, 5);
    }

    void nextGenerationTurnsTheModeOnAndWraps() {
        RevisionView v({element(ElementType::action, "Text.")});
        // Level 9 is the last generation, so the first advance wraps to 1 and the second gives 2,
        // pink.
        v.controller.setCurrentRevisionGeneration(RevisionGeneration::forLevel(9));
        v.run(ActionNames::cmAdvanceToNextGeneration);
        QVERIFY(v.controller.revisionEnabled());
        QCOMPARE(v.controller.currentRevisionGeneration().level, 1);
        v.run(ActionNames::cmAdvanceToNextGeneration);
        QCOMPARE(v.controller.currentRevisionGeneration().colorId, QStringLiteral("pink"));
        QCOMPARE(RevisionGeneration::forLevel(3).marker(), QStringLiteral("***"));
    }

    void savedDeletionReopensAsDeletion() {
        RevisionView v({element(ElementType::action, "keep this cut that")});
        v.mark(TextRange{5, 4}, 2, RevisionType::addition);
        v.mark(TextRange{10, 3}, 2, RevisionType::deletionSuggestion);
        // Goes through script elements and back into a second canvas, so level and type must
        // survive both conversions. "this" is at 5..8, "cut" at 10..12, and the unmarked "that"
        // starts at 14.
        const std::vector<ScriptElement> saved = EditorBuffer::elements(v.storage());
        RevisionView reopened(saved);
        QCOMPARE(reopened.type(6), std::optional<std::int64_t>(0));
        QCOMPARE(reopened.level(11), std::optional<std::int64_t>(2));
        QCOMPARE(reopened.type(11), std::optional<std::int64_t>(1));
        QVERIFY(!reopened.level(14));
    }
};

VIVEVOD_REGISTER_TEST(RevisionMarksTest);
#include "RevisionMarksTest.moc"
