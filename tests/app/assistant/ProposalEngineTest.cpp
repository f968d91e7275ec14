/*
 * Runs script edit proposals through a test document window, from matching to saving. A chunk
 * either goes straight to the engine's match, which only reports, or through the command bus,
 * which puts the proposed text into the document beside the paragraphs it concerns and adds a
 * pending record. Resolving that record by its id accepts or rejects it as an undoable step. Most
 * checks compare two views of one document: the full text, which includes proposed paragraphs, and
 * the element list, which leaves them out. The engine must be installed before the assistant is
 * built, because the assistant gets its proposals object from what is installed.
 */
#include "AssistantTestSupport.h"
#include "app/window/WindowTestSupport.h"
#include "assistant/DocumentAssistant.h"
#include "assistant/ProposalEngine.h"
#include "assistant/Tools.h"
#include "support/TestRegistry.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace vivevod;
using namespace vivevod::assistanttest;

// QTest passes table values through the meta-type system, so a chunk can only be a data column
// once its type is known there. The macro has to stand at global scope, with the qualified name.
Q_DECLARE_METATYPE(vivevod::ScriptEditChunk)

namespace {

// The two texts are optional, so a row can tell a missing oldContent (nullopt) from one that is
// present but empty. The defaults describe the plain case: replace a single match, wherever it
// lies.
ScriptEditChunk chunk(std::optional<QString> oldContent, std::optional<QString> newContent,
                      ScriptEditAction action = ScriptEditAction::replace,
                      bool allowMultiple = false, std::optional<int> expectedLine = {}) {
    // The struct is filled by position, and it takes allowMultiple before action, the reverse of
    // this helper's parameters. Keep that in mind when adding a field.
    return ScriptEditChunk{std::move(oldContent), std::move(newContent), allowMultiple, action,
                           expectedLine};
}

}  // namespace

