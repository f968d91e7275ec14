/*
 * Checks the script editor's engine by sending it keystrokes and input actions, then reading back
 * the text, the element type and other attributes of single characters, and the undo stack. The
 * long session test sends its keys through a recorder that takes a snapshot before and after each
 * action; at the end it undoes and redoes the whole run against those snapshots. The other tests
 * set up their own objects, so no state passes between them. Most expectations are fixed offsets
 * into one string with a newline between paragraphs, so changing typed text shifts the numbers
 * after it.
 */
#include "EditorTestSupport.h"
#include "PerfInterval.h"

#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/InlineFormat.h"
#include "editor/view/ViewTimings.h"
#include "support/TestRegistry.h"

#include <QScopeGuard>
#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// The state that undo and redo must bring back. The defaulted comparison covers all three fields,
// so a caret one place off counts as a mismatch even when text and elements agree.
struct Snapshot {
    QString text;
    TextRange selection;
    std::vector<ScriptElement> elements;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const EditorEngine& engine) {
    return Snapshot{engine.textStorage().string(), engine.selection().range(), engine.elements()};
}

// Turns a snapshot into readable text for the failure messages, because a bare comparison would
// not say which of the three fields differs.
QString show(const Snapshot& s) {
    return QStringLiteral("text \"%1\" selection %2+%3\n%4")
        .arg(s.text)
        .arg(s.selection.location)
        .arg(s.selection.length)
        .arg(describe(s.elements));
}

// Drives an engine like a writer and records, for every action, the state before and after
// and whether it made an undo step.
class Session {
  public:
    // Keeps a reference, so the engine must outlive the session. Start with nothing to undo: after
    // undoing its own steps, verifyUndoAndRedo requires that the stack has nothing left.
    explicit Session(EditorEngine& engine) : m_engine(engine) {}

    // Sends one action per character, so the undo rule is checked after each keystroke and not
    // once for the word. A QChar is a single UTF-16 unit, so a character outside the basic plane
    // would arrive as two halves.
    void type(const QString& text) {
        for (const QChar c : text) {
            step([&] { typeText(m_engine, QString(c)); });
        }
    }
    void ret() {
        step([&] { pressReturn(m_engine); });
    }
    void tab(bool backward = false) {
        step([&] { pressTab(m_engine, backward); });
    }
    void backspace() {
        step([&] { pressBackspace(m_engine); });
    }

