/*
 * Checks the commands that change a paragraph's kind, centring or letter case or insert marks, and
 * the toast that names a new kind. Most tests load a few elements into a CanvasFixture, select,
 * run a command through pressCommand, a key or a direct FormatCommands call, then read back the
 * text, attributes, selection and undo step. Positions are plain character offsets into the shown
 * text, marks such as ">" included, so a change to a fixture's wording can shift the numbers in
 * its test. The toast's expiry is tested with a host and controller of its own.
 */
#include "ViewTestSupport.h"

#include "editor/chrome/EditorHost.h"
#include "editor/chrome/ElementTypeToast.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/view/EditTarget.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/FormatCommands.h"
#include "platform/ActionNames.h"
#include "support/TestRegistry.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Attributes are read at one character only. Handing in a paragraph's first character makes that
// character, which may be a mark such as ">", stand for the whole paragraph.
TextAttributes firstAttributes(const CanvasFixture& f, qsizetype paragraphStart) {
    return partsOf(*f.view).document->textStorage().attributes(paragraphStart);
}

ElementType canvasTypeAt(const CanvasFixture& f, qsizetype at) {
    return textattr::elementType(firstAttributes(f, at));
}

// The view's document, repaints and controller, as its own commands act through them.
EditTarget editTarget(CanvasFixture& f) {
    return EditTarget{*partsOf(*f.view).document, *partsOf(*f.view).repaints, f.view->controller()};
}

// Pending events are run first, so that a toast announced through the event loop is in place
// before the read. No toast comes back as an empty optional, which lets a test assert its absence.
std::optional<ElementType> toastType(EditorController& controller) {
    QCoreApplication::processEvents();
    const auto toast = controller.elementTypeToast();
    return toast ? std::optional(toast->type) : std::nullopt;
}

}  // namespace