// Proposals staged in a window's document: matching and its refusals, staging, accepting and
// rejecting as named undo steps, the pending list following undo and redo, and saving.
class ProposalEngineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<wintest::World> m_world;
    // Each of these objects is built on the one before it: the window on the world, the assistant
    // on the window's session. Declared in this order, they are also destroyed from the assistant
    // back to the world if cleanup has not already reset them.
    std::unique_ptr<wintest::Window> m_window;
    std::unique_ptr<DocumentAssistant> m_assistant;

    EditorEngine& engine() { return m_window->engine; }
    // The downcast is unchecked. It holds because init installs ProposalEngine before it builds
    // the assistant and then verifies that the pointer is not null.
    ProposalEngine& proposals() { return *static_cast<ProposalEngine*>(m_assistant->proposals()); }
    QString text() { return m_window->text(); }
    // Stages through the command bus, as the edit tool does; the new record's id.
    std::optional<QUuid> stage(const ScriptEditChunk& c) {
        // Goes through dispatch rather than calling the engine, so the pending list is updated as
        // well. A refused chunk gives nullopt, which lets a caller simply QVERIFY the result. On
        // success the new record is the last in the list, so its id is read from the back.
        const CommandOutcome outcome = m_assistant->dispatch({DocumentCommand::StageScriptEdit{c}});
        if (!outcome.success) {
            return std::nullopt;
        }
        return m_assistant->pendingEdits().edits().back().id;
    }
    // The script as elements, without text that is still only proposed. Comparing this with text()
    // shows whether a proposal has been accepted or is merely staged. An element without content
    // counts as an empty string, so the list keeps one entry per element.
    QStringList elementTexts() {
        QStringList out;
        for (const ScriptElement& e : engine().elements()) {
            out << e.content.value_or(QString());
        }
        return out;
    }

  private slots:
    void init() {
        ProposalEngine::install();
        m_world = std::make_unique<wintest::World>();
        m_window = std::make_unique<wintest::Window>(*m_world);
        // Later tests rely on these positions. The cue MARA is element 2 and its dialogue element
        // 3, counting from 0. The last two paragraphs are identical on purpose, to give an
        // ambiguous match, and the first action holds a curly apostrophe and an ellipsis character
        // for the spelling row.
        engine().loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - DAY")),
             paragraph(ElementType::action, QStringLiteral("Mara\u2019s hands shake\u2026")),
             paragraph(ElementType::character, QStringLiteral("MARA")),
             paragraph(ElementType::dialogue, QStringLiteral("Where were you?")),
             paragraph(ElementType::action, QStringLiteral("Door slams.")),
             paragraph(ElementType::action, QStringLiteral("Door slams."))});
        m_assistant = std::make_unique<DocumentAssistant>(*m_window->session);
        QVERIFY(m_assistant->proposals());
    }
    void cleanup() {
        // Torn down in the reverse of the order in init, so nothing outlives the object it was
        // built on. The factory is cleared last, so that the next test class does not inherit this
        // engine.
        m_assistant.reset();
        m_window.reset();
        m_world.reset();
        ScriptProposals::installFactory({});
    }

    void matching_data() {
        QTest::addColumn<ScriptEditChunk>("edit");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("matchCount");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("lines");
        const QString noMatch = QString::fromUtf8(ProposalEngine::refusalNoMatch);
        QTest::newRow("typographic forms and spaces")
            << chunk(QStringLiteral("Mara's  hands shake... "), QStringLiteral("x")) << true << 1
            << QStringLiteral("Mara\u2019s hands shake\u2026") << QList<int>{2};
        QTest::newRow("case matters")
            << chunk(QStringLiteral("mara's hands shake..."), QStringLiteral("x")) << false << 0
            << noMatch << QList<int>{};
        // Blank oldContent is not the same as empty oldContent: an empty one asks for an append,
        // while this one is searched for and finds nothing. Without the distinction, a stray space
        // would add text at the end of the script.
        QTest::newRow("white space only") << chunk(QStringLiteral(" \n "), QStringLiteral("x"))
                                          << false << 0 << noMatch << QList<int>{};
        QTest::newRow("cue and dialogue, any line break")
            << chunk(QStringLiteral("MARA\r\nWhere were you?"), QStringLiteral("x")) << true << 1
            << QStringLiteral("MARA\nWhere were you?") << QList<int>{3};
        QTest::newRow("separator line break")
            << chunk(QStringLiteral("MARA\u2028Where were you?"), QStringLiteral("x")) << true << 1
            << QStringLiteral("MARA\nWhere were you?") << QList<int>{3};
        // A refusal for ambiguity still reports how many places were found, so matchCount is 2
        // although success is false and no line is listed.
        QTest::newRow("two places")
            << chunk(QStringLiteral("Door slams."), QStringLiteral("x")) << false << 2
            << QStringLiteral(
                   "oldContent matches 2 paragraphs \u2014 widen it with surrounding "
                   "text or set allowMultiple.")
            << QList<int>{};
        QTest::newRow("two places allowed")
            << chunk(QStringLiteral("Door slams."), QStringLiteral("x"), ScriptEditAction::replace,
                     true)
            << true << 2 << QStringLiteral("Door slams.") << QList<int>{5, 6};
        // The text is found once, so matchCount stays 1, but it sits at element 3 and not 5, and
        // the chunk is refused.
        QTest::newRow("expected line missed")
            << chunk(QStringLiteral("Where were you?"), QStringLiteral("x"),
                     ScriptEditAction::replace, false, 5)
            << false << 1
            << QStringLiteral("Match landed on element index [3] but expectedLine was 5.")
            << QList<int>{};
        // expectedLine counts from 0 while the reported lines count from 1: the dialogue is
        // expected at 3 and reported as 4. Mixing the two up puts an edit one paragraph off.
        QTest::newRow("expected line met")
            << chunk(QStringLiteral("Where were you?"), QStringLiteral("x"),
                     ScriptEditAction::replace, false, 3)
            << true << 1 << QStringLiteral("Where were you?") << QList<int>{4};
        QTest::newRow("nothing at all")
            << chunk(std::nullopt, QString()) << false << 0
            << QStringLiteral("Empty oldContent + empty newContent") << QList<int>{};
        // An append has no old paragraph to point at, so it succeeds with a matchCount of 1, no
        // message and no lines.
        QTest::newRow("append") << chunk(QString(), QStringLiteral("THE END")) << true << 1
                                << QString() << QList<int>{};
        QTest::newRow("delete needs old content")
            << chunk(QString(), QStringLiteral("x"), ScriptEditAction::delete_) << false << 0
            << QString::fromUtf8(ProposalEngine::refusalDeleteWithoutOld) << QList<int>{};
    }
    void matching() {
        QFETCH(ScriptEditChunk, edit);
        QFETCH(bool, success);
        QFETCH(int, matchCount);
        QFETCH(QString, message);
        QFETCH(QList<int>, lines);
        // Taken before the call to prove that matching is a dry run: whether it succeeds or
        // refuses, the text must stay as it was.
        const QString before = text();
        const ScriptEditChunkOutcome outcome = proposals().match(edit);
        QCOMPARE(outcome.success, success);
        QCOMPARE(outcome.matchCount, matchCount);
        QCOMPARE(outcome.message.value_or(QString()), message);
        QCOMPARE(QList<int>(outcome.linesModified.begin(), outcome.linesModified.end()), lines);
        QCOMPARE(text(), before);
    }

    // What read_script prints, edit_script_content finds, as the model calls them: a line the
    // read spells with Fountain's markup ("> THE STORM BREAKS <", "~ la la la", "**never**")
    // lands on the paragraph the editor shows in its own spelling, alone or in a passage.
    void whatTheReadPrintsIsFound_data() {
        QTest::addColumn<QString>("printed");  // as the read printed it
        QTest::addColumn<QString>("shown");    // the paragraphs found, as the editor shows them
        QTest::newRow("a centred line")
            << QStringLiteral("> THE STORM BREAKS <") << QStringLiteral(">THE STORM BREAKS<");
        QTest::newRow("a forced transition")
            << QStringLiteral("> FADE OUT") << QStringLiteral(">FADE OUT");
        QTest::newRow("a lyric") << QStringLiteral("~ la la la") << QStringLiteral("~la la la");
        QTest::newRow("emphasis") << QStringLiteral("She is **never** late.")
                                  << QStringLiteral("She is never late.");
        // The paragraph is loaded without the exclamation mark. The read adds it, as Fountain's
        // mark for a forced action, and the search must see past it to the bare text.
        QTest::newRow("an action in capitals")
            << QStringLiteral("!THE DOOR BLOWS IN.") << QStringLiteral("THE DOOR BLOWS IN.");
        QTest::newRow("a passage holding a centred line")
            << QStringLiteral("Mara waits.\n> THE STORM BREAKS <")
            << QStringLiteral("Mara waits.\n>THE STORM BREAKS<");
        QTest::newRow("a passage holding a lyric")
            << QStringLiteral("She hums.\n~ la la la") << QStringLiteral("She hums.\n~la la la");
    }
    void whatTheReadPrintsIsFound() {
        QFETCH(QString, printed);
        QFETCH(QString, shown);
        // The centred and forced flags are what make the read print markup around these lines.
        // FADE OUT needs its mark in Fountain because it does not end in "TO:", so a plain reading
        // would not take it for a transition.
        ScriptElement storm = paragraph(ElementType::action, QStringLiteral("THE STORM BREAKS"));
        storm.isCentered = true;
        ScriptElement fade = paragraph(ElementType::transition, QStringLiteral("FADE OUT"));
        fade.forced = true;
        ScriptElement song = paragraph(ElementType::lyric, QStringLiteral("la la la"));
        song.forced = true;
        engine().loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. LIGHTHOUSE - NIGHT")),
             paragraph(ElementType::action, QStringLiteral("Mara waits.")), storm,
             paragraph(ElementType::action, QStringLiteral("She hums.")), song,
             paragraph(ElementType::action, QStringLiteral("She is **never** late.")),
             paragraph(ElementType::action, QStringLiteral("THE DOOR BLOWS IN.")), fade});
        // Both tools share one context, as two calls in a conversation would. waitFor runs an
        // event loop until the coroutine finishes, which lets the test use their results directly.
        const std::shared_ptr<ToolContext> context = m_assistant->makeToolContext(std::nullopt);
        const ToolResult read = QCoro::waitFor(readScriptTool().execute({}, context));
        QVERIFY2(read.text.contains(printed), qPrintable(read.text));
        const ToolResult edited = QCoro::waitFor(editScriptContentTool().execute(
            {{QStringLiteral("oldContent"), JSONValue(printed)},
             {QStringLiteral("newContent"), JSONValue(QStringLiteral("Calm."))}},
            context));
        QVERIFY2(edited.text.contains(QStringLiteral("\"chunks_staged\":1")),
                 qPrintable(edited.text));
        // The paragraphs the proposal would replace.
        QStringList found;
        // Collects the paragraphs marked as the originals of a proposal, which shows where the
        // edit landed and not just that something was staged. Line feeds are stripped first, so
        // joining with one break gives exactly the form of the "shown" column.
        const TextStorage& storage = engine().textStorage();
        for (const TextRange& p : storage.paragraphRanges()) {
            if (textattr::has(storage.attributes(p.location),
                              TextAttributeKey::proposedEditOriginal)) {
                found << storage.substring(storage.withoutLineFeed(p));
            }
        }
        QCOMPARE(found.join(u'\n'), shown);
    }

    // Staging, accepting and undoing: each step is one named undo step; the pending list
    // follows undo and redo; the saved elements never hold the proposed text.
    void stageAcceptUndoRedo() {
        const QString original = text();
        const auto id = stage(chunk(QStringLiteral("Where were you?"),
                                    QStringLiteral("Where WERE you?\n(quietly)\n")));
        QVERIFY(id);
        QCOMPARE(engine().undoRecorder().undoActionName(), QStringLiteral("Vevoz Stage"));
        QVERIFY(text().contains(QStringLiteral("Where WERE you?\n(quietly)\n")));
        QVERIFY(text().contains(QStringLiteral("Where were you?")));
        QVERIFY(!elementTexts().contains(QStringLiteral("Where WERE you?")));
        // Still the six loaded elements, although the text now holds two proposed paragraphs more.
        QCOMPARE(elementTexts().size(), 6);
        const std::vector<TextRange> anchors = proposals().anchors();
        QCOMPARE(anchors.size(), std::size_t(1));
        // An anchor range covers the whole original paragraph, its line feed included.
        QCOMPARE(engine().textStorage().substring(anchors.front()),
                 QStringLiteral("Where were you?\n"));
        // The proposed parenthetical is classified as one under its dialogue.
        const qsizetype paren = text().indexOf(QStringLiteral("(quietly)"));
        QCOMPARE(textattr::elementType(engine().textStorage().attributes(paren)),
                 ElementType::parenthetical);

        QVERIFY(m_assistant->resolve(*id, true));
        QCOMPARE(engine().undoRecorder().undoActionName(), QStringLiteral("Accept Vevoz Edit"));
        QVERIFY(m_assistant->pendingEdits().edits().empty());
        QVERIFY(!text().contains(QStringLiteral("Where were you?")));
        QVERIFY(elementTexts().contains(QStringLiteral("Where WERE you?")));
        const qsizetype accepted = text().indexOf(QStringLiteral("Where WERE"));
        // Accepted text stays marked as written by the assistant but loses its proposal mark, so
        // it is ordinary script from here on.
        QCOMPARE(textattr::string(engine().textStorage().attributes(accepted),
                                  TextAttributeKey::authorship),
                 std::optional<QString>(QStringLiteral("ai")));
        QVERIFY(!textattr::has(engine().textStorage().attributes(accepted),
                               TextAttributeKey::proposedEdit));
        // Polls while events are processed, since the dirty flag may be set only after the
        // accepting call has returned.
        QTRY_VERIFY(m_window->controller().isDirty());

        engine().undo();  // the proposal and its record come back
        QVERIFY(text().contains(QStringLiteral("Where were you?")));
        QCOMPARE(m_assistant->pendingEdits().edits().size(), std::size_t(1));
        engine().redo();
        QVERIFY(m_assistant->pendingEdits().edits().empty());
        // The accept was just redone, so two undos are needed: the first takes back the accept,
        // the second the staging.
        engine().undo();
        engine().undo();  // staging undone: no proposal, no record
        QCOMPARE(text(), original);
        QVERIFY(m_assistant->pendingEdits().edits().empty());
        engine().redo();
        QCOMPARE(m_assistant->pendingEdits().edits().size(), std::size_t(1));
        // Redo restores the same record and not a new one, so an id obtained before the undo can
        // still be used to resolve it.
        QCOMPARE(m_assistant->pendingEdits().edits().front().id, *id);
    }

    // Rejecting puts the script back as it was, attributes included, in one named step whose
    // undo brings the proposal and its record back.
    void rejectRestoresTheScript() {
        const AttributedString before =
            engine().textStorage().attributedSubstring({0, engine().textStorage().length()});
        const auto id = stage(
            chunk(QStringLiteral("MARA\nWhere were you?"), QString(), ScriptEditAction::delete_));
        QVERIFY(id);
        QVERIFY(m_assistant->resolve(*id, false));
        QCOMPARE(engine().undoRecorder().undoActionName(), QStringLiteral("Reject Vevoz Edit"));
        // Compares attributed strings because plain text would hide a proposal mark left behind on
        // the old paragraphs.
        QCOMPARE(engine().textStorage().attributedSubstring({0, engine().textStorage().length()}),
                 before);
        QVERIFY(m_assistant->pendingEdits().edits().empty());
        engine().undo();
        QCOMPARE(m_assistant->pendingEdits().edits().size(), std::size_t(1));
        // Accepting a delete removes the old paragraphs.
        QVERIFY(m_assistant->resolve(*id, true));
        QVERIFY(!elementTexts().contains(QStringLiteral("MARA")));
        QVERIFY(!elementTexts().contains(QStringLiteral("Where were you?")));
    }

    // Appending after a last paragraph without a line break starts the proposal with a break
    // of its own that goes on reject and stays on accept; inserting before or after a match
    // keeps the matched paragraph.
    void appendAndInsert() {
        engine().loadElements({paragraph(ElementType::action, QStringLiteral("Rain."))});
        const QString original = text();
        const auto appended = stage(chunk(QString(), QStringLiteral("Thunder.")));
        QVERIFY(appended);
        QVERIFY(m_assistant->resolve(*appended, false));
        QCOMPARE(text(), original);
        // Undoing the reject brings back the record under its old id, which is why the same id can
        // be accepted on the next line.
        engine().undo();
        QVERIFY(m_assistant->resolve(*appended, true));
        QCOMPARE(elementTexts(),
                 QStringList({QStringLiteral("Rain."), QStringLiteral("Thunder.")}));

        // Both inserts go into the gap between Rain and Thunder. Wind is staged first, directly
        // before Thunder; Hail must then land directly after Rain, ahead of the pending Wind, to
        // give Rain, Hail, Wind, Thunder.
        const auto before = stage(chunk(QStringLiteral("Thunder."), QStringLiteral("Wind."),
                                        ScriptEditAction::insertBefore));
        const auto after = stage(
            chunk(QStringLiteral("Rain."), QStringLiteral("Hail."), ScriptEditAction::insertAfter));
        QVERIFY(before && after);
        QCOMPARE(m_assistant->resolveAll(true), 2);
        QCOMPARE(elementTexts(),
                 QStringList({QStringLiteral("Rain."), QStringLiteral("Hail."),
                              QStringLiteral("Wind."), QStringLiteral("Thunder.")}));
    }

    // A paragraph that anchors a proposal is neither matched nor overwritten again; proposed
    // paragraphs are invisible to matching and to paragraph indexes.
    void anchoredAndProposedParagraphsAreProtected() {
        QVERIFY(stage(chunk(QStringLiteral("MARA"), QStringLiteral("JANE"))));
        const CommandOutcome again = m_assistant->dispatch({DocumentCommand::StageScriptEdit{
            chunk(QStringLiteral("MARA"), QStringLiteral("ANN"))}});
        QCOMPARE(again.message, QString::fromUtf8(ProposalEngine::refusalAnchored));
        QVERIFY(!proposals().match(chunk(QStringLiteral("JANE"), QStringLiteral("x"))).success);

        // Index 3 is the dialogue as the read tool counts, with the proposed cue skipped.
        const CommandOutcome replaced = m_assistant->dispatch(
            {DocumentCommand::ReplaceParagraph{3, QStringLiteral("Where are you?"), {}}});
        QVERIFY(replaced.success);
        QVERIFY(elementTexts().contains(QStringLiteral("Where are you?")));
        QVERIFY(text().contains(QStringLiteral("JANE")));
        // Element 2 is the cue MARA, which anchors the pending JANE. Overwriting it directly would
        // pull the original out from under the proposal, so the command has to fail and leave the
        // text alone.
        const CommandOutcome anchored = m_assistant->dispatch(
            {DocumentCommand::ReplaceParagraph{2, QStringLiteral("BOB"), {}}});
        QVERIFY(!anchored.success);
        QVERIFY(text().contains(QStringLiteral("MARA")));
    }

    // Saving writes the script without any proposal that is still pending.
    void savedFileHoldsNoPendingProposal() {
        QVERIFY(stage(chunk(QStringLiteral("Door slams."), QStringLiteral("Door creaks."),
                            ScriptEditAction::replace, true)));
        QVERIFY(stage(chunk(QString(), QStringLiteral("FADE OUT."))));
        const QString path = m_world->path(QStringLiteral("saved.fol"));
        // The answer for the save panel is queued before saving, because the save asks for a path.
        m_window->panels.answers.push_back(path);
        m_window->session->saveDocument(false);
        const FolFile saved = wintest::decodeFile(path);
        QStringList contents;
        for (const ScriptElement& e : saved.current.script.elements) {
            contents << e.content.value_or(QString());
        }
        QVERIFY(!contents.contains(QStringLiteral("Door creaks.")));
        QVERIFY(!contents.contains(QStringLiteral("FADE OUT.")));
        // Both originals are in the file, since their replacement is still pending. The count of 2
        // below is a different one: a single record for the two matched paragraphs and one for the
        // append, both of which survive the save.
        QCOMPARE(contents.count(QStringLiteral("Door slams.")), 2);
        QCOMPARE(m_assistant->pendingEdits().edits().size(), std::size_t(2));
    }
};

// The class is declared in a source file, so its moc output has to be included after it; without
// that, the functions Q_OBJECT declares would have no definition.
VIVEVOD_REGISTER_TEST(ProposalEngineTest);
#include "ProposalEngineTest.moc"
