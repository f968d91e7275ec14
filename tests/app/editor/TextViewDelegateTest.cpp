/*
 * Drives an editor canvas, mostly by simulated keystrokes, and checks what its delegate makes of
 * them: the text, the revision attributes, the word count and the change marks. A test loads a
 * small script into a DelegateView, places the selection, sends keys and reads the document back
 * through partsOf. Revision mode and the current generation are set on the controller before the
 * keys are sent, because the stamp is applied as the text changes. Some tests call the delegate
 * directly to check its answer to a proposed change or the action it picks. The loaded text ends
 * each element with a line feed, so "Hello" reads back as "Hello\n".
 */
#include "ViewTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorCommands.h"
#include "editor/view/EditorNavigator.h"
#include "editor/view/TextViewDelegate.h"
#include "support/TestRegistry.h"

#include <QTest>

#include <memory>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

struct DelegateView : LoadedCanvas {
    using LoadedCanvas::LoadedCanvas;
    // In these tests added text reads 0, text marked for deletion 1 and unmarked text nullopt.
    // Compare the whole optional, because 0 and a missing attribute mean different things.
    std::optional<std::int64_t> revisionType(qsizetype at) const {
        return textattr::integer(document.textStorage().attributes(at),
                                 TextAttributeKey::revisionType);
    }
};

}  // namespace

class TextViewDelegateTest : public QObject {
    Q_OBJECT

  private slots:
    // The result tells the caller whether to carry out the change itself. For a foreign object it
    // is true and the text stays as it was; for the delegate's own canvas it is false, because the
    // delegate has already removed the "H".
    void otherViewsProposalsPassUntouched() {
        DelegateView v({element(ElementType::action, "Hello")});
        QObject other;
        QVERIFY(partsOf(v.canvas).delegate->shouldChangeTextIn(&other, TextRange{0, 1}, QString()));
        QCOMPARE(v.text(), QStringLiteral("Hello\n"));
        QVERIFY(
            !partsOf(v.canvas).delegate->shouldChangeTextIn(&v.canvas, TextRange{0, 1}, QString()));
        QCOMPARE(v.text(), QStringLiteral("ello\n"));
    }

    void decisionTable_data() {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<qsizetype>("rangeLength");
        QTest::addColumn<int>("kind");
        QTest::newRow("empty is the backspace rule")
            << QString() << qsizetype(0) << int(InputAction::Kind::deleteBackward);
        // The same newline gives two kinds depending on the range: with length 0 it splits the
        // paragraph, with length 2 in the next row it counts as typed text.
        QTest::newRow("newline with no range is Return")
            << QStringLiteral("\n") << qsizetype(0) << int(InputAction::Kind::splitParagraph);
        QTest::newRow("newline over a range is typed text")
            << QStringLiteral("\n") << qsizetype(2) << int(InputAction::Kind::insertText);
        // U+1F600 takes two UTF-16 units, so the choice must not depend on the replacement being
        // one unit long.
        QTest::newRow("one grapheme of two code units is typed text")
            << QStringLiteral("\U0001F600") << qsizetype(0) << int(InputAction::Kind::insertText);
        QTest::newRow("several characters are inserted whole")
            << QStringLiteral("abc") << qsizetype(0) << int(InputAction::Kind::insertText);
    }
    void decisionTable() {
        QFETCH(QString, replacement);
        QFETCH(qsizetype, rangeLength);
        QFETCH(int, kind);
        DelegateView v({element(ElementType::action, "Hello")});
        const InputContext context = partsOf(v.canvas).document->elementTypes().makeInputContext(5);
        // The range always ends at 5, after "Hello": a length of 2 gives {3, 2}, and 0 gives a
        // bare caret.
        const InputAction action = partsOf(v.canvas).delegate->decideInputAction(
            replacement, context, TextRange{5 - rangeLength, rangeLength});
        QCOMPARE(int(action.kind), kind);
    }