    // Every action made exactly one undo step, or joined the typing step before it; undoing
    // them one by one restores every earlier state (text and selection), and redoing them
    // restores every later one.
    void verifyUndoAndRedo() {
        // Walks from newest to oldest, because each undo must land on the state its step started
        // from. A run of joined typing is one entry here and takes one undo.
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) {
            m_engine.undo();
            const Snapshot now = snapshot(m_engine);
            // The two snapshots go into one arg call, which fills both places in a single pass; a
            // percent sign followed by a digit in the first is then not taken as the place for the
            // second.
            QVERIFY2(now == it->before,
                     qPrintable(QStringLiteral("undo of step %1\nactual %2\nexpected %3")
                                    .arg(it->index)
                                    .arg(show(now), show(it->before))));
        }
        // Something still undoable here would mean that a command was pushed without being
        // recorded as a step.
        QVERIFY(!m_engine.undoRecorder().stack()->canUndo());
        for (std::size_t i = 0; i < m_steps.size(); ++i) {
            const Step& step = m_steps[i];
            m_engine.redo();
            const Snapshot now = snapshot(m_engine);
            // Redo restores the text of the step and the selection that was current when its
            // undo was chosen: the one the next step started from (the writer may have moved
            // the caret in between).
            Snapshot expected = step.after;
            // The last step has no successor and keeps its own selection. For an earlier one the
            // two can differ: the session test types "beat", leaving the caret at 26, then moves
            // it to 27 before Return, so redoing that typing must give 27.
            if (i + 1 < m_steps.size()) {
                expected.selection = m_steps[i + 1].before.selection;
            }
            QVERIFY2(now == expected,
                     qPrintable(QStringLiteral("redo of step %1\nactual %2\nexpected %3")
                                    .arg(step.index)
                                    .arg(show(now), show(expected))));
        }
    }

  private:
    // One undo step as the session saw it. The index numbers recorded steps, not keystrokes, since
    // typing that joins a step gets no entry of its own; it serves only the failure messages.
    struct Step {
        int index;
        Snapshot before;
        Snapshot after;
    };

    // Runs one action between two snapshots and files the result as a new step, as an extension of
    // the last one, or not at all. A failed QVERIFY2 returns from this helper alone, so the test
    // goes on, marked as failed and without that step.
    template <typename F>
    void step(F action) {
        // The change in this count shows whether the action pushed a command of its own: 1 for a
        // new step, 0 when it was merged into the previous one or recorded nothing.
        const int stepsBefore = m_engine.undoRecorder().stack()->count();
        Snapshot before = snapshot(m_engine);
        action();
        Snapshot after = snapshot(m_engine);
        const int made = m_engine.undoRecorder().stack()->count() - stepsBefore;
        // All four conditions matter: no new command, a visible change, an earlier step to extend,
        // and a top command that is typing. Without the name check, a change that wrongly escaped
        // undo after some other command would pass as joined typing.
        if (made == 0 && !(after == before) && !m_steps.empty() &&
            m_engine.undoRecorder().undoActionName() == QLatin1String("Typing")) {
            // Only the end state moves on. The start state stays that of the first keystroke in
            // the run, since a single undo has to go back that far.
            m_steps.back().after = std::move(after);  // typing joined the step before
            return;
        }
        // The selection is left out of this test on purpose of the rule: an action that at most
        // moved the caret may make one step or none. With none there is nothing to undo, so it is
        // not recorded; with one it must be, or the later undos would be out of step.
        if (after.text == before.text && after.elements == before.elements) {
            QVERIFY2(made <= 1, "an action made more than one undo step");
            if (made == 0) {
                return;
            }
        } else {
            // A change to text or elements needs exactly one command. Zero would make it
            // impossible to undo, and two would leave a half-done state between undos.
            QVERIFY2(made == 1,
                     qPrintable(QStringLiteral("an action made %1 undo steps").arg(made)));
        }
        m_steps.push_back(Step{m_counter++, std::move(before), std::move(after)});
    }

    EditorEngine& m_engine;
    std::vector<Step> m_steps;
    int m_counter = 0;
};

// Gives an empty string for an index past the end, so a missing paragraph looks the same as a
// blank one. Text that ends in a newline has one more, empty, paragraph after it.
QString paragraphText(const EditorEngine& engine, int index) {
    return engine.textStorage().string().split(QLatin1Char('\n')).value(index);
}

// Reads the type from the attributes of one character, so the location must be that of a
// character. For an empty paragraph in the middle of the text, that character is its newline.
ElementType sessionTypeAt(const EditorEngine& engine, qsizetype location) {
    return textattr::elementType(engine.textStorage().attributes(location));
}

// Tells whether the type at this character was set explicitly rather than inferred from the text,
// which the type alone does not show.
bool forcedAt(const EditorEngine& engine, qsizetype location) {
    return textattr::isTrue(engine.textStorage().attributes(location), TextAttributeKey::forced);
}

}  // namespace

class WriterSessionTest : public QObject {
    Q_OBJECT