// Qt Test pairs each _data slot with the test of the same name and runs that test once per row, so
// the two must be renamed together.
class FormatCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    // Every format command re-types only the paragraph of the selection's end, marks every kind
    // forced (action too, so that it holds as the writer types on), names its undo step, marks
    // the document dirty, and one undo restores.
    void formatCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("undoName");
        const struct {
            const char* command;
            ElementType type;
            const char* name;
        } rows[] = {
            {ActionNames::cmFormatAsAction, ElementType::action, "Format as Action"},
            {ActionNames::cmFormatAsScene, ElementType::sceneHeading, "Format as Sceneheading"},
            {ActionNames::cmFormatAsCharacter, ElementType::character, "Format as Character"},
            {ActionNames::cmFormatAsDialog, ElementType::dialogue, "Format as Dialogue"},
            {ActionNames::cmFormatAsParenthetical, ElementType::parenthetical,
             "Format as Parenthetical"},
            {ActionNames::cmFormatAsTransition, ElementType::transition, "Format as Transition"},
            {ActionNames::cmFormatAsLyric, ElementType::lyric, "Format as Lyric"},
        };
        for (const auto& row : rows) {
            QTest::newRow(row.command) << QString::fromLatin1(row.command) << int(row.type)
                                       << QString::fromLatin1(row.name);
        }
    }
    void formatCommands() {
        QFETCH(QString, command);
        QFETCH(int, type);
        QFETCH(QString, undoName);
        // The middle paragraph starts as a synopsis, a kind that none of the rows sets, so each
        // row has to make a real change and the undo has a distinct kind to return to.
        CanvasFixture f({element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
                         element(ElementType::synopsis, "the middle one"),
                         element(ElementType::action, "Last line.")});
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        const QString before = f.text();
        const qsizetype middle = f.text().indexOf(QStringLiteral("the middle"));
        // The selection spans two paragraphs: only the end's changes.
        partsOf(*f.view).select(2, middle + 4);
        pressCommand(*f.view, command.toLatin1().constData());
        QCOMPARE(int(canvasTypeAt(f, middle)), type);
        QCOMPARE(canvasTypeAt(f, 0), ElementType::sceneHeading);
        QVERIFY(textattr::isTrue(firstAttributes(f, middle), TextAttributeKey::forced));
        QCOMPARE(partsOf(*f.view).document->undoRecorder().undoActionName(), undoName);
        QVERIFY(f.pagination.scheduled > 0);
        // The flag is polled because it may be set only once the event loop has turned; a plain
        // QVERIFY could read it too early.
        QTRY_VERIFY(f.controller.isDirty());
        partsOf(*f.view).document->undo();
        QCOMPARE(f.text(), before);
        QCOMPARE(canvasTypeAt(f, middle), ElementType::synopsis);
    }

    void formattingClearsForceAndCentring() {
        CanvasFixture f({element(ElementType::action, "kitchen at night"),
                         element(ElementType::action, "Centred line")});
        const auto& storage = partsOf(*f.view).document->textStorage();
        partsOf(*f.view).select(1, 1);
        FormatCommands::formatCurrentParagraph(editTarget(f), ElementType::sceneHeading, true);
        QVERIFY(textattr::isTrue(storage.attributes(0), TextAttributeKey::forced));
        FormatCommands::formatCurrentParagraph(editTarget(f), ElementType::action, false);
        QVERIFY(!textattr::isTrue(storage.attributes(0), TextAttributeKey::forced));
        const qsizetype second = f.text().indexOf(QStringLiteral("Centred"));
        partsOf(*f.view).select(second + 2, second + 2);
        FormatCommands::toggleCentered(editTarget(f));
        QVERIFY(textattr::isTrue(storage.attributes(second), TextAttributeKey::isCentered));
        // The paragraph is already action, so its kind does not change here. Formatting must still
        // drop the centring and not stop early because the kinds are equal.
        FormatCommands::formatCurrentParagraph(editTarget(f), ElementType::action, false);
        QVERIFY(!textattr::isTrue(storage.attributes(second), TextAttributeKey::isCentered));
    }

    // In the empty last paragraph only what the next typed text gets changes; one undo puts the
    // previous typing attributes back.
    void emptyLastParagraphChangesTypingAttributesOnly() {
        CanvasFixture f({element(ElementType::action, "Line."), element(ElementType::action, "")});
        EditorEngine& engine = *partsOf(*f.view).document;
        const qsizetype end = engine.textStorage().length();
        // A paragraph of length 0 has no character to carry attributes, which is why the rest of
        // the test reads the typing attributes at this position.
        QCOMPARE(engine.textStorage().paragraphRange(end).length, 0);
        partsOf(*f.view).select(end, end);
        const QString before = f.text();
        const ElementType typingBefore =
            textattr::elementType(engine.elementTypes().typingAttributes(end));
        FormatCommands::formatCurrentParagraph(editTarget(f), ElementType::character, true);
        QCOMPARE(f.text(), before);
        QCOMPARE(textattr::elementType(engine.elementTypes().typingAttributes(end)),
                 ElementType::character);
        // The step exists although no character changed, so undo and redo must carry typing
        // attributes as well as text.
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Format as Character"));
        engine.undo();
        QCOMPARE(textattr::elementType(engine.elementTypes().typingAttributes(end)), typingBefore);
        engine.redo();
        QCOMPARE(textattr::elementType(engine.elementTypes().typingAttributes(end)),
                 ElementType::character);
    }

    // Tab and Shift-Tab from the keyboard: the decision of the Tab rule, carried out, with the
    // toast naming the new kind.
    void tabCycle_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("after");
        QTest::newRow("action to heading") << int(ElementType::action) << "kitchen" << false
                                           << int(ElementType::sceneHeading) << ".KITCHEN";
        QTest::newRow("wrapped dialogue") << int(ElementType::dialogue) << "(beat)" << false
                                          << int(ElementType::parenthetical) << "(beat)";
        // Parentheses are added when missing and not doubled when present: "beat" and "(beat)"
        // both end as "(beat)".
        QTest::newRow("plain dialogue") << int(ElementType::dialogue) << "beat" << false
                                        << int(ElementType::parenthetical) << "(beat)";
        QTest::newRow("parenthetical on") << int(ElementType::parenthetical) << "(beat)" << false
                                          << int(ElementType::transition) << ">BEAT";
        // With no words inside, the next stop is dialogue and not transition, and nothing is left
        // of the "()".
        QTest::newRow("empty parenthetical")
            << int(ElementType::parenthetical) << "()" << false << int(ElementType::dialogue) << "";
        QTest::newRow("lyric back") << int(ElementType::lyric) << "la la" << true
                                    << int(ElementType::transition) << ">LA LA";
        // Forced action under a cue shows the "!" that keeps it from reading as the speech.
        QTest::newRow("lyric on") << int(ElementType::lyric) << "la la" << false
                                  << int(ElementType::action) << "!la la";
    }
    void tabCycle() {
        QFETCH(int, from);
        QFETCH(QString, text);
        QFETCH(bool, backward);
        QFETCH(int, to);
        QFETCH(QString, after);
        CanvasFixture f(
            {element(ElementType::character, "MARA"), element(ElementType(from), text)});
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        // With "MARA" and its newline ahead, start is 5 and the caret goes to 6, one character
        // into the line. In the "()" row that is between the parentheses.
        const qsizetype start = f.text().indexOf(QLatin1Char('\n')) + 1;
        partsOf(*f.view).select(start + 1, start + 1);
        // Qt reports Shift-Tab as Key_Backtab with the Shift modifier, so the backward row sends
        // that pair and not Key_Tab.
        QTest::keyClick(f.view.get(), backward ? Qt::Key_Backtab : Qt::Key_Tab,
                        backward ? Qt::ShiftModifier : Qt::NoModifier);
        // The tested line is the last one, so everything from start on is that line and its
        // newline.
        QString paragraph = f.text().mid(start);
        paragraph.remove(QLatin1Char('\n'));
        QCOMPARE(paragraph, after);
        QCOMPARE(int(canvasTypeAt(f, start)), to);
        QCOMPARE(toastType(f.controller), std::optional(ElementType(to)));
    }

    void tabInsertsATabWhileCyclingIsOff() {
        CanvasFixture f({element(ElementType::action, "word")});
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        EditorCanvas::Settings settings = f.view->settings();
        settings.tabCyclesElementType = false;
        f.view->setSettings(settings);
        // The caret stands after the last letter, so the tab goes in before the newline.
        partsOf(*f.view).select(4, 4);
        QTest::keyClick(f.view.get(), Qt::Key_Tab);
        QCOMPARE(f.text(), QStringLiteral("word\t\n"));
        QCOMPARE(canvasTypeAt(f, 0), ElementType::action);
        QCOMPARE(toastType(f.controller), std::nullopt);
    }

    // Centring puts the ">" and "<" of a centred line around the text, as a reopened script shows
    // them, with the caret kept in the text; uncentring takes them away and gives a forced line
    // back the force marker it needs. Each is one named undo step.
    void centringToggleShowsItsMarksAndNamesItsUndoStep() {
        ScriptElement lyric = element(ElementType::lyric, "la la");
        lyric.forced = true;
        CanvasFixture f({element(ElementType::action, "THE END"), lyric});
        EditorEngine& engine = *partsOf(*f.view).document;
        const auto& storage = engine.textStorage();
        partsOf(*f.view).select(2, 2);
        FormatCommands::toggleCentered(editTarget(f));
        // In ">THE END<" the ">" is at 0, the seven characters of the text at 1 to 7 and the "<"
        // at 8. Both marks carry the marker attribute and the text between them does not. The
        // caret moves from 2 to 3 because one mark went in ahead of it.
        QCOMPARE(f.text(), QStringLiteral(">THE END<\n~la la\n"));
        QVERIFY(textattr::isTrue(storage.attributes(0), TextAttributeKey::isCentered));
        QVERIFY(textattr::isTrue(storage.attributes(0), TextAttributeKey::forceMarkerChar));
        QVERIFY(textattr::isTrue(storage.attributes(8), TextAttributeKey::forceMarkerChar));
        QVERIFY(!textattr::isTrue(storage.attributes(1), TextAttributeKey::forceMarkerChar));
        QCOMPARE(engine.selection().range(), (TextRange{3, 0}));
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Center Paragraph"));
        // Taking out the leading mark shifts the caret back from 3 to 2, between the same two
        // letters as at the start.
        FormatCommands::toggleCentered(editTarget(f));
        QCOMPARE(f.text(), QStringLiteral("THE END\n~la la\n"));
        QVERIFY(!textattr::isTrue(storage.attributes(0), TextAttributeKey::isCentered));
        QCOMPARE(engine.selection().range(), (TextRange{2, 0}));
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Uncenter Paragraph"));
        // This takes back the uncentring, not the centring, so the first line is centred again and
        // the expected texts from here on begin with ">THE END<".
        engine.undo();
        QCOMPARE(f.text(), QStringLiteral(">THE END<\n~la la\n"));
        QVERIFY(textattr::isTrue(storage.attributes(0), TextAttributeKey::isCentered));

        // A forced lyric's "~" gives way to the ">" and comes back when it is uncentred.
        partsOf(*f.view).select(12, 12);
        // The first line and its newline take 10 characters, so the second line's mark is at 10
        // and the caret at 12 stands after the first "l" of "~la la".
        FormatCommands::toggleCentered(editTarget(f));
        QCOMPARE(f.text(), QStringLiteral(">THE END<\n>la la<\n"));
        QCOMPARE(canvasTypeAt(f, 10), ElementType::lyric);
        FormatCommands::toggleCentered(editTarget(f));
        QCOMPARE(f.text(), QStringLiteral(">THE END<\n~la la\n"));
        QVERIFY(textattr::isTrue(storage.attributes(10), TextAttributeKey::forceMarkerChar));

        // In the empty last paragraph the marks stand ready, the caret between them, and what is
        // typed there is centred.
        const qsizetype end = storage.length();
        // The text is now 17 characters long and ends in a newline, so 17 is an empty last
        // paragraph. The marks go in at 17 and 18, with the caret between them at 18. After the
        // typing, "FIN" stands at 18 to 20, and the attribute is read at 19, on the "I".
        partsOf(*f.view).select(end, end);
        FormatCommands::toggleCentered(editTarget(f));
        QCOMPARE(f.text(), QStringLiteral(">THE END<\n~la la\n><"));
        QCOMPARE(engine.selection().range(), (TextRange{end + 1, 0}));
        QTest::keyClicks(f.view.get(), QStringLiteral("FIN"));
        QCOMPARE(f.text(), QStringLiteral(">THE END<\n~la la\n>FIN<"));
        QVERIFY(textattr::isTrue(storage.attributes(end + 2), TextAttributeKey::isCentered));
    }

    // A line centred by its key stays centred as the writer types in it, and is saved with its
    // own text only: opened again and saved again, it is the same.
    void aCentredLineKeepsItsMarksWhileTyped_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("scene heading") << int(ElementType::sceneHeading) << "INT. DOCK - DAY";
        QTest::newRow("transition") << int(ElementType::transition) << "CUT TO:";
        QTest::newRow("action") << int(ElementType::action) << "The end";
    }
    void aCentredLineKeepsItsMarksWhileTyped() {
        QFETCH(int, type);
        QFETCH(QString, text);
        CanvasFixture f({element(ElementType::action, "Rain falls."),
                         element(ElementType(type), text), element(ElementType::action, "Done.")});
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        // The caret is set at the end of the line's words. Centring then puts "<" after it, so the
        // typing lands inside the marks only if the command keeps the caret in the text.
        const qsizetype end = f.text().indexOf(text) + text.size();
        partsOf(*f.view).select(end, end);
        pressCommand(*f.view, ActionNames::cmToggleCentered);
        QTest::keyClicks(f.view.get(), QStringLiteral(" AGAIN"));
        const std::vector<ScriptElement> saved = partsOf(*f.view).document->elements();
        // The marks on screen must not reach the saved content: "The end" has to come back as "The
        // end AGAIN" with isCentered set, without ">" or "<".
        QCOMPARE(saved.at(1).content, std::optional<QString>(text + QStringLiteral(" AGAIN")));
        QCOMPARE(saved.at(1).isCentered, std::optional<bool>(true));
        CanvasFixture reopened(saved);
        VIVEVOD_COMPARE_ELEMENTS(partsOf(*reopened.view).document->elements(), saved);
    }

    void caseTransformations() {
        CanvasFixture f({element(ElementType::action, "Some words here."),
                         element(ElementType::action, "int. kitchen - day")});
        EditorEngine& engine = *partsOf(*f.view).document;
        // Already upper case: no step, no caret move.
        partsOf(*f.view).select(0, 4);
        // Lowering "Some" does change a letter, so a step is recorded and the selection collapses
        // to its end, 4.
        FormatCommands::transformCase(editTarget(f), FormatCommands::CaseChange::lower);
        QCOMPARE(f.text().left(4), QStringLiteral("some"));
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Transform"));
        QCOMPARE(engine.selection().range(), (TextRange{4, 0}));
        partsOf(*f.view).select(0, 10);
        FormatCommands::transformCase(editTarget(f), FormatCommands::CaseChange::capitalize);
        QCOMPARE(f.text().left(10), QStringLiteral("Some Words"));
        // The count is taken first because capitalizing "Some" again changes nothing: no step may
        // be added, and the selection stays at 0 to 4 instead of collapsing.
        const int steps = engine.undoRecorder().stack()->count();
        partsOf(*f.view).select(0, 4);
        FormatCommands::transformCase(editTarget(f), FormatCommands::CaseChange::capitalize);
        QCOMPARE(engine.undoRecorder().stack()->count(), steps);
        QCOMPARE(engine.selection().range(), (TextRange{0, 4}));
        // Upper-casing a line that then reads as a heading re-infers it.
        const qsizetype second = f.text().indexOf(QStringLiteral("int."));
        // The selection runs from 17, where the second line starts, to the end of the text, final
        // newline included. In capitals the line's kind turns from action to scene heading, though
        // no format command was used.
        partsOf(*f.view).select(second, f.text().size());
        FormatCommands::transformCase(editTarget(f), FormatCommands::CaseChange::upper);
        QVERIFY(f.text().contains(QStringLiteral("INT. KITCHEN - DAY")));
        QCOMPARE(canvasTypeAt(f, second), ElementType::sceneHeading);
    }

    void toastLabels() {
        // A label does not stand for exactly one kind: dualDialogue gives DIALOGUE, as dialogue
        // does in the toast test below, and none falls back to ACTION.
        QCOMPARE(ElementTypeToast::label(ElementType::dualDialogueCharacter),
                 QStringLiteral("CHARACTER"));
        QCOMPARE(ElementTypeToast::label(ElementType::dualDialogue), QStringLiteral("DIALOGUE"));
        QCOMPARE(ElementTypeToast::label(ElementType::none), QStringLiteral("ACTION"));
        QCOMPARE(ElementTypeToast::label(ElementType::sceneHeading),
                 QStringLiteral("SCENE HEADING"));
    }

    // Three quick changes show one toast that follows each; it clears itself after the last.
    void toastFollowsChangesAndExpires() {
        // Locals are destroyed in reverse order, so the host goes before the document and the
        // controller it was given. Keep it declared after them.
        EditorController controller;
        EditorEngine document;
        EditorHost::Inputs inputs;
        inputs.controller = &controller;
        EditorHost host(document, inputs);
        document.loadElements({element(ElementType::action, "word")});
        host.resize(800, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The widget is fetched once and checked after all three changes, so the toast has to be
        // reused and not replaced.
        ElementTypeToast* toast = host.elementTypeToast();
        for (ElementType type :
             {ElementType::sceneHeading, ElementType::character, ElementType::dialogue}) {
            controller.showElementTypeToast(type);
            QCoreApplication::processEvents();
            QTest::qWait(100);
        }
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->text(), QStringLiteral("DIALOGUE"));
        // With this attribute Qt passes clicks through to whatever lies under the toast, so it
        // does not block the editor while it shows.
        QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The wait watches the controller, whose toast must clear with no further call from the
        // test, and allows up to 4 seconds. The widget must be hidden by then too.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.elementTypeToast(), 4000);
        QVERIFY(!toast->isVisible());
    }
};

