/*
 * Covers several editor features over small scripts: locking scene numbers, the automatic
 * "(CONT'D)" on a repeated speaker, change marks, planning of sides, title page visibility,
 * stepping through cues and jumping to a cited scene. The canvas tests load elements, place the
 * selection by offset and run a command or an engine action, then compare text, attributes, undo
 * state or caret. Change marks and cue names are tested without a canvas. Settings come from a
 * store in a temporary directory, and citation jumps travel over a shared signal that names the
 * controller they are meant for.
 */
#include "EditorTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorSignals.h"
#include "editor/engine/TextSidesPlanner.h"
#include "editor/view/ChangeMarks.h"
#include "editor/view/CitedScene.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorNavigator.h"
#include "marks/MarkSettings.h"
#include "marks/SceneNumberLocks.h"
#include "platform/ActionNames.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Member order matters. The defaults file lies inside dir, so dir is built first; the canvas
// refers to the document and the controller, so it is declared last and destroyed before them.
struct NumberedView {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    EditorController controller;
    EditorEngine document;
    EditorCanvas canvas{document};
    explicit NumberedView(const std::vector<ScriptElement>& elements) {
        // Points the canvas at the temporary store, so the mark settings come from this test's own
        // file.
        partsOf(canvas).collaborators->markDefaults = &defaults;
        canvas.setController(&controller);
        document.loadAttributedString(
            EditorBuffer::attributedString(elements, document.style().source()));
    }
    EditorEngine& engine() { return document; }
    const TextStorage& storage() { return document.textStorage(); }
    QString text() const { return document.textStorage().string(); }
    // Lists the number stored on each heading in text order, with "-" for a heading that has none.
    // A number that is merely shown by counting does not appear here.
    QStringList lockedNumbers() {
        QStringList out;
        for (const auto& heading : SceneNumberLocks::headings(storage())) {
            out << textattr::string(storage().attributes(heading.range.location),
                                    TextAttributeKey::sceneNumber)
                       .value_or(QStringLiteral("-"));
        }
        return out;
    }
    void run(const char* command) {
        partsOf(canvas).commands->perform(QString::fromLatin1(command));
    }
};

// Without a second argument the heading has no locked number.
ScriptElement heading(const QString& text, std::optional<QString> locked = std::nullopt) {
    ScriptElement e = element(ElementType::sceneHeading, text);
    e.sceneNumber = std::move(locked);
    return e;
}

}  // namespace

class SceneNumberAndCueTest : public QObject {
    Q_OBJECT

  private slots:
    void lockAllKeepsShownNumbers() {
        NumberedView v({heading("INT. A"), heading("EXT. B #7#"), heading("INT. C")});
        v.run(ActionNames::cmLockAllSceneNumbers);
        // The written #7# sets the count: the first heading gets 1, the second takes 7 and the
        // third follows with 8.
        QCOMPARE(v.lockedNumbers(), (QStringList{"1", "7", "8"}));
        // The written number is taken out of the text once it is stored as an attribute.
        QCOMPARE(v.text(), QStringLiteral("INT. A\nEXT. B\nINT. C\n"));
        QCOMPARE(v.engine().undoRecorder().undoActionName(),
                 QStringLiteral("Lock All Scene Numbers"));
        // A new scene between the first two: the locked ones keep theirs.
        v.engine().selection().select(7, 7);
        // Offset 7 is the start of the second heading, after "INT. A" and its newline. The
        // inserted text brings its own newline and so forms a paragraph of its own; 16 is 7 plus
        // its nine characters.
        v.engine().replaceText(TextRange{7, 0},
                               AttributedString(QStringLiteral("INT. NEW\n"),
                                                v.engine().style().attributes(
                                                    ElementType::sceneHeading, false, false)),
                               QStringLiteral("Type"), 16);
        v.run(ActionNames::cmLockAllSceneNumbers);
        // The new heading counts on from 1 and gets 2. The headings after it keep 7 and 8, because
        // their numbers were already stored.
        QCOMPARE(v.lockedNumbers(), (QStringList{"1", "2", "7", "8"}));
        partsOf(v.canvas).commands->undo();
        // Undo takes back only the last locking; the inserted heading stays, without a number.
        QCOMPARE(v.lockedNumbers(), (QStringList{"1", "-", "7", "8"}));

        v.run(ActionNames::cmUnlockAllSceneNumbers);
        QCOMPARE(v.lockedNumbers(), (QStringList{"-", "-", "-", "-"}));
        QTRY_VERIFY(v.controller.isDirty());
    }