  private slots:
    // Offsets used below: ".KITCHEN" fills 0 to 7, newlines sit at 8 and 9, "BOB" starts at 10,
    // "Hello." at 14, the parenthetical at 21 and "Bye." at 28. Keys go through the session so
    // that the final check can replay them; a key sent straight to the engine would leave an
    // unrecorded undo step.
    void aWritersSession() {
        // Declared before the engine, which is handed its address, so that it is destroyed after
        // it.
        TestStyle style;
        EditorEngine engine;
        engine.style().setSource(&style);
        engine.loadElements({});
        Session session(engine);

        session.type(QStringLiteral("."));
        QCOMPARE(engine.textStorage().string(), QStringLiteral("."));
        QCOMPARE(sessionTypeAt(engine, 0), ElementType::sceneHeading);
        QVERIFY(forcedAt(engine, 0));
        // The typed dot is both the forced heading's text and its marker, so it must carry the
        // marker attribute and the dim colour.
        const TextAttributes marker = engine.textStorage().attributes(0);
        QVERIFY(textattr::isTrue(marker, TextAttributeKey::forceMarkerChar));
        QCOMPARE(marker.foreground().color(), style.color(ThemeColorRole::dimGlyph));
        QCOMPARE(engine.selection().range(), (TextRange{1, 0}));

        session.type(QStringLiteral("KITCHEN"));
        QCOMPARE(engine.textStorage().string(), QStringLiteral(".KITCHEN"));
        QCOMPARE(sessionTypeAt(engine, 3), ElementType::sceneHeading);
        QVERIFY(InlineFormat::readTraits(engine.textStorage().attributes(3)).bold);

        session.ret();  // a spacer and a new paragraph, both unforced action
        QCOMPARE(engine.textStorage().string(), QStringLiteral(".KITCHEN\n\n"));
        QCOMPARE(engine.selection().range(), (TextRange{10, 0}));
        QCOMPARE(sessionTypeAt(engine, 9), ElementType::action);
        QVERIFY(!forcedAt(engine, 9));

        session.type(QStringLiteral("BOB"));
        // Nothing forces this type: it comes from the capitals after a blank paragraph. Once the
        // paragraph has text, its attributes live on the characters and the pending ones must be
        // gone.
        QCOMPARE(sessionTypeAt(engine, 10), ElementType::character);
        QVERIFY(!forcedAt(engine, 10));
        QVERIFY(!engine.selection().active().pendingEmptyParagraphAttrs());

        session.ret();  // Return after a cue gives dialogue
        session.type(QStringLiteral("Hello."));
        QCOMPARE(paragraphText(engine, 3), QStringLiteral("Hello."));
        QCOMPARE(sessionTypeAt(engine, 14), ElementType::dialogue);

        session.ret();
        session.tab();  // Tab on an empty dialogue line: "()" with the caret inside
        QCOMPARE(paragraphText(engine, 4), QStringLiteral("()"));
        const qsizetype parenStart = 21;
        QCOMPARE(sessionTypeAt(engine, parenStart), ElementType::parenthetical);
        QVERIFY(forcedAt(engine, parenStart));
        QCOMPARE(engine.selection().range(), (TextRange{parenStart + 1, 0}));
        session.type(QStringLiteral("beat"));
        QCOMPARE(paragraphText(engine, 4), QStringLiteral("(beat)"));
        // Typing "beat" leaves the caret at 26, before the closing bracket; 21 + 6 = 27 puts it
        // after. The move bypasses the session, which is the case the redo check allows for when
        // it takes the selection from the next step.
        engine.selection().select(parenStart + 6, parenStart + 6);
        session.ret();
        session.type(QStringLiteral("Bye."));
        QCOMPARE(sessionTypeAt(engine, parenStart + 7), ElementType::dialogue);

        session.ret();
        session.ret();  // Return on an empty dialogue line leaves the speech
        const qsizetype actionStart = engine.selection().range().location;
        // The caret is at the end of the text, where there is no character to read, so the type is
        // taken from the newline just before it.
        QCOMPARE(sessionTypeAt(engine, actionStart - 1), ElementType::action);
        QVERIFY(forcedAt(engine, actionStart - 1));
        session.type(QStringLiteral("He leaves."));
        QCOMPARE(sessionTypeAt(engine, actionStart), ElementType::action);

        session.tab();  // Tab cycles action to a forced heading, which needs its marker
        QCOMPARE(paragraphText(engine, 7), QStringLiteral(".HE LEAVES."));
        QCOMPARE(sessionTypeAt(engine, actionStart), ElementType::sceneHeading);
        QVERIFY(forcedAt(engine, actionStart));
        session.tab(true);  // and back: action reads as action, so no marker, in its own case
        // The small letters come back, so turning the line into a capitalised heading must not
        // lose the case the writer typed.
        QCOMPARE(paragraphText(engine, 7), QStringLiteral("He leaves."));
        QCOMPARE(sessionTypeAt(engine, actionStart), ElementType::action);

        // Offset 10 is where a merge could happen at once, but the first Backspace must leave the
        // text alone and change only the type. The second removes the newline at 9, which puts the
        // caret at 9.
        engine.selection().select(10, 10);  // start of the cue BOB
        session.backspace();                // first gives up the type
        QCOMPARE(sessionTypeAt(engine, 10), ElementType::action);
        QCOMPARE(engine.textStorage().string().left(13), QStringLiteral(".KITCHEN\n\nBOB"));
        session.backspace();  // then merges with the blank paragraph before
        QCOMPARE(engine.textStorage().string().left(12), QStringLiteral(".KITCHEN\nBOB"));
        QCOMPARE(engine.selection().range(), (TextRange{9, 0}));

        session.verifyUndoAndRedo();
    }