// The insert commands of the Format menu: a note around the selection (or an empty one), a
// page break before the paragraph of the selection's end, and a section made of that paragraph;
// each one undo step that marks the document changed.
class InsertCommandsTest : public QObject {
    Q_OBJECT

    static std::vector<ScriptElement> script() {
        // The first line has 24 characters and a newline, so the second starts at 25. The offsets
        // in these tests rest on that: 3 lies in the first line and 30 in the second.
        return {element(ElementType::action, "Maria waits by the door."),
                element(ElementType::action, "The rain falls.")};
    }
    static bool forcedAt(CanvasFixture& f, qsizetype at) {
        return textattr::isTrue(firstAttributes(f, at), TextAttributeKey::forced);
    }

  private slots:
    void insertNote_data() {
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("caret");
        // With nothing selected, the marks go in at 5 around a single space, and the caret at 7
        // stands just after "[[", inside the note.
        QTest::newRow("at the caret")
            << qsizetype(5) << qsizetype(5) << QStringLiteral("Maria[[ ]] waits by the door.")
            << qsizetype(7);
        // The "[[" takes 6 and 7, "waits" moves to 8 to 12 and "]]" takes 13 and 14, so the caret
        // at 15 stands after the note, not in it.
        QTest::newRow("around a word")
            << qsizetype(6) << qsizetype(11) << QStringLiteral("Maria [[waits]] by the door.")
            << qsizetype(15);
    }
    void insertNote() {
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, to);
        QFETCH(QString, text);
        QFETCH(qsizetype, caret);
        CanvasFixture f(script());
        const QString before = f.text();
        partsOf(*f.view).select(from, to);
        // The flag must be down first, or the later check would pass without the command having
        // set it.
        QVERIFY(!f.controller.isDirty());
        pressCommand(*f.view, ActionNames::cmInsertNote);
        QCOMPARE(f.text(), text + QStringLiteral("\nThe rain falls.\n"));
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{caret, 0}));
        QTRY_VERIFY(f.controller.isDirty());
        QCOMPARE(partsOf(*f.view).document->undoRecorder().undoActionName(),
                 QStringLiteral("Insert Note"));
        partsOf(*f.view).commands->undo();
        QCOMPARE(f.text(), before);
    }

    void insertPageBreak_data() {
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("to");
        // Both rows end at 30 and share one expected result: where the selection starts must not
        // matter, and the selected text must not be replaced.
        QTest::newRow("caret mid-paragraph") << qsizetype(30) << qsizetype(30);
        QTest::newRow("selection over two paragraphs") << qsizetype(3) << qsizetype(30);
    }
    void insertPageBreak() {
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, to);
        CanvasFixture f(script());
        const QString before = f.text();
        partsOf(*f.view).select(from, to);
        pressCommand(*f.view, ActionNames::cmInsertPageBreak);
        // The break stands before the paragraph of the selection's end, which stays whole.
        QCOMPARE(f.text(), QStringLiteral("Maria waits by the door.\n===\nThe rain falls.\n"));
        // The "===" takes 25 to 27 and its newline 28, which moves the old second line, its kind
        // unchanged, to 29, where the caret now stands.
        QCOMPARE(canvasTypeAt(f, 25), ElementType::pageBreak);
        QVERIFY(forcedAt(f, 25));
        QCOMPARE(canvasTypeAt(f, 29), ElementType::action);
        QCOMPARE(partsOf(*f.view).selection->range(), (TextRange{29, 0}));
        QTRY_VERIFY(f.controller.isDirty());
        QCOMPARE(partsOf(*f.view).document->undoRecorder().undoActionName(),
                 QStringLiteral("Insert Page Break"));
        partsOf(*f.view).commands->undo();
        QCOMPARE(f.text(), before);
        QCOMPARE(canvasTypeAt(f, 25), ElementType::action);
    }

    void insertSection() {
        CanvasFixture f(script());
        const QString before = f.text();
        partsOf(*f.view).select(3, 30);
        pressCommand(*f.view, ActionNames::cmInsertSection);
        // No paragraph of its own: the same paragraphs, the last one re-typed.
        QCOMPARE(f.text().count(QLatin1Char('\n')), before.count(QLatin1Char('\n')));
        // Comparing only the end of the text leaves room for a mark in front of the words, while a
        // change to the words themselves would still fail.
        QVERIFY(f.text().endsWith(QStringLiteral("The rain falls.\n")));
        QCOMPARE(canvasTypeAt(f, 0), ElementType::action);
        QCOMPARE(canvasTypeAt(f, 25), ElementType::section);
        QVERIFY(forcedAt(f, 25));
        QTRY_VERIFY(f.controller.isDirty());
        partsOf(*f.view).commands->undo();
        QCOMPARE(canvasTypeAt(f, 25), ElementType::action);
    }
};

// Both classes carry Q_OBJECT and are registered separately. The one .moc file included below
// serves both and has to follow their definitions.
VIVEVOD_REGISTER_TEST(FormatCommandsTest);
VIVEVOD_REGISTER_TEST(InsertCommandsTest);
#include "FormatCommandsTest.moc"