    void revisionModeIsPerView() {
        // Two documents; only the first has revision mode on. Deleting in the second deletes.
        DelegateView marked({element(ElementType::action, "Keep this text")});
        DelegateView plain({element(ElementType::action, "Keep this text")});
        marked.controller.setRevisionEnabled(true);
        marked.controller.setCurrentRevisionGeneration(RevisionGeneration::forLevel(2));
        QVERIFY(partsOf(marked.canvas).delegate->revisionEnabled());
        QVERIFY(!partsOf(plain.canvas).delegate->revisionEnabled());

        // select takes a start and an excluded end: 5 and 9 cover "this", so unit 8 is its last
        // letter and unit 9 the space that must stay unmarked.
        partsOf(marked.canvas).select(5, 9);
        QTest::keyClick(&marked.canvas, Qt::Key_Backspace);
        QCOMPARE(marked.text(), QStringLiteral("Keep this text\n"));
        QCOMPARE(marked.revisionType(5), std::optional<std::int64_t>(1));
        QCOMPARE(marked.revisionType(8), std::optional<std::int64_t>(1));
        QCOMPARE(marked.revisionType(9), std::nullopt);
        // The text is still there, but the selection collapses to its start as it would after a
        // real deletion.
        QCOMPARE(partsOf(marked.canvas).selection->range(), (TextRange{5, 0}));
        QCOMPARE(partsOf(marked.canvas).document->undoRecorder().undoActionName(),
                 QStringLiteral("Mark for Deletion"));
        partsOf(marked.canvas).commands->undo();
        QCOMPARE(marked.revisionType(5), std::nullopt);

        partsOf(plain.canvas).select(5, 9);
        QTest::keyClick(&plain.canvas, Qt::Key_Backspace);
        // Without revision mode the word itself goes, and the spaces on both sides of it remain.
        QCOMPARE(plain.text(), QStringLiteral("Keep  text\n"));
    }

    void revisionModeStampsAndDeletesItsOwnAdditions() {
        DelegateView v({element(ElementType::action, "Old")});
        v.controller.setRevisionEnabled(true);
        v.controller.setCurrentRevisionGeneration(RevisionGeneration::forLevel(3));
        partsOf(v.canvas).select(3, 3);
        QTest::keyClicks(&v.canvas, QStringLiteral("ab"));
        QCOMPARE(v.text(), QStringLiteral("Oldab\n"));
        const TextAttributes a = partsOf(v.canvas).document->textStorage().attributes(3);
        QCOMPARE(textattr::integer(a, TextAttributeKey::revisionLevel),
                 std::optional<std::int64_t>(3));
        QCOMPARE(v.revisionType(4), std::optional<std::int64_t>(0));
        // {3, 2} is exactly the typed "ab". {2, 2} also takes in the "d" of "Old", and one unit
        // without the stamp is enough for a no.
        QVERIFY(partsOf(v.canvas).delegate->isCurrentGenerationAddition(TextRange{3, 2}));
        QVERIFY(!partsOf(v.canvas).delegate->isCurrentGenerationAddition(TextRange{2, 2}));
        // Deleting the current generation's own addition really deletes it.
        QTest::keyClick(&v.canvas, Qt::Key_Backspace);
        QCOMPARE(v.text(), QStringLiteral("Olda\n"));
    }

    // A letter shown longer in capitals ("ß" in a scene heading shows as "SS") is stamped
    // whole: every unit the keystroke put in the text carries the revision.
    void revisionStampCoversCapitalsLongerThanTheLetter() {
        DelegateView v({element(ElementType::sceneHeading, "INT. STRA")});
        v.controller.setRevisionEnabled(true);
        v.controller.setCurrentRevisionGeneration(RevisionGeneration::forLevel(3));
        // The caret stands at the end of the nine units. "ß" then fills 9 and 10 as "SS" and "e"
        // fills 11 as "E", so two keystrokes leave three stamped units.
        partsOf(v.canvas).select(9, 9);
        QTest::keyClicks(&v.canvas, QStringLiteral("\u00dfe"));
        QCOMPARE(v.text(), QStringLiteral("INT. STRASSE\n"));
        // Unit 8, the "A" that was there before, must not be caught by the stamp.
        QCOMPARE(v.revisionType(8), std::nullopt);
        for (const qsizetype at : {9, 10, 11}) {
            const TextAttributes a = partsOf(v.canvas).document->textStorage().attributes(at);
            QCOMPARE(textattr::integer(a, TextAttributeKey::revisionLevel),
                     std::optional<std::int64_t>(3));
            QCOMPARE(v.revisionType(at), std::optional<std::int64_t>(0));
        }
    }