    // A number with a letter is kept as it is but does not move the count: after 1 and 12A the
    // third heading gets 2. A plain locked 10, as in the next test, does move it.
    void lockingAWordedNumberLeavesTheCounter() {
        NumberedView v(
            {heading("INT. A"), heading("INT. B", QStringLiteral("12A")), heading("INT. C")});
        v.run(ActionNames::cmLockAllSceneNumbers);
        QCOMPARE(v.lockedNumbers(), (QStringList{"1", "12A", "2"}));
    }

    void lockAndUnlockTheCaretHeading() {
        NumberedView v(
            {heading("INT. A"), heading("INT. B", QStringLiteral("10")), heading("INT. C  #4#")});
        const qsizetype third = v.text().indexOf(QStringLiteral("INT. C"));
        // Two characters into the heading: the caret need not be at its start.
        v.engine().selection().select(third + 2, third + 2);
        v.run(ActionNames::cmLockSceneNumber);
        // Only the caret's heading is locked; the first one still has no stored number.
        QCOMPARE(v.lockedNumbers(), (QStringList{"-", "10", "4"}));
        // The two spaces in front of #4# go as well, so the heading ends right after its letter.
        QVERIFY(v.text().endsWith(QStringLiteral("INT. C\n")));
        QCOMPARE(v.engine().undoRecorder().undoActionName(), QStringLiteral("Lock Scene Number"));
        partsOf(v.canvas).commands->undo();
        QVERIFY(v.text().endsWith(QStringLiteral("INT. C  #4#\n")));
        // Without a written number the third heading shows 11.
        NumberedView w(
            {heading("INT. A"), heading("INT. B", QStringLiteral("10")), heading("INT. C")});
        // The text ends with a newline, so two before the end is just in front of the "C", still
        // inside the third heading.
        w.engine().selection().select(w.storage().length() - 2, w.storage().length() - 2);
        w.run(ActionNames::cmLockSceneNumber);
        QCOMPARE(w.lockedNumbers(), (QStringList{"-", "10", "11"}));
        // Not in a heading: nothing.
        NumberedView x({element(ElementType::action, "Just action.")});
        // A command that finds no heading must not leave an empty undo step, so the stack count is
        // compared.
        const int before = x.engine().undoRecorder().stack()->count();
        x.run(ActionNames::cmLockSceneNumber);
        QCOMPARE(x.engine().undoRecorder().stack()->count(), before);
    }

    void continuedCueIsAppendedAtTheEndOfTheCue_data() {
        QTest::addColumn<QString>("between");  // "action", "heading"
        QTest::addColumn<QString>("cue");
        QTest::addColumn<int>("caretFromEnd");
        QTest::addColumn<QString>("expectedCue");
        QTest::newRow("same speaker after action") << "action"
                                                   << "JOHN" << 0 << "JOHN (CONT'D)";
        // The caret splits the cue into "JO" and "HN". The suffix still belongs at the end of the
        // whole name, not at the caret.
        QTest::newRow("caret inside the name") << "action"
                                               << "JOHN" << 2 << "JOHN (CONT'D)";
        // A scene heading in between breaks the continuation, so the same speaker starts afresh.
        QTest::newRow("after a scene heading") << "heading"
                                               << "JOHN" << 0 << "JOHN";
        // The name is compared with its case here: "John" does not continue "JOHN".
        QTest::newRow("other case") << "action"
                                    << "John" << 0 << "John";
        // An extension that is already there is recognised in lower case too and is not added
        // twice.
        QTest::newRow("already continued") << "action"
                                           << "JOHN (cont'd)" << 0 << "JOHN (cont'd)";
    }
    void continuedCueIsAppendedAtTheEndOfTheCue() {
        QFETCH(QString, between);
        QFETCH(QString, cue);
        QFETCH(int, caretFromEnd);
        QFETCH(QString, expectedCue);
        NumberedView v(
            {element(ElementType::character, "JOHN"), element(ElementType::dialogue, "Hi."),
             between == QLatin1String("heading") ? heading("INT. HALL")
                                                 : element(ElementType::action, "He sits."),
             element(ElementType::character, cue)});
        // The last character is the newline that closes the cue, so this is the position right
        // after the cue's text.
        const qsizetype end = v.storage().length() - 1;
        v.engine().selection().select(end - caretFromEnd, end - caretFromEnd);
        v.engine().applyAction(InputAction::splitParagraph(ElementType::dialogue),
                               v.engine().selection().range());
        const QStringList lines = v.text().split(QLatin1Char('\n'));
        // Stops with the text as the message if the split did not happen; the at() calls below
        // need at least five lines.
        QVERIFY2(lines.size() >= 5, qPrintable(v.text()));
        QCOMPARE(lines.at(3) + lines.at(4), expectedCue);
    }

