/*
 * Exercises the marks that tell the writer's text from text marked "ai", as they travel through
 * the clipboard, paste, drop, the mark commands and undo. The first tests work on the payload and
 * the text rules alone; the later ones load a canvas, run real commands on it and compare text,
 * marks, undo names and statistics. Marks are read back as a string with one character per text
 * position, so offsets in a selection can be counted off in the expected strings.
 */
#include "ViewTestSupport.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/RevisionType.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorClipboard.h"
#include "editor/view/EditorCommands.h"
#include "marks/AuthorshipClipboardPayload.h"
#include "marks/AuthorshipMarks.h"
#include "marks/ViewMarks.h"
#include "platform/ActionNames.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace vivevod;
using namespace vivevod::edtest;

namespace {

// A loaded canvas with two helpers, one to read the marks and one to set them.
struct View : LoadedCanvas {
    using LoadedCanvas::LoadedCanvas;
    // "a" for an "ai" character, "." for the writer's, over the whole text without line feeds.
    QString authorship() {
        QString out;
        const QString s = text();
        for (qsizetype i = 0; i < s.size(); ++i) {
            // A line feed prints as "|" whether or not it is marked, so the string cannot show a
            // mark on one; tests that care must read the storage.
            if (s.at(i) == QLatin1Char('\n')) {
                out += QLatin1Char('|');
                continue;
            }
            const auto v = textattr::string(storage().attributes(i), TextAttributeKey::authorship);
            // Another value than "ai" prints the same as no mark at all.
            out += v == QStringLiteral("ai") ? QLatin1Char('a') : QLatin1Char('.');
        }
        return out;
    }
    // Writes the attribute straight into the storage, without the mark command, to set up a
    // starting state.
    void markAI(TextRange range) {
        storage().addAttribute(TextAttributeKey::authorship, QStringLiteral("ai"), range);
    }
};

// Without a payload the clipboard looks as it does after a copy in another program: plain text and
// no authorship record.
void setClipboard(const QString& text, const std::optional<QByteArray>& payload = std::nullopt) {
    auto* mime = new QMimeData;
    mime->setText(text);
    if (payload) {
        mime->setData(QString::fromLatin1(AuthorshipClipboardPayload::mimeType), *payload);
    }
    // The clipboard takes ownership of the object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

}  // namespace

// Each test builds its own canvas, but the clipboard belongs to the application and outlives them,
// so a test that pastes first puts its own content there.
class AuthorshipClipboardTest : public QObject {
    Q_OBJECT

  private slots:
    void payloadIsCompactInItsKeyOrder() {
        AuthorshipClipboardPayload payload;
        payload.length = 12;
        payload.runs.push_back({0, 5, QStringLiteral("ai")});
        // Compares bytes, so key order and the absence of spaces are part of the format.
        // QJsonObject keeps its keys sorted, which would put "len" before "loc" and fail here.
        QCOMPARE(payload.encode(),
                 QByteArray("{\"length\":12,\"runs\":[{\"loc\":0,\"len\":5,\"source\":\"ai\"}]}"));
        QCOMPARE(AuthorshipClipboardPayload::decode(payload.encode()), payload);
        const AuthorshipClipboardPayload empty{3, {}};
        // The "runs" key is written even when the list is empty, because decode rejects a payload
        // without it.
        QCOMPARE(empty.encode(), QByteArray("{\"length\":3,\"runs\":[]}"));
    }

    // Each row breaks one rule of the format: valid JSON, both keys present, complete runs, and
    // whole numbers given as numbers. One bad run is enough to reject the whole payload.
    void undecodablePayloads_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not json") << QByteArray("length=3");
        QTest::newRow("no runs") << QByteArray("{\"length\":3}");
        QTest::newRow("run without source")
            << QByteArray("{\"length\":3,\"runs\":[{\"loc\":0,\"len\":1}]}");
        QTest::newRow("length as text") << QByteArray("{\"length\":\"3\",\"runs\":[]}");
        QTest::newRow("fractional loc")
            << QByteArray("{\"length\":3,\"runs\":[{\"loc\":0.5,\"len\":1,\"source\":\"ai\"}]}");
    }
    void undecodablePayloads() {
        QFETCH(QByteArray, data);
        QVERIFY(!AuthorshipClipboardPayload::decode(data));
    }

