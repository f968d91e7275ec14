/*
 * Runs edits through EditorEngine on one short two-paragraph text and checks what they leave
 * behind: characters and attributes, the selection, the undo stack, the pending digest edits and
 * the scheduled mark checks. The positions written in the tests count from the text that load()
 * puts in, so changing that text shifts them. Snapshots from everything(), taken around an edit,
 * are what undo and redo must reproduce, attributes included. The cases for ranges outside the
 * text run only where QT_NO_DEBUG is defined.
 */
#include "EditorTestSupport.h"

#include "editor/engine/BackgroundMarkAnalysis.h"
#include "editor/engine/EditorMarkHooks.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <array>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// Turns each schedule call into a line in one shared list, so a single comparison checks the
// arguments and also that the highlight is scheduled before the style check.
class RecordingMarks final : public BackgroundMarkAnalysis {
  public:
    void scheduleProductionHighlight(qsizetype location, qsizetype length, bool newline) override {
        scheduled.append(
            QStringLiteral("highlight %1 %2 %3").arg(location).arg(length).arg(newline));
    }
    void scheduleStyleCheck(qsizetype location, qsizetype length, bool newline) override {
        scheduled.append(QStringLiteral("style %1 %2 %3").arg(location).arg(length).arg(newline));
    }
    void refreshProductionHighlight(qsizetype) override {}
    void refreshStyleCheck(qsizetype) override {}
    QStringList scheduled;
};

AttributedString plain(const QString& text) {
    return AttributedString(text,
                            ElementStyle::attributes(ElementType::action, false, false, nullptr));
}

AttributedString everything(const EditorEngine& engine) {
    return engine.textStorage().attributedSubstring(TextRange{0, engine.textStorage().length()});
}

}  // namespace

class ReplaceTextTest : public QObject {
    Q_OBJECT

  private:
    // Each element becomes a paragraph closed by its own newline. The heading takes 0 to 15 with
    // its newline at 16, the action starts at 17 and its newline is at 27, so the length is 28.
    void load(EditorEngine& engine) {
        engine.loadElements({element(ElementType::sceneHeading, "INT. HOUSE - DAY"),
                             element(ElementType::action, "Bob waits.")});
    }