    void continuedCueSwitchedOff() {
        NumberedView v(
            {element(ElementType::character, "JOHN"), element(ElementType::dialogue, "Hi."),
             element(ElementType::action, "He sits."), element(ElementType::character, "JOHN")});
        // Changed after the canvas has been built and loaded, so the action has to respect the
        // current value. The script is otherwise the one that gets the suffix in the test above.
        v.defaults.setBool(QString::fromLatin1(MarkSettings::continuationCueAutoInsertKey), false);
        const qsizetype end = v.storage().length() - 1;
        v.engine().selection().select(end, end);
        v.engine().applyAction(InputAction::splitParagraph(ElementType::dialogue),
                               v.engine().selection().range());
        QVERIFY(!v.text().contains(QStringLiteral("CONT'D")));
    }

    void changeMarksStepWithoutWrapping() {
        ChangeMarks marks;
        // Times are passed in explicitly, so the grouping can be tested without waiting.
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        marks.record(100, t0);
        marks.record(101, t0.addMSecs(900));
        marks.record(102, t0.addMSecs(1800));
        // Three neighbouring edits, 900 milliseconds apart, become one mark, which takes the
        // latest location, 102.
        QCOMPARE(marks.marks().size(), 1u);
        QCOMPARE(marks.marks().front().location, 102);
        // These two are seconds apart and far away in the text, so each gets its own mark.
        marks.record(200, t0.addSecs(10));
        marks.record(500, t0.addSecs(20));
        // Before any step back there is nothing newer to go to, and the first step back gives the
        // newest mark.
        QVERIFY(!marks.goToNext());
        QCOMPARE(marks.goToPrevious(), std::optional<qsizetype>(500));
        QCOMPARE(marks.goToPrevious(), std::optional<qsizetype>(200));
        QCOMPARE(marks.goToPrevious(), std::optional<qsizetype>(102));
        // The two ends differ: going back at the oldest mark returns it again, while going forward
        // past the newest returns nothing.
        QCOMPARE(marks.goToPrevious(), std::optional<qsizetype>(102));
        QCOMPARE(marks.goToNext(), std::optional<qsizetype>(200));
        QCOMPARE(marks.goToNext(), std::optional<qsizetype>(500));
        QVERIFY(!marks.goToNext());
        for (int i = 0; i < 25; ++i) {
            marks.record(1000 * (i + 1), t0.addSecs(100 + 10 * i));
        }
        // With the three earlier marks, 28 were recorded, but only the newest 20 stay. The last 20
        // of 1000 to 25000 begin at 6000, so the oldest are dropped first.
        QCOMPARE(marks.marks().size(), 20u);
        QCOMPARE(marks.marks().front().location, 6000);
        QVERIFY(!ChangeMarks().goToPrevious());
    }

    void cueNamesForSides_data() {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<QString>("name");
        QTest::newRow("caret and extension") << "BOB (V.O.) ^"
                                             << "BOB";
        QTest::newRow("two extensions") << "BOB (CONT'D) (V.O.)"
                                        << "BOB";
        // A cue that is nothing but an extension has no name left, and the result is empty rather
        // than the original text.
        QTest::newRow("only an extension") << "(V.O.)"
                                           << "";
        // Normalizing strips extensions but leaves the case alone; ignoring case is left to the
        // comparison of names.
        QTest::newRow("case kept") << "Bob"
                                   << "Bob";
    }
    void cueNamesForSides() {
        QFETCH(QString, cue);
        QFETCH(QString, name);
        QCOMPARE(TextSidesPlanner::normalizedCue(cue), name);
    }