    void screenplayTest_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("screenplay");
        QTest::newRow("heading and action")
            << QStringLiteral("INT. KITCHEN - DAY\nShe waits.") << true;
        // The same heading is accepted above when a second line follows it, so a single line
        // pasted into a sentence is not taken for a script.
        QTest::newRow("a single line never") << QStringLiteral("INT. KITCHEN - DAY") << false;
        QTest::newRow("lowercase prose") << QStringLiteral("she waits.\nhe leaves.") << false;
        // One line in capitals among ordinary ones is enough. The "I" case below sets the limit: a
        // single capital letter does not count as a cue.
        QTest::newRow("a cue in capitals") << QStringLiteral("then\nMARA\nwhat now") << true;
        QTest::newRow("forced marker") << QStringLiteral("one\n.FLASHBACK") << true;
        QTest::newRow("a lone capital letter is no cue") << QStringLiteral("a\nI") << false;
        QTest::newRow("section") << QStringLiteral("# Act One\nhello") << true;
    }
    void screenplayTest() {
        QFETCH(QString, text);
        QFETCH(bool, screenplay);
        QCOMPARE(EditorClipboard::looksLikeScreenplay(text), screenplay);
    }

    void payloadRunsFollowTheirLines() {
        // Same length: offsets as they are.
        AuthorshipClipboardPayload payload{5, {{1, 2, QStringLiteral("ai")}}};
        AttributedString same(QStringLiteral("abcde"), TextAttributes());
        EditorClipboard::applyPayloadRuns(payload, QStringLiteral("abcde"), same);
        // The run starts at 1 and has length 2, so it covers offsets 1 and 2. The checks look just
        // before it, at its last character and just after it.
        QVERIFY(!textattr::has(same.attributes(0), TextAttributeKey::authorship));
        QVERIFY(textattr::has(same.attributes(2), TextAttributeKey::authorship));
        QVERIFY(!textattr::has(same.attributes(3), TextAttributeKey::authorship));

        // The inserted text differs: a mark keeps its column in its line, clipped to it.
        AuthorshipClipboardPayload twoLines{7, {{2, 4, QStringLiteral("pasted")}}};
        AttributedString changed(QStringLiteral("ab\ncdefg"), TextAttributes());
        // The run covers offsets 2 to 5 of "abc\ndef": column 2 of the first line, the line feed,
        // and columns 0 and 1 of the second. "ab" has no column 2, so nothing is marked there; in
        // "cdefg" columns 0 and 1 are offsets 3 and 4.
        EditorClipboard::applyPayloadRuns(twoLines, QStringLiteral("abc\ndef"), changed);
        QString marks;
        for (qsizetype i = 0; i < changed.length(); ++i) {
            marks += textattr::has(changed.attributes(i), TextAttributeKey::authorship)
                         ? QLatin1Char('a')
                         : QLatin1Char('.');
        }
        QCOMPARE(marks, QStringLiteral("...aa..."));

        // Different numbers of lines: nothing is marked.
        AttributedString other(QStringLiteral("abcdef"), TextAttributes());
        EditorClipboard::applyPayloadRuns(twoLines, QStringLiteral("abc\ndef"), other);
        // Offset 4 lies inside the run's raw range of 2 to 5, so it would be marked if the offsets
        // were used as they stand.
        QVERIFY(!textattr::has(other.attributes(4), TextAttributeKey::authorship));
    }

    void pasteMarksTextFromElsewhereAndPasteAsMeDoesNot() {
        View v({element(ElementType::action, "Start.")});
        setClipboard(QStringLiteral("from afar"));
        // Offset 6 is the end of "Start.", before its line feed.
        v.engine().selection().select(6, 6);
        partsOf(v.canvas).commands->paste();
        QCOMPARE(v.text(), QStringLiteral("Start.from afar\n"));
        QCOMPARE(v.authorship(), QStringLiteral("......aaaaaaaaa|"));
        QCOMPARE(v.engine().undoRecorder().undoActionName(), QStringLiteral("Paste"));
        // Spaces count as characters: "from afar" is 4 + 1 + 4.
        QCOMPARE(v.controller.authorshipStats().ai, 9);

        // Relies on the state left by the first paste: the clipboard still holds the text and the
        // caret stands behind the marked run. The new text must not pick up the mark of the
        // character before it.
        partsOf(v.canvas).commands->perform(QString::fromLatin1(ActionNames::cmPasteAsMe));
        QCOMPARE(v.text(), QStringLiteral("Start.from afarfrom afar\n"));
        QCOMPARE(v.authorship(), QStringLiteral("......aaaaaaaaa.........|"));
        QCOMPARE(v.engine().undoRecorder().undoActionName(), QStringLiteral("Paste as Me"));

        // A record for another text is ignored: the text is marked.
        setClipboard(QStringLiteral("xy"), AuthorshipClipboardPayload{5, {}}.encode());
        v.engine().selection().select(0, 0);
        partsOf(v.canvas).commands->paste();
        // The record says length 5 while the text has 2 characters. It lists no runs, so had it
        // been believed, "xy" would have come in unmarked.
        QVERIFY(v.authorship().startsWith(QStringLiteral("aa.")));
        partsOf(v.canvas).commands->undo();
        QCOMPARE(v.text(), QStringLiteral("Start.from afarfrom afar\n"));
    }

    // Pasted text arrives with its marks (authorship, and the revision addition in revision
    // mode) in the one replacement that inserts it; its undo takes it back in one replacement,
    // restoring text, kinds and selection, and the redo brings the marks back.
    void pasteArrivesMarkedInOneReplacement_data() {
        QTest::addColumn<bool>("asMe");
        QTest::addColumn<bool>("revision");
        QTest::newRow("from elsewhere") << false << false;
        QTest::newRow("from elsewhere, revision mode") << false << true;
        // Shows that the two marks are independent: no authorship mark, but still a revision
        // addition.
        QTest::newRow("as me, revision mode") << true << true;
    }
    void pasteArrivesMarkedInOneReplacement() {
        QFETCH(bool, asMe);
        QFETCH(bool, revision);
        View v({element(ElementType::sceneHeading, "INT. HALL - DAY"),
                element(ElementType::action, "Start.")});
        // Set before the paste, since the mode decides whether the inserted text carries the
        // addition mark.
        v.controller.setRevisionEnabled(revision);
        const QString before = v.text();
        const std::vector<ElementType> kinds = paragraphTypes(v.engine());
        setClipboard(QStringLiteral("she waits.\nhe leaves.\nthe door shuts."));
        // The heading takes 15 characters and a line feed, so "Start." begins at 16 and "ar" is 18
        // to 20. The selection is not empty, so the paste has to remove text as well as insert it.
        v.engine().selection().select(18, 20);  // "ar" of "Start."
        // Created after the setup, so it counts the replacements made by the paste alone.
        QSignalSpy replacements(&v.engine(), &EditorEngine::textReplaced);
        if (asMe) {
            partsOf(v.canvas).commands->perform(QString::fromLatin1(ActionNames::cmPasteAsMe));
        } else {
            partsOf(v.canvas).commands->paste();
        }
        QCOMPARE(v.text(), QStringLiteral("INT. HALL - DAY\nStshe waits.\nhe leaves.\nthe door "
                                          "shuts.t.\n"));
        // A second replacement would mean that the marks were put on after the text had been
        // inserted.
        QCOMPARE(replacements.count(), 1);
        const QString marks = asMe ? QStringLiteral("..........|..........|...............")
                                   : QStringLiteral("aaaaaaaaaa|aaaaaaaaaa|aaaaaaaaaaaaaaa");
        QCOMPARE(v.authorship(),
                 QStringLiteral("...............|..") + marks + QStringLiteral("..|"));
        for (qsizetype i = 0; i < v.storage().length(); ++i) {
            // The pasted text is 37 long: 10 + 1 + 10 + 1 + 15. Reading the storage position by
            // position also covers the two line feeds, which authorship() cannot show.
            const bool pasted = i >= 18 && i < 18 + 37;
            const TextAttributes a = v.storage().attributes(i);
            QCOMPARE(
                textattr::integer(a, TextAttributeKey::revisionType),
                (revision && pasted ? std::optional<std::int64_t>(rawValue(RevisionType::addition))
                                    : std::nullopt));
            QCOMPARE(textattr::has(a, TextAttributeKey::revisionLevel), revision && pasted);
        }
        // The heading keeps its kind, and the three pasted lines give three action paragraphs, the
        // last of them ending in the "t." left over from "Start.".
        QCOMPARE(paragraphTypes(v.engine()),
                 (std::vector<ElementType>{ElementType::sceneHeading, ElementType::action,
                                           ElementType::action, ElementType::action}));
        const QString pastedMarks = v.authorship();

        // Resets the count so that the next check sees the undo alone.
        replacements.clear();
        partsOf(v.canvas).commands->undo();
        QCOMPARE(replacements.count(), 1);
        QCOMPARE(v.text(), before);
        QCOMPARE(paragraphTypes(v.engine()), kinds);
        QCOMPARE(v.authorship(), QStringLiteral("...............|......|"));
        // select takes a start and an end, while TextRange holds a location and a length: 18 to 20
        // comes back as 18 and 2.
        QCOMPARE(v.engine().selection().range(), (TextRange{18, 2}));
        partsOf(v.canvas).commands->redo();
        QCOMPARE(v.authorship(), pastedMarks);
        // 10 + 10 + 15 characters; the two pasted line feeds are marked but not counted.
        QCOMPARE(v.controller.authorshipStats().ai, asMe ? 0 : 35);
    }

    void copyAndPasteKeepTheMarks() {
        View v({element(ElementType::action, "mine theirs mine")});
        v.markAI(TextRange{5, 6});
        v.engine().selection().select(3, 13);
        partsOf(v.canvas).commands->copy();
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QCOMPARE(mime->text(), QStringLiteral("e theirs m"));
        // The run is counted from the start of the copied text: "theirs" is at 5 in the paragraph
        // and the selection starts at 3, which gives 2.
        QCOMPARE(mime->data(QString::fromLatin1(AuthorshipClipboardPayload::mimeType)),
                 QByteArray("{\"length\":10,\"runs\":[{\"loc\":2,\"len\":6,\"source\":\"ai\"}]}"));
        v.engine().selection().select(16, 16);
        // The record matches the text, so its runs are used in place of marking everything: the "e
        // " and " m" around "theirs" come in as the writer's own.
        partsOf(v.canvas).commands->paste();
        QCOMPARE(v.text(), QStringLiteral("mine theirs minee theirs m\n"));
        QCOMPARE(v.authorship(), QStringLiteral(".....aaaaaa.......aaaaaa..|"));
    }

    void screenplayPasteBecomesParagraphs() {
        // Starts from one empty paragraph. The paste fills it and changes its kind to a scene
        // heading, with no blank paragraph left before or after the script.
        View v({element(ElementType::action, "")});
        setClipboard(QStringLiteral("INT. BARN - NIGHT\nThe cows watch."));
        v.engine().selection().select(0, 0);
        partsOf(v.canvas).commands->paste();
        QCOMPARE(v.text(), QStringLiteral("INT. BARN - NIGHT\nThe cows watch.\n"));
        QCOMPARE(paragraphTypes(v.engine()).front(), ElementType::sceneHeading);
        QVERIFY(v.authorship().startsWith(QStringLiteral("aaaa")));
        partsOf(v.canvas).commands->undo();
        // One undo takes back both paragraphs together with their kinds.
        QCOMPARE(v.text(), QStringLiteral("\n"));
    }

    void dropMovesInOneUndoStep() {
        View v({element(ElementType::action, "alpha beta gamma")});
        v.markAI(TextRange{6, 4});
        v.engine().selection().select(6, 11);  // "beta "
        // The caller owns the returned data. It is built from the current selection, so the
        // selection has to be set first.
        std::unique_ptr<QMimeData> mime(partsOf(v.canvas).clipboard->mimeDataForSelection());
        QVERIFY(mime);
        // Onto itself or its edge: refused.
        QVERIFY(!partsOf(v.canvas).clipboard->drop(mime.get(), 8, Qt::CopyAction | Qt::MoveAction));
        QVERIFY(
            !partsOf(v.canvas).clipboard->drop(mime.get(), 11, Qt::CopyAction | Qt::MoveAction));
        // The target is given in the text before the move. Taking out the 5 characters of "beta "
        // shifts 16 to 11, which is where the moved text lands and is selected.
        QVERIFY(partsOf(v.canvas).clipboard->drop(mime.get(), 16, Qt::CopyAction | Qt::MoveAction));
        QCOMPARE(v.text(), QStringLiteral("alpha gammabeta \n"));
        QCOMPARE(v.engine().selection().range(), (TextRange{11, 5}));
        // The mark moves with "beta"; the space after it was unmarked and stays so.
        QCOMPARE(v.authorship(), QStringLiteral("...........aaaa.|"));
        QCOMPARE(v.engine().undoRecorder().undoActionName(), QStringLiteral("Move"));
        // Removal and insertion are undone together, which also puts the mark back in its old
        // place.
        partsOf(v.canvas).commands->undo();
        QCOMPARE(v.text(), QStringLiteral("alpha beta gamma\n"));
        QCOMPARE(v.authorship(), QStringLiteral("......aaaa......|"));

        // Without the move action (from elsewhere) it is a copy.
        v.engine().selection().select(6, 11);
        std::unique_ptr<QMimeData> again(partsOf(v.canvas).clipboard->mimeDataForSelection());
        QVERIFY(partsOf(v.canvas).clipboard->drop(again.get(), 0, Qt::CopyAction));
        QCOMPARE(v.text(), QStringLiteral("beta alpha beta gamma\n"));
        QCOMPARE(v.engine().undoRecorder().undoActionName(), QStringLiteral("Drop"));
    }

    void markAsAndStatistics() {
        View v({element(ElementType::action, "one two"), element(ElementType::action, "three")});
        QVERIFY(!partsOf(v.canvas).marks->authorship.canMark(false));
        v.engine().selection().select(0, 3);
        // The text has no "ai" mark yet, so marking it as the writer's changes nothing. The equal
        // count shows that such a command leaves no empty step in the undo history.
        const int undoBefore = v.engine().undoRecorder().stack()->count();
        partsOf(v.canvas).commands->perform(QString::fromLatin1(ActionNames::cmMarkAsMine));
        QCOMPARE(v.engine().undoRecorder().stack()->count(), undoBefore);
        partsOf(v.canvas).commands->perform(QString::fromLatin1(ActionNames::cmMarkAsAI));
        QCOMPARE(v.authorship(), QStringLiteral("aaa....|.....|"));
        QCOMPARE(v.engine().undoRecorder().undoActionName(), QStringLiteral("Mark as AI"));
        QCOMPARE(v.engine().selection().range(), (TextRange{0, 3}));
        // The first number is the writer's share, the second the "ai" one. "one two" and "three"
        // make 12 characters without line feeds, and 3 of them are marked.
        QCOMPARE(v.controller.authorshipStats(), (AuthorshipStats{9, 3}));
        // An empty selection marks the caret's paragraph, line feed included.
        v.engine().selection().select(9, 9);
        partsOf(v.canvas).commands->perform(QString::fromLatin1(ActionNames::cmMarkAsAI));
        // Offset 9 is inside "three", which starts at 8, so the whole second paragraph is marked
        // and the first stays as it was.
        QCOMPARE(v.authorship(), QStringLiteral("aaa....|aaaaa|"));
        partsOf(v.canvas).commands->undo();
        QCOMPARE(v.authorship(), QStringLiteral("aaa....|.....|"));
        QCOMPARE(v.controller.authorshipStats(), (AuthorshipStats{9, 3}));
    }

    // The statistics are kept per paragraph across edits, a relayout of the whole text and a
    // load; after each they equal a count of the whole text.
    void keptStatisticsFollowEveryEdit() {
        std::vector<ScriptElement> elements;
        for (int i = 0; i < 30; ++i) {
            elements.push_back(element(ElementType::action, "Paragraph of words"));
        }
        View v(elements);
        v.canvas.resize(700, 900);
        // Publishes the kept numbers and compares them with a fresh count, so a paragraph whose
        // stored count went stale shows up at once. Run after each kind of change, it narrows a
        // failure to that step.
        const auto check = [&] {
            partsOf(v.canvas).marks->authorship.publishStats();
            QCOMPARE(v.controller.authorshipStats(), AuthorshipMarks::count(v.storage()));
        };
        check();
        // A paragraph is 18 characters and a line feed, so the third starts at 38. The run from 40
        // to 70 covers most of it and runs on into the fourth, whose line feed would be at 75.
        v.markAI(TextRange{40, 30});  // across a line feed
        check();
        // Edits through a cursor go directly to the document and not through the paste or mark
        // commands, so the statistics have to follow changes in the document itself.
        QTextCursor cursor(v.engine().textStorage().document());
        cursor.setPosition(45);
        cursor.insertText(QStringLiteral("typed"));
        check();
        // Two line feeds add two paragraphs in the middle of the text, so counts kept for the
        // later ones have to move along with them.
        cursor.insertText(QStringLiteral("\nsplit\n"));
        check();
        cursor.setPosition(10);
        // Removes the whole marked stretch, which 12 inserted characters have pushed to at most
        // 82, and joins what is left of the first and last paragraphs touched.
        cursor.setPosition(200, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        check();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("end"));
        v.markAI(TextRange{v.storage().length() - 2, 2});
        check();
        // A new width lays the whole text out again and changes no character.
        v.canvas.show();
        v.canvas.resize(420, 900);
        // Lets the resize and the layout that follows from it take place before the next mark is
        // set.
        QCoreApplication::processEvents();
        v.markAI(TextRange{3, 4});
        check();
        // Undo and redo of a replacement across paragraphs.
        v.engine().selection().select(20, 20);
        // Paragraphs here are at most 18 characters long, so 30 in a row cross a line feed, and
        // the new text brings one of its own. The caret goes to 23, behind the 3 inserted
        // characters.
        v.engine().replaceText(TextRange{20, 30},
                               AttributedString(QStringLiteral("x\ny"), v.storage().attributes(20)),
                               QStringLiteral("Typing"), 23);
        check();
        partsOf(v.canvas).commands->undo();
        check();
        partsOf(v.canvas).commands->redo();
        check();
        // Another text of as many paragraphs, all of it the assistant's.
        std::vector<ScriptElement> same;
        // The document has one block more than there are elements, the empty one after the last
        // line feed; the check after the load confirms this. With an equal number of paragraphs,
        // the block count alone cannot reveal that the text was replaced.
        for (int i = 0; i < v.storage().document()->blockCount() - 1; ++i) {
            same.push_back(element(ElementType::action, "Other words"));
        }
        AttributedString loaded = EditorBuffer::attributedString(same, v.engine().style().source());
        // With everything marked, counts left over from the earlier, mostly unmarked text would
        // differ from the fresh count.
        loaded.addAttribute(TextAttributeKey::authorship, QStringLiteral("ai"),
                            TextRange{0, loaded.length()});
        v.engine().loadAttributedString(loaded);
        QCOMPARE(v.storage().document()->blockCount(), int(same.size()) + 1);
        check();
        cursor = QTextCursor(v.engine().textStorage().document());
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        check();
        // check shows only that kept and fresh counts agree; this pins the numbers themselves for
        // an emptied document.
        QCOMPARE(v.controller.authorshipStats(), (AuthorshipStats{0, 0}));
    }
};

VIVEVOD_REGISTER_TEST(AuthorshipClipboardTest);
#include "AuthorshipClipboardTest.moc"