    // Both rows type a dot in front of dialogue. The marker stays only where the text would not
    // read as a heading without it, and the heading's text is shown in capitals.
    void forceTypeMarkers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("prose needs a marker") << "hello"
                                              << ".HELLO";
        QTest::newRow("a heading needs none") << "INT. HOUSE - DAY"
                                              << "INT. HOUSE - DAY";
    }

    void forceTypeMarkers() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        EditorEngine engine;
        engine.loadElements({element(ElementType::dialogue, text)});
        engine.selection().select(0, 0);
        typeText(engine, QStringLiteral("."));
        QCOMPARE(paragraphText(engine, 0), expected);
        QCOMPARE(sessionTypeAt(engine, 0), ElementType::sceneHeading);
        QVERIFY(forcedAt(engine, 0));
        // Inserting the dot, changing the type and, in the second row, dropping the dot again must
        // all be one undo step.
        QCOMPARE(engine.undoRecorder().stack()->count(), 1);
    }

    void backspaceOverAMarkerUnforces() {
        EditorEngine engine;
        engine.loadElements({});
        typeText(engine, QStringLiteral(".INT. HOUSE - DAY"));
        // The heading reads as a heading: the marker went away once the text said it.
        QCOMPARE(paragraphText(engine, 0), QStringLiteral("INT. HOUSE - DAY"));
        engine.loadElements({});
        typeText(engine, QStringLiteral("!BOB"));
        QCOMPARE(paragraphText(engine, 0), QStringLiteral("!BOB"));
        QCOMPARE(sessionTypeAt(engine, 0), ElementType::action);
        // Puts the caret between the marker and the "B". The marker had stayed because "BOB" alone
        // reads as a cue, which is what the paragraph becomes once it is deleted.
        engine.selection().select(1, 1);
        pressBackspace(engine);  // deletes the marker: unforced, then read as its text says
        QCOMPARE(paragraphText(engine, 0), QStringLiteral("BOB"));
        QVERIFY(!forcedAt(engine, 0));
        QCOMPARE(sessionTypeAt(engine, 0), ElementType::character);
    }

    // The range covers " two", offsets 3 to 7. The action breaks the line at its start and keeps
    // the selected text, so the space opens the second paragraph.
    void returnWithASelection() {
        EditorEngine engine;
        engine.loadElements({element(ElementType::action, "one two")});
        engine.selection().select(3, 7);
        engine.applyAction(InputAction::splitParagraph(ElementType::action),
                           engine.selection().range());
        QCOMPARE(engine.textStorage().string(), QStringLiteral("one\n two\n"));
    }

    void parentheticals() {
        EditorEngine engine;
        engine.loadElements({element(ElementType::dialogue, "quietly")});
        engine.selection().select(3, 3);
        engine.applyAction(InputAction::wrapInParenthetical(), engine.selection().range());
        QCOMPARE(paragraphText(engine, 0), QStringLiteral("(quietly)"));
        // The wrapped text has nine characters, so 8 is just before the closing bracket, wherever
        // in the word the caret stood before. The new type is not forced, while unwrapping below
        // gives a forced one.
        QCOMPARE(engine.selection().range(), (TextRange{8, 0}));
        QCOMPARE(sessionTypeAt(engine, 0), ElementType::parenthetical);
        QVERIFY(!forcedAt(engine, 0));
        engine.applyAction(InputAction::unwrapParenthetical(ElementType::dialogue),
                           engine.selection().range());
        QCOMPARE(paragraphText(engine, 0), QStringLiteral("quietly"));
        QCOMPARE(sessionTypeAt(engine, 0), ElementType::dialogue);
        QVERIFY(forcedAt(engine, 0));
        // This text has a bracket but is not enclosed in a pair, so unwrapping must not remove any
        // character.
        engine.loadElements({element(ElementType::parenthetical, "a) b")});
        engine.applyAction(InputAction::unwrapParenthetical(ElementType::transition),
                           TextRange{0, 0});
        // Only the type changed; a forced transition that does not read as one shows ">".
        QCOMPARE(paragraphText(engine, 0), QStringLiteral(">A) B"));
        QCOMPARE(sessionTypeAt(engine, 0), ElementType::transition);
        engine.loadElements({element(ElementType::parenthetical, "()")});
        // The caret is between the brackets. Both go, and the blank line left behind becomes
        // unforced dialogue under a single named undo step.
        engine.applyAction(InputAction::removeEmptyParenthetical(), TextRange{1, 0});
        QCOMPARE(engine.textStorage().string(), QStringLiteral("\n"));
        QCOMPARE(sessionTypeAt(engine, 0), ElementType::dialogue);
        QVERIFY(!forcedAt(engine, 0));
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Change Element Type"));
    }

    void dualCaretIsAMarker() {
        TestStyle style;
        EditorEngine engine;
        engine.style().setSource(&style);
        ScriptElement cue = element(ElementType::dualDialogueCharacter, "BOB ^");
        engine.loadElements({cue});
        // An action that edits nothing still runs the passes that follow an edit, which is how the
        // "^" at index 4 gets its marker attribute. The same call is repeated below after the type
        // is changed.
        engine.applyAction(InputAction::noAction(), TextRange{2, 0});
        TextAttributes caret = engine.textStorage().attributes(4);
        QVERIFY(textattr::isTrue(caret, TextAttributeKey::forceMarkerChar));
        QCOMPARE(caret.foreground().color(), style.color(ThemeColorRole::dimGlyph));
        // A forced action keeps its type whatever the text says; its "^" is text again.
        engine.elementTypes().set(ElementType::action, 0, true, false);
        engine.applyAction(InputAction::noAction(), TextRange{2, 0});
        QCOMPARE(sessionTypeAt(engine, 0), ElementType::action);
        caret = engine.textStorage().attributes(4);
        QVERIFY(!textattr::isTrue(caret, TextAttributeKey::forceMarkerChar));
        QCOMPARE(caret.foreground().color(), style.color(ThemeColorRole::bodyText));
    }

    void notesAndSceneNumbers() {
        TestStyle style;
        EditorEngine engine;
        engine.style().setSource(&style);
        engine.loadElements({element(ElementType::action, "Go ")});
        engine.selection().select(3, 3);
        typeText(engine, QStringLiteral("[[now]]"));
        // "Go " takes 0 to 2, so the note is 3 to 9, with its double brackets included.
        for (qsizetype i = 3; i < 10; ++i) {
            const TextAttributes a = engine.textStorage().attributes(i);
            QVERIFY(textattr::isTrue(a, TextAttributeKey::folNote));
            QCOMPARE(a.foreground().color(), style.color(ThemeColorRole::folNote));
        }
        engine.selection().select(10, 10);
        pressBackspace(engine);  // "]" gone: no note any more
        QVERIFY(!textattr::isTrue(engine.textStorage().attributes(4), TextAttributeKey::folNote));

        engine.loadElements({element(ElementType::sceneHeading, "INT. HOUSE - DAY ")});
        engine.selection().select(17, 17);
        typeText(engine, QStringLiteral("#12#"));
        // The heading with its trailing space is 17 characters long, so "#12#" is 17 to 20. The
        // comparison checks both sides: the number and its signs are marked, and nothing before
        // them is.
        for (qsizetype i = 0; i < 21; ++i) {
            QCOMPARE(textattr::isTrue(engine.textStorage().attributes(i),
                                      TextAttributeKey::forceMarkerChar),
                     i >= 17);
        }
        QCOMPARE(engine.textStorage().attributes(18).foreground().color(),
                 style.color(ThemeColorRole::dimGlyph));
    }

    void refreshSequence() {
        EditorEngine engine;
        EditorController controller;
        engine.attachments().setController(&controller);
        FakeView view(engine.textStorage());
        FakePagination pagination;
        RecordingPerf perf;
        engine.attachments().attachView(&view);
        // Declared after the view, so it runs before the view is destroyed and the engine is not
        // left attached to a dead object.
        const auto detachView = qScopeGuard([&] { engine.attachments().detachView(&view); });
        engine.attachments().setPagination(&pagination);
        engine.attachments().addPerfRecorder(&perf);
        engine.loadElements({element(ElementType::action, "abc")});
        // Drops the labels gathered while attaching and loading, so that the list below holds
        // those of one action.
        perf.labels.clear();
        engine.applyAction(InputAction::noAction(), TextRange{1, 0});
        // The whole list is compared, so a step that is added, missing or moved fails the test;
        // the order is part of what is being checked. An action that changes nothing must still go
        // through all of them, with the total last.
        const QStringList expected = {"applyAction.mutate",
                                      "applyAction.settleMarkers",
                                      "applyAction.reinfer",
                                      "applyAction.ensureDualMarker",
                                      "applyAction.ensureForceMarker",
                                      "applyAction.refreshNotes",
                                      "applyAction.recolorCue",
                                      "applyAction.authorship",
                                      "applyAction.productionHighlight",
                                      "applyAction.styleCheck",
                                      "applyAction.refreshSceneNumberMarkers",
                                      "applyAction.paginatorSchedule",
                                      "applyAction.refreshOutlineYPositions",
                                      "applyAction.refreshAutocomplete",
                                      "applyAction.markDirty",
                                      "applyAction.scheduleSpellcheck",
                                      "applyAction.total"};
        QCOMPARE(perf.labels, expected);
        QCOMPARE(pagination.scheduled, 1);
        QCOMPARE(view.spellcheckRequests, 1);
        // Lets queued events run before the dirty state is read, so the test does not depend on it
        // being set within the call.
        QCoreApplication::processEvents();
        QVERIFY(controller.isDirty());  // `none` still marks the document dirty

        // A burst of keystrokes queues one deferred outline refresh; Return refreshes at once.
        typeText(engine, QStringLiteral("xy"));
        QVERIFY(engine.outlinePublisher().pendingRefresh());
        pressReturn(engine);
        QVERIFY(!engine.outlinePublisher().pendingRefresh());
    }

    // A view keeps the last duration of each step and passes every step on under its label.
    void viewTimingsKeepEachStep() {
        RecordingPerf aggregator;
        EditorViewCollaborators collaborators;
        collaborators.perf = &aggregator;
        ViewTimings timings(collaborators);
        for (int i = 0; i < 2; ++i) {
            // Locals are destroyed in reverse order, so the second interval ends and reports
            // first. Two rounds therefore give second, first, second, first in the list below.
            PerfInterval first("step.first", &timings);
            PerfInterval second("step.second", &timings);
            QTest::qSleep(1);  // each step takes a measurable time
        }
        timings.record(QStringLiteral("step.named"), 2.5);
        QCOMPARE(aggregator.labels, (QStringList{"step.second", "step.first", "step.second",
                                                 "step.first", "step.named"}));
        QVERIFY(timings.last(QStringLiteral("step.first")) > 0);
        QVERIFY(timings.last(QStringLiteral("step.second")) > 0);
        QCOMPARE(timings.last(QStringLiteral("step.named")), 2.5);
        // A label that was never recorded gives zero rather than failing, so zero can also mean
        // "not measured".
        QCOMPARE(timings.last(QStringLiteral("step.unmeasured")), 0.0);
    }

    void firstCharacterInAnEmptyLastParagraph() {
        EditorEngine engine;
        engine.loadElements({element(ElementType::action, "x")});
        // "x" and its newline take 0 and 1, so 2 is the empty paragraph at the end. It has no
        // character to hold a type, so the type waits in the pending attributes until the first
        // one is typed.
        engine.elementTypes().set(ElementType::character, 2, true, false);
        QVERIFY(engine.selection().active().pendingEmptyParagraphAttrs());
        QCOMPARE(engine.textStorage().string(), QStringLiteral("x\n"));
        engine.selection().select(2, 2);
        typeText(engine, QStringLiteral("A"));
        QVERIFY(!engine.selection().active().pendingEmptyParagraphAttrs());
        QCOMPARE(sessionTypeAt(engine, 2), ElementType::character);
        QVERIFY(forcedAt(engine, 2));
    }

    void inputContext() {
        EditorEngine engine;
        engine.loadElements({});
        typeText(engine, QStringLiteral(".KITCHEN"));
        InputContext c = engine.elementTypes().makeInputContext(3);
        QCOMPARE(c.currentType, ElementType::sceneHeading);
        QVERIFY(c.currentForced);
        QCOMPARE(c.currentParagraphText, QStringLiteral("KITCHEN"));
        // The marker counts neither in the paragraph text nor in the offset: caret 3 in ".KITCHEN"
        // is 3 - 1 = 2 in "KITCHEN". With the caret before the marker, below, the offset is 0 and
        // the marker is not reported.
        QCOMPARE(c.caretOffsetInParagraph, 2);
        QVERIFY(c.hasLeadingForceMarker);
        QVERIFY(!c.previousType);
        c = engine.elementTypes().makeInputContext(0);
        QCOMPARE(c.caretOffsetInParagraph, 0);
        QVERIFY(!c.hasLeadingForceMarker);
        // A blank `none` paragraph is skipped for the previous type; the empty last paragraph
        // reads the pending attributes.
        engine.loadElements(
            {element(ElementType::character, "BOB"), element(ElementType::none, "")});
        // "BOB" and its newline take 0 to 3 and the blank paragraph's newline is at 4, so 5 is the
        // empty end of the text.
        engine.elementTypes().set(ElementType::dialogue, 5, false, false);
        c = engine.elementTypes().makeInputContext(5);
        QCOMPARE(c.currentType, ElementType::dialogue);
        QCOMPARE(c.previousType, std::optional<ElementType>(ElementType::character));
        QCOMPARE(c.currentParagraphText, QString());
    }

    void deleteBackwardKeepsSurrogatePairs() {
        EditorEngine engine;
        // The second character takes two UTF-16 units, so the text is three units long and the
        // caret goes to 3. Deleting one unit would leave half a pair behind; both must go.
        const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600");
        engine.loadElements({element(ElementType::action, text)});
        engine.selection().select(3, 3);
        engine.applyAction(InputAction::deleteBackward(), engine.selection().range());
        QCOMPARE(engine.textStorage().string(), QStringLiteral("a\n"));
    }
};

// The class is declared in a source file with Q_OBJECT, so the generated moc file has to be
// included after it here, or its meta-object code would be missing.
VIVEVOD_REGISTER_TEST(WriterSessionTest);
#include "WriterSessionTest.moc"