    void sidesPlanOverTheText() {
        NumberedView v(
            {element(ElementType::transition, "FADE IN:"), heading("INT. ONE", QStringLiteral("4")),
             element(ElementType::character, "Bob (V.O.)"), element(ElementType::dialogue, "Hi."),
             heading("INT. TWO"), element(ElementType::dualDialogueCharacter, "ANN"),
             element(ElementType::character, "BOB ^")});
        // "Bob (V.O.)" and "BOB ^" count as one person. The result is not in order of appearance,
        // since Bob speaks first in the text.
        QCOMPARE(TextSidesPlanner::uniqueCharacters(v.storage()),
                 (std::vector<QString>{"ANN", "BOB"}));
        const auto plans = TextSidesPlanner::plan(v.storage(), QStringLiteral("bob"));
        // Two headings give three plans, because the text before the first heading gets one too.
        QCOMPARE(plans.size(), 3u);
        // "FADE IN:" and its newline make nine characters, ending where the first heading starts.
        QCOMPARE(plans[0].range, (TextRange{0, 9}));
        QVERIFY(plans[0].isIncluded);
        // The plan takes over the number locked on its heading.
        QCOMPARE(plans[1].sceneNumber, std::optional<QString>(QStringLiteral("4")));
        QVERIFY(plans[1].isIncluded && plans[2].isIncluded);
        QCOMPARE(plans[2].range.end(), v.storage().length());
        // A speaker of right-hand cues has sides too; a name that is empty matches nothing.
        const auto ann = TextSidesPlanner::plan(v.storage(), QStringLiteral("ANN"));
        QCOMPARE(ann.size(), 3u);
        // The opening comes out left out for ANN, who is silent in the first scene, but was
        // included for Bob, who speaks in it.
        QVERIFY(!ann[0].isIncluded && !ann[1].isIncluded && ann[2].isIncluded);
        // Both strings are the same, yet they do not match, because each is reduced to an empty
        // name.
        QVERIFY(!TextSidesPlanner::cueMatches(QStringLiteral("(V.O.)"), QStringLiteral("(V.O.)")));
        // No headings: one included plan.
        NumberedView plain({element(ElementType::action, "Nothing but action.")});
        const auto whole = TextSidesPlanner::plan(plain.storage(), QStringLiteral("ZED"));
        QCOMPARE(whole.size(), 1u);
        // Without scenes there is nothing to choose from, so the entire text is included even for
        // a name that never occurs.
        QVERIFY(whole[0].isIncluded);
    }

    void titlePageVisibilityIsRecordedInTheMetadata() {
        NumberedView v({element(ElementType::action, "Text.")});
        // A new document has no metadata at all; the command has to create it before it can record
        // the choice.
        QVERIFY(!v.controller.scriptMetadata());
        partsOf(v.canvas).commands->perform(QString::fromLatin1(ActionNames::cmSetTitlePageVisible),
                                            false);
        QCOMPARE(v.controller.scriptMetadata()->showTitlePageInEditor, std::optional<bool>(false));
        // Creating the metadata for this one setting must not bring in a title.
        QVERIFY(!v.controller.scriptMetadata()->title);
        // This time the argument is a string, not a bool, and the recorded value goes from false
        // to true.
        partsOf(v.canvas).commands->perform(QString::fromLatin1(ActionNames::cmSetTitlePageVisible),
                                            QStringLiteral("menu"));
        QCOMPARE(v.controller.scriptMetadata()->showTitlePageInEditor, std::optional<bool>(true));
    }

    // Stepping through a character's cues: the name compared in its canonical form (any case,
    // any extension), ordinary and right-hand cues alike as stops, forwards from the end of the
    // caret's paragraph and backwards from the selection; at the last cue the step answers false
    // and leaves the caret.
    void cueRevealStepsThroughOneCharactersCues() {
        NumberedView v(
            {element(ElementType::action, "Start."), element(ElementType::character, "BOB"),
             element(ElementType::dialogue, "Hi."), element(ElementType::character, "ANN"),
             element(ElementType::dialogue, "Yes."),
             element(ElementType::dualDialogueCharacter, "BOB"),
             element(ElementType::dialogue, "Me too."),
             element(ElementType::character, "Bob (V.O.)"),
             element(ElementType::dialogue, "Later.")});
        EditorNavigator& nav = *partsOf(v.canvas).navigator;
        // Searches for the paragraph between two newlines, so "BOB" does not match inside "BOB ^";
        // adding 1 steps over the leading newline. A paragraph that is not found gives 0, which
        // the check on the order of the offsets below catches.
        const auto start = [&](const QString& paragraph) {
            return qsizetype(v.text().indexOf(QLatin1Char('\n') + paragraph + QLatin1Char('\n')) +
                             1);
        };
        const qsizetype first = start(QStringLiteral("BOB"));
        // The element was given as "BOB", but a right-hand cue is written into the text with " ^"
        // after the name.
        const qsizetype right = start(QStringLiteral("BOB ^"));
        const qsizetype last = start(QStringLiteral("Bob (V.O.)"));
        QVERIFY(first > 0 && right > first && last > right);
        const auto caret = [&] { return v.engine().selection().range(); };
        v.engine().selection().select(2, 2);
        QVERIFY(nav.revealNextCharacterCue(QStringLiteral("bob")));
        QCOMPARE(caret(), (TextRange{first, 0}));
        // The name passed in may carry an extension of its own, even one that appears in no cue of
        // the script.
        QVERIFY(nav.revealNextCharacterCue(QStringLiteral("BOB (CONT'D)")));
        QCOMPARE(caret(), (TextRange{right, 0}));
        QVERIFY(nav.revealNextCharacterCue(QStringLiteral("BOB")));
        QCOMPARE(caret(), (TextRange{last, 0}));
        // No wrapping: past the last cue the call fails and the caret stays, as it does at the
        // first cue going backwards.
        QVERIFY(!nav.revealNextCharacterCue(QStringLiteral("bob")));
        QCOMPARE(caret(), (TextRange{last, 0}));
        QVERIFY(nav.revealPreviousCharacterCue(QStringLiteral("Bob (V.O.)")));
        QCOMPARE(caret(), (TextRange{right, 0}));
        QVERIFY(nav.revealPreviousCharacterCue(QStringLiteral("BOB")));
        QCOMPARE(caret(), (TextRange{first, 0}));
        QVERIFY(!nav.revealPreviousCharacterCue(QStringLiteral("BOB")));
        QCOMPARE(caret(), (TextRange{first, 0}));
        QVERIFY(!nav.revealNextCharacterCue(QStringLiteral("ZED")));
        // The failed search for "ZED" left the caret on the first BOB, so the search for ANN
        // starts there and finds the cue after it.
        QVERIFY(nav.revealNextCharacterCue(QStringLiteral("ann")));
        QCOMPARE(caret(), (TextRange{start(QStringLiteral("ANN")), 0}));
    }