  private slots:
    void insertionUndoAndRedo() {
        EditorEngine engine;
        load(engine);
        const AttributedString before = everything(engine);
        // select() takes two ends, not a start and a length: 2 and 5 read back as the range {2,
        // 3}.
        engine.selection().select(2, 5);
        engine.replaceText(TextRange{17, 0}, plain(QStringLiteral("Old ")), QStringLiteral("Type"),
                           21);
        QCOMPARE(engine.textStorage().string(),
                 QStringLiteral("INT. HOUSE - DAY\nOld Bob waits.\n"));
        QCOMPARE(engine.selection().range(), (TextRange{21, 0}));
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("Type"));
        const AttributedString after = everything(engine);
        engine.undo();
        QVERIFY(everything(engine) == before);
        QCOMPARE(engine.selection().range(), (TextRange{2, 3}));  // the whole earlier selection
        // Puts the caret somewhere neither snapshot had it, so the {21, 0} expected after redo has
        // to come from the undo step and not from a caret left in place.
        engine.selection().select(25, 25);
        engine.redo();
        QVERIFY(everything(engine) == after);
        QCOMPARE(engine.selection().range(), (TextRange{21, 0}));  // as it was when Undo was chosen
        QCOMPARE(engine.digests().pendingDigestEdits().size(), std::size_t(3));  // one per step
    }

    void deletionRestoresAttributes() {
        EditorEngine engine;
        load(engine);
        const AttributedString before = everything(engine);
        // Removes 5 to 18, "HOUSE - DAY", the newline and "Bo", which joins the two paragraphs.
        // Undo must therefore bring back the paragraph break and the style of each side.
        engine.replaceText(TextRange{5, 14}, AttributedString(), QStringLiteral("Delete"), 5);
        QCOMPARE(engine.textStorage().string(), QStringLiteral("INT. b waits.\n"));
        const PendingDigestEdit edit = engine.digests().pendingDigestEdits().back();
        // The fields are location, characters removed, characters put in, and whether a newline
        // was involved.
        QCOMPARE(edit, (PendingDigestEdit{5, 14, 0, true}));
        engine.undo();
        QVERIFY(everything(engine) == before);
        QCOMPARE(textattr::elementType(engine.textStorage().attributes(17)), ElementType::action);
    }

    void newlineFlag_data() {
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("newline");
        // 14 to 18 spans the newline at 16, so the flag is set although the replacement has none.
        // A newline on either side of the change is enough.
        QTest::newRow("replaced text has one") << 14 << 5 << "x" << true;
        QTest::newRow("replacement ends in one") << 2 << 1 << "y\n" << true;
        QTest::newRow("neither") << 2 << 3 << "zz" << false;
        QTest::newRow("insertion without") << 0 << 0 << "q" << false;
    }

    void newlineFlag() {
        QFETCH(int, location);
        QFETCH(int, length);
        QFETCH(QString, replacement);
        QFETCH(bool, newline);
        EditorEngine engine;
        RecordingMarks marks;
        const EditorMarkHooks markHooks{.analysis = &marks};
        engine.attachments().addMarks(markHooks);
        // Declared after the engine and the marks, so it runs before either is destroyed, also
        // when a failed QCOMPARE returns early.
        const auto removeMarks = qScopeGuard([&] { engine.attachments().removeMarks(markHooks); });
        // The hooks are already attached here, and the list compared below holds just the two
        // entries of the edit, so loading must not schedule anything through them.
        load(engine);
        engine.replaceText(TextRange{location, length}, plain(replacement), QStringLiteral("Type"),
                           0);
        QCOMPARE(engine.digests().pendingDigestEdits().back(),
                 (PendingDigestEdit{location, length, replacement.size(), newline}));
        // The scheduled length is that of the replacement, not of the text removed: the checks
        // cover what now stands at the location.
        QCOMPARE(marks.scheduled, (QStringList{QStringLiteral("highlight %1 %2 %3")
                                                   .arg(location)
                                                   .arg(replacement.size())
                                                   .arg(newline),
                                               QStringLiteral("style %1 %2 %3")
                                                   .arg(location)
                                                   .arg(replacement.size())
                                                   .arg(newline)}));
    }

    void caretIsClamped() {
        EditorEngine engine;
        load(engine);
        engine.replaceText(TextRange{0, 0}, plain(QStringLiteral("a")), QStringLiteral("Type"),
                           999);
        // The limit is the length after the edit, 29 here, not the 28 from before it.
        QCOMPARE(engine.selection().range(), (TextRange{engine.textStorage().length(), 0}));
        engine.replaceText(TextRange{0, 0}, plain(QStringLiteral("b")), QStringLiteral("Type"), -5);
        QCOMPARE(engine.selection().range(), (TextRange{0, 0}));
    }

    // Release builds: a debug build stops at the first such range.
    void outOfRangeIsClampedAndLogged() {
#ifndef QT_NO_DEBUG
        QSKIP("a debug build stops at a range outside the text");
#endif
        EditorEngine engine;
        load(engine);
        const qsizetype length = engine.textStorage().length();
        // ignoreMessage must come before the call that warns. It covers one message, and the test
        // fails if that message never arrives, so this is also the check that the warning is
        // logged.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("replaceText range out of bounds")));
        // {26, 50} is cut to {26, 2}, the full stop and the final newline, which is why the
        // expected text ends without one.
        engine.replaceText(TextRange{length - 2, 50}, plain(QStringLiteral("!")),
                           QStringLiteral("Type"), length);
        QCOMPARE(engine.textStorage().string(), QStringLiteral("INT. HOUSE - DAY\nBob waits!"));
        // The digest edit holds the clamped range, and its flag is set because the final newline
        // was removed.
        QCOMPARE(engine.digests().pendingDigestEdits().back(),
                 (PendingDigestEdit{length - 2, 2, 1, true}));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("replaceText range out of bounds")));
        engine.replaceText(TextRange{-3, 2}, plain(QStringLiteral(">")), QStringLiteral("Type"), 0);
        QVERIFY(engine.textStorage().string().startsWith(QLatin1Char('>')));
        // Undoing both edits gives the loaded text again only if each step recorded the range
        // actually replaced rather than the one asked for.
        engine.undo();
        engine.undo();
        QCOMPARE(engine.textStorage().string(), QStringLiteral("INT. HOUSE - DAY\nBob waits.\n"));
    }

    // A stale range from the caller is clamped, not trusted (release builds).
    void staleActionRanges() {
#ifndef QT_NO_DEBUG
        QSKIP("a debug build stops at a range outside the text");
#endif
        EditorEngine engine;
        load(engine);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("applyAction range out of bounds")));
        // 999 is brought back to the end, 28, so the mark lands after the final newline, in the
        // empty last paragraph.
        engine.applyAction(InputAction::insertText(QStringLiteral("!")), TextRange{999, 5});
        QCOMPARE(engine.textStorage().string(), QStringLiteral("INT. HOUSE - DAY\nBob waits.\n!"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("applyAction range out of bounds")));
        // An empty range clamps to the caret position at the end, 29, and deleting backward from
        // there takes the "!" just typed.
        engine.applyAction(InputAction::deleteBackward(), TextRange{500, 0});
        QCOMPARE(engine.textStorage().string(), QStringLiteral("INT. HOUSE - DAY\nBob waits.\n"));
        // The position clamps to the end, after the final newline. That paragraph has no
        // characters to carry a style, so the new type is expected as pending attributes on the
        // selection.
        engine.elementTypes().set(ElementType::character, 12345, false, false);
        QVERIFY(engine.selection().active().pendingEmptyParagraphAttrs());
    }

    void groupsMakeOneStepWithTheLastName() {
        EditorEngine engine;
        load(engine);
        const QString before = engine.textStorage().string();
        const int steps = engine.undoRecorder().stack()->count();
        {
            // The braces matter: the step reaches the stack when the outermost group is destroyed,
            // and closing the nested one leaves the count unchanged.
            UndoGroup group(engine);
            engine.replaceText(TextRange{0, 0}, plain(QStringLiteral("a")), QStringLiteral("Type"),
                               1);
            {
                UndoGroup nested(engine);
                engine.replaceText(TextRange{1, 0}, plain(QStringLiteral("\n")),
                                   QStringLiteral("New Paragraph"), 2);
            }
            QCOMPARE(engine.undoRecorder().stack()->count(), steps);  // still open
        }
        QCOMPARE(engine.undoRecorder().stack()->count(), steps + 1);
        QCOMPARE(engine.undoRecorder().undoActionName(), QStringLiteral("New Paragraph"));
        // One undo takes back the changes of both the outer and the nested group.
        engine.undo();
        QCOMPARE(engine.textStorage().string(), before);
        { UndoGroup empty(engine); }
        QCOMPARE(engine.undoRecorder().stack()->count(),
                 steps + 1);  // nothing to undo in an empty group
    }

    // Changes of one group that lie inside what an earlier change of the group put in are undone
    // with it in one replacement; others keep their own. Undo and redo restore the exact text and
    // attributes either way.
    void groupedChangesUndoAsOne_data() {
        QTest::addColumn<QList<int>>("changes");  // location, length, replacement index; repeated
        QTest::addColumn<int>("undoReplacements");
        // Replacements: 0 "Old " as action, 1 "Old " as dialogue, 2 "X", 3 "" (deletion).
        QTest::newRow("paste, then its own text re-marked") << QList<int>{17, 0, 0, 17, 4, 1} << 1;
        // Replaces the "ld" at 18 and 19 inside the inserted 17 to 20, so one replacement covers
        // both changes.
        QTest::newRow("insertion, then a piece of it replaced")
            << QList<int>{17, 0, 0, 18, 2, 2} << 1;
        // The deletion leaves an empty stretch at 5, and an insertion exactly there still counts
        // as inside it.
        QTest::newRow("deletion, then an insertion where it was")
            << QList<int>{5, 6, 3, 5, 0, 0} << 1;
        // The first "X" fills 17, so 18 is its end edge. Touching that edge counts as inside.
        QTest::newRow("insertion, then one next to it") << QList<int>{17, 0, 2, 18, 0, 2} << 1;
        QTest::newRow("apart") << QList<int>{0, 0, 2, 20, 0, 2} << 2;
        // The second change removes "XBo": one inserted character and two of the original text. It
        // is not contained in the first, so each keeps its own replacement.
        QTest::newRow("reaching past the inserted text") << QList<int>{17, 0, 2, 17, 3, 0} << 2;
    }

    void groupedChangesUndoAsOne() {
        QFETCH(QList<int>, changes);
        QFETCH(int, undoReplacements);
        const std::array<AttributedString, 4> replacements = {
            plain(QStringLiteral("Old ")),
            AttributedString(
                QStringLiteral("Old "),
                ElementStyle::attributes(ElementType::dialogue, false, false, nullptr)),
            plain(QStringLiteral("X")), AttributedString()};
        EditorEngine engine;
        load(engine);
        const AttributedString before = everything(engine);
        engine.selection().select(3, 4);
        {
            UndoGroup group(engine);
            // Reads the list in threes. Each location refers to the text as the earlier changes of
            // the group left it.
            for (qsizetype i = 0; i + 2 < changes.size(); i += 3) {
                engine.replaceText(TextRange{changes[i], changes[i + 1]},
                                   replacements[std::size_t(changes[i + 2])],
                                   QStringLiteral("Paste"), changes[i]);
            }
        }
        const AttributedString after = everything(engine);
        const TextRange caretAfter = engine.selection().range();
        int replaced = 0;
        // Connected after the group has closed, so the count compared below holds the replacements
        // made by undo and none from the edits themselves.
        connect(&engine, &EditorEngine::textReplaced, this, [&replaced] { ++replaced; });
        engine.undo();
        QCOMPARE(replaced, undoReplacements);
        QVERIFY(everything(engine) == before);
        QCOMPARE(engine.selection().range(), (TextRange{3, 1}));
        engine.redo();
        QVERIFY(everything(engine) == after);
        QCOMPARE(engine.selection().range(), caretAfter);
        // A second undo checks that redo left the step able to restore the start again.
        engine.undo();
        QVERIFY(everything(engine) == before);
    }

    void lineBreaksAreNormalised() {
        EditorEngine engine;
        load(engine);
        // Six characters go in and five are stored, since "\r\n" becomes a single newline and the
        // lone "\r" another. The caret 5 is right after the "c" in the stored text.
        engine.replaceText(TextRange{0, 0}, plain(QStringLiteral("a\r\nb\rc")),
                           QStringLiteral("Paste"), 5);
        QVERIFY(engine.textStorage().string().startsWith(QStringLiteral("a\nb\nc")));
        // The inserted length is counted after the line breaks are converted. With the raw 6, the
        // digest edit would not match the stored text.
        QCOMPARE(engine.digests().pendingDigestEdits().back(), (PendingDigestEdit{0, 0, 5, true}));
        QCOMPARE(engine.selection().range(), (TextRange{5, 0}));
    }
};

VIVEVOD_REGISTER_TEST(ReplaceTextTest);
#include "ReplaceTextTest.moc"