    // The stamp covers what the keystroke typed where it ends up: a heading's force marker
    // before it goes once the text reads as a heading by itself.
    void revisionStampFollowsTheTypedTextWhenAMarkerBeforeItGoes() {
        ScriptElement heading = element(ElementType::sceneHeading, "THE LAB");
        heading.forced = true;
        DelegateView v({heading});
        v.controller.setRevisionEnabled(true);
        v.controller.setCurrentRevisionGeneration(RevisionGeneration::forLevel(3));
        QCOMPARE(v.text(), QStringLiteral(".THE LAB\n"));
        // Offset 1 lies just after the "." that forces the heading.
        partsOf(v.canvas).select(1, 1);
        QTest::keyClicks(&v.canvas, QStringLiteral("INT. "));
        QCOMPARE(v.text(), QStringLiteral("INT. THE LAB\n"));
        // The five typed units went in from offset 1, but with the marker gone they lie at 0 to 4.
        // A stamp left at the old offsets would miss the "I" and hit the "T" of "THE", which is
        // checked at 5.
        for (qsizetype at = 0; at < 5; ++at) {
            QCOMPARE(v.revisionType(at), std::optional<std::int64_t>(0));
        }
        QCOMPARE(v.revisionType(5), std::nullopt);
    }

    void returnAfterLeadingMarkerSplitsBeforeIt() {
        DelegateView v({element(ElementType::action, "")});
        QTest::keyClicks(&v.canvas, QStringLiteral("!BOB"));
        partsOf(v.canvas).select(1, 1);
        const InputContext context = partsOf(v.canvas).document->elementTypes().makeInputContext(1);
        QVERIFY(context.hasLeadingForceMarker);
        // The offset is counted from after the marker, so caret 1 in the document is 0 here, as at
        // the start of the paragraph.
        QCOMPARE(context.caretOffsetInParagraph, 0);
        QTest::keyClick(&v.canvas, Qt::Key_Return);
        // The split fell before the marker: the marker never ends a paragraph of its own.
        QVERIFY2(!v.text().contains(QStringLiteral("!\n")), qPrintable(v.text()));
        // The paragraph before the split is empty, so the text now begins with its line feed.
        QVERIFY2(v.text().startsWith(QStringLiteral("\n")), qPrintable(v.text()));
        QVERIFY(v.text().contains(QStringLiteral("BOB\n")));
    }

    void wordCountIsDebouncedAndTakenOffTheKeystroke() {
        DelegateView v({element(ElementType::action, "one two")});
        QCOMPARE(partsOf(v.canvas).document->digests().cachedDocumentWordCount(), 2);
        partsOf(v.canvas).select(7, 7);
        QTest::keyClicks(&v.canvas, QStringLiteral(" three four"));
        // Still the old count right after the keys. The next line runs the event loop until the
        // postponed count has arrived.
        QCOMPARE(partsOf(v.canvas).document->digests().cachedDocumentWordCount(), 2);
        QTRY_COMPARE(partsOf(v.canvas).document->digests().cachedDocumentWordCount(), 4);
        QCOMPARE(TextViewDelegate::countWords(QStringLiteral(" \n\t ")), 0);
    }

    void changeMarksFollowEdits() {
        DelegateView v({element(ElementType::action, "Hello")});
        partsOf(v.canvas).select(5, 5);
        QTest::keyClicks(&v.canvas, QStringLiteral("!!"));
        // Two keystrokes in one place share a single mark, and it moves along with the typing:
        // from 5, two characters bring it to 7.
        QCOMPARE(partsOf(v.canvas).navigator->changeMarks().marks().size(), std::size_t(1));
        QCOMPARE(partsOf(v.canvas).navigator->changeMarks().marks().back().location, 7);
    }
};

VIVEVOD_REGISTER_TEST(TextViewDelegateTest);
#include "TextViewDelegateTest.moc"