    void paragraphIndexAndCitations() {
        NumberedView v({element(ElementType::action, "Before any scene."), heading("INT. ONE"),
                        element(ElementType::action, "First scene text."), heading("INT. TWO"),
                        element(ElementType::action, "The cited line.\nSecond line.")});
        EditorNavigator& nav = *partsOf(v.canvas).navigator;
        QCOMPARE(nav.paragraphIndex(0), 0);
        // "Before any scene." has 17 characters and a newline, so 18 is the first offset of the
        // second paragraph.
        QCOMPARE(nav.paragraphIndex(18), 1);
        // At the very end of the text the index equals the number of paragraphs, one more than
        // that of the last paragraph.
        QCOMPARE(nav.paragraphIndex(v.storage().length()),
                 qsizetype(paragraphTypes(v.engine()).size()));

        const qsizetype two = v.text().indexOf(QStringLiteral("INT. TWO"));
        // Spaces around the quoted line are ignored, and the result is the heading of the scene
        // that holds it. The fallback of -1 makes a failed search show up as a wrong location.
        QCOMPARE(CitedScene::headingRange(v.storage(), QStringLiteral("  The cited line.  "))
                     .value_or(TextRange{-1, 0})
                     .location,
                 two);
        // The second quoted line no longer occurs in the script; the first one is enough to find
        // the scene.
        QCOMPARE(CitedScene::headingRange(v.storage(), QStringLiteral("The cited line.\nEdited."))
                     .value_or(TextRange{-1, 0})
                     .location,
                 two);
        QVERIFY(!CitedScene::headingRange(v.storage(), QStringLiteral("Before any")));
        // A citation of nothing but white space must not match an empty or arbitrary paragraph.
        QVERIFY(!CitedScene::headingRange(v.storage(), QStringLiteral(" \n ")));

        // Only the document the citation came from jumps, and it records one Back entry.
        NumberedView other({heading("INT. TWO"), element(ElementType::action, "The cited line.")});
        other.engine().selection().select(3, 3);
        v.engine().selection().select(2, 2);
        // The signal is shared by all canvases, and the controller pointer sent along decides
        // which one reacts.
        const auto cite = [](NumberedView& document) {
            emit EditorSignals::shared().jumpToCitation(&document.controller,
                                                        QStringLiteral("The cited line."));
        };
        cite(other);
        // Both documents contain the cited line, so an unmoved caret here shows that the
        // controller was compared and not just the text.
        QCOMPARE(v.engine().selection().range().location, 2);
        QCOMPARE(other.engine().selection().range().location, 0);
        cite(v);
        QCOMPARE(v.engine().selection().range().location, two);
        QCOMPARE(nav.navigationHistory().backStack().size(), 1u);
        // The caret is already on the heading, so repeating the citation must not add a second
        // Back entry.
        cite(v);
        QCOMPARE(nav.navigationHistory().backStack().size(), 1u);
        QCOMPARE(other.engine().selection().range().location, 0);
    }
};

VIVEVOD_REGISTER_TEST(SceneNumberAndCueTest);
#include "SceneNumberAndCueTest.moc"
