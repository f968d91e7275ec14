/*
 * Drives document commands, assistant tools and staged proposals against a test window's document
 * and checks what reaches the document, the undo stack and the proposal engine. Each test starts
 * from the same two paragraphs and a known logline; commands go in through the assistant, and
 * their effect is mostly read back from the controller or the session rather than from the
 * command's own answer. Proposals are handled by a recorder supplied through a static factory
 * hook, which has to be installed before the assistant that uses it is created and is cleared
 * around every test.
 */
#include "AssistantTestSupport.h"
#include "app/window/WindowTestSupport.h"
#include "assistant/DocumentAssistant.h"
#include "assistant/PendingEditsToolbar.h"
#include "assistant/Tools.h"
#include "support/TestRegistry.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using namespace vivevod::assistanttest;

namespace {

// Stands in for the editor's proposal machinery: matches a chunk when its old text is in the
// document and records what became of each proposal.
struct RecordingProposals : ScriptProposals {
    // Null until the factory hands over the engine; stage dereferences it, so nothing may be
    // staged before then.
    EditorEngine* document = nullptr;
    // One entry per event in call order, a verb, a space and the proposal's id. A chunk that fails
    // to match leaves no entry.
    QStringList log;
    ScriptEditChunkOutcome stage(const ScriptEditChunk& chunk, const QUuid& id) override {
        // A chunk with no old text becomes an empty string, which every document contains, so it
        // always matches.
        const QString old = chunk.oldContent.value_or(QString());
        if (!document->textStorage().string().contains(old)) {
            return {false, 0, QStringLiteral("No paragraph matches."), {}};
        }
        log << QStringLiteral("stage ") + id.toString();
        // The document itself is left untouched, here and in accept, so text that was "replaced"
        // once can still be matched by a later chunk. The third value holds the matched text on
        // success and the reason on failure.
        return {true, 1, old, {}};
    }
    void accept(const PendingScriptEdit& edit) override {
        log << QStringLiteral("accept ") + edit.id.toString();
    }
    void reject(const PendingScriptEdit& edit) override {
        log << QStringLiteral("reject ") + edit.id.toString();
    }
    std::vector<TextRange> anchors() const override { return {{0, 1}}; }
};

}  // namespace

// The document commands on a window's document, its undo history and its proposals.
class DocumentCommandTest : public QObject {
    Q_OBJECT

    std::unique_ptr<wintest::World> m_world;
    // Built on m_world, as the assistant is built on this window's session, so the three are
    // created in this order and released in the reverse one.
    std::unique_ptr<wintest::Window> m_window;
    std::unique_ptr<DocumentAssistant> m_assistant;

    CommandOutcome dispatch(DocumentCommand command) { return m_assistant->dispatch(command); }

  private slots:
    void init() {
        m_world = std::make_unique<wintest::World>();
        m_window = std::make_unique<wintest::Window>(*m_world);
        m_window->engine.loadElements(
            {paragraph(ElementType::sceneHeading, QStringLiteral("INT. KITCHEN - DAY")),
             paragraph(ElementType::action, QStringLiteral("Mara stirs the pot."))});
        // Gives undo a known value to return to, distinct from an empty logline.
        m_window->controller().setLogline(QStringLiteral("Old pitch."));
        // With no factory installed, the assistant created next has no proposal engine, which
        // contextFollowsItsOwnDocument depends on.
        ScriptProposals::installFactory({});
        m_assistant = std::make_unique<DocumentAssistant>(*m_window->session);
    }
    void cleanup() {
        m_assistant.reset();
        m_window.reset();
        m_world.reset();
        // The factory outlives the test object's members, so one left installed would reach into
        // the next test with a pointer to a recorder that is already deleted.
        ScriptProposals::installFactory({});
    }

    // The logline change is one undo step of the document, undone and redone there, and marks
    // the document edited; an empty one changes nothing.
    void loglineIsUndoableAndRedoable() {
        EditorController& controller = m_window->controller();
        // Taken as a baseline because init has already worked on this document; only the
        // difference matters.
        const int steps = m_window->engine.undoRecorder().stack()->count();
        QCOMPARE(dispatch({DocumentCommand::EditLogline{QStringLiteral(" \n ")}}).message,
                 QStringLiteral("Logline must not be empty"));
        QCOMPARE(m_window->engine.undoRecorder().stack()->count(), steps);

        const CommandOutcome outcome =
            dispatch({DocumentCommand::EditLogline{QStringLiteral("  New pitch. \n")}});
        QVERIFY(outcome.success);
        QCOMPARE(*outcome.payload.at(QStringLiteral("logline")).asString(),
                 QStringLiteral("New pitch."));
        QCOMPARE(controller.logline(), QStringLiteral("New pitch."));
        QCOMPARE(m_window->engine.undoRecorder().undoActionName(),
                 QStringLiteral("Vevoz: Edit Logline"));
        // Polled, so the edited mark may also arrive once the event loop has run.
        QTRY_VERIFY(controller.isDirty());
        m_window->engine.undo();
        QCOMPARE(controller.logline(), QStringLiteral("Old pitch."));
        m_window->engine.redo();
        QCOMPARE(controller.logline(), QStringLiteral("New pitch."));
    }

    // Only the fields given are written, the voice never; undo takes the entry back out.
    void characterInfoMergesAndUndoes() {
        EditorController& controller = m_window->controller();
        CharacterInfo joe;
        joe.gender = QStringLiteral("male");
        // A voice that is present but default, so the later comparison can tell "kept" from both
        // "cleared" and "overwritten".
        joe.voice = VoiceAssignment{};
        controller.setCharacterData({{QStringLiteral("JOE"), joe}});

        CharacterInfo update;
        update.bio = QStringLiteral("A cook.");
        update.voice = VoiceAssignment{QStringLiteral("cloud"), QStringLiteral("v1"), {}, {}};
        QVERIFY(
            dispatch({DocumentCommand::SetCharacterInfo{QStringLiteral("joe"), update}}).success);
        // The command named "joe", yet the entry is looked up as "JOE". Had the name not been
        // matched to the existing entry, the bio would be missing here.
        const CharacterInfo merged = controller.characterData().at(QStringLiteral("JOE"));
        QCOMPARE(merged.gender, joe.gender);
        QCOMPARE(merged.bio, update.bio);
        QCOMPARE(merged.voice, joe.voice);

        CharacterInfo age;
        age.age = QStringLiteral("30");
        const CommandOutcome created =
            dispatch({DocumentCommand::SetCharacterInfo{QStringLiteral("maria"), age}});
        QCOMPARE(*created.payload.at(QStringLiteral("character")).asString(),
                 QStringLiteral("MARIA"));
        // Compares the whole struct, so a new entry must hold the age and nothing else.
        QCOMPARE(controller.characterData().at(QStringLiteral("MARIA")), age);
        m_window->engine.undo();
        QVERIFY(!controller.characterData().count(QStringLiteral("MARIA")));
        m_window->engine.redo();
        QVERIFY(controller.characterData().count(QStringLiteral("MARIA")));
    }

    void replaceParagraph() {
        // Indexes count from zero and the document has two paragraphs, so -1 and 2 are the nearest
        // values outside the range.
        for (int index : {-1, 2}) {
            QCOMPARE(dispatch({DocumentCommand::ReplaceParagraph{index, QStringLiteral("x"), {}}})
                         .message,
                     QStringLiteral("Index %1 out of range").arg(index));
        }
        QVERIFY(dispatch({DocumentCommand::ReplaceParagraph{1, QStringLiteral("Mara\nwaits."), {}}})
                    .success);
        // The line break in the new text becomes a space, keeping it a single paragraph, and with
        // no type given the paragraph stays an action.
        QCOMPARE(m_window->session->gatherElements()->at(1).content, QStringLiteral("Mara waits."));
        QCOMPARE(m_window->session->gatherElements()->at(1).type, ElementType::action);
        m_window->engine.undo();
        QCOMPARE(m_window->session->gatherElements()->at(1).content,
                 QStringLiteral("Mara stirs the pot."));
    }

    // The context reads this window's document and acts on it alone; once the window is gone
    // it reads nothing.
    void contextFollowsItsOwnDocument() {
        const auto context = m_assistant->makeToolContext(QStringLiteral("uid-1"));
        const ToolResult read =
            QCoro::waitFor(readScriptTool().execute(JSONValue::Object{}, context));
        QVERIFY(read.text.contains(QLatin1String("INT. KITCHEN - DAY")));
        const ToolResult edit = QCoro::waitFor(editLoglineTool().execute(
            {{QStringLiteral("logline"), JSONValue(QStringLiteral("Fresh."))}}, context));
        QVERIFY(!edit.isFailure);
        QCOMPARE(m_window->controller().logline(), QStringLiteral("Fresh."));

        // Without a proposal engine nothing can be staged, and the model is told so per chunk.
        const ScriptEditResult staged = QCoro::waitFor(context->performScriptEdits(
            {ScriptEditChunk{QStringLiteral("Mara"), QStringLiteral("Joe"), false,
                             ScriptEditAction::replace, std::nullopt}}));
        QVERIFY(!staged.success);
        QCOMPARE(staged.perChunk.at(0).message, QStringLiteral("No editor host view bound"));

        // Only the assistant is destroyed; the window stays alive, so the controller can still be
        // read below to prove that the late edit wrote nothing.
        m_assistant.reset();
        QVERIFY(!context->currentElements());
        const ToolResult gone = QCoro::waitFor(editLoglineTool().execute(
            {{QStringLiteral("logline"), JSONValue(QStringLiteral("Lost."))}}, context));
        QVERIFY(gone.isFailure);
        QCOMPARE(m_window->controller().logline(), QStringLiteral("Fresh."));
    }

    // Staged proposals wait in the window's list; the bar shows while any wait, and accepting
    // all resolves them in order, captures one event each and empties the list.
    void proposalsAndTheirBar() {
        // The factory passes ownership to the assistant while this raw pointer stays for reading
        // the log. It may run only once, since a second call would give the same object two
        // owners.
        auto* proposals = new RecordingProposals;
        ScriptProposals::installFactory([proposals](EditorEngine& document) {
            proposals->document = &document;
            return std::unique_ptr<ScriptProposals>(proposals);
        });
        // Replaces the assistant from init, which was created before this factory was installed.
        m_assistant = std::make_unique<DocumentAssistant>(*m_window->session);
        QWidget window;
        window.resize(600, 400);
        wintest::RecordingTelemetry telemetry;
        // Owned by the local window, so it is gone before cleanup releases the assistant it refers
        // to.
        auto* bar = new PendingEditsToolbar(*m_assistant, &window);
        bar->setTelemetry(&telemetry);
        window.show();
        // Checked after show, because a child of a hidden window is never visible and the check
        // would prove nothing.
        QVERIFY(!bar->isVisible());

        const auto context = m_assistant->makeToolContext(std::nullopt);
        const ScriptEditResult result = QCoro::waitFor(context->performScriptEdits(
            {ScriptEditChunk{QStringLiteral("Mara stirs"), QStringLiteral("Joe stirs"), false,
                             ScriptEditAction::replace, std::nullopt},
             ScriptEditChunk{QStringLiteral("absent"), QStringLiteral("x"), false,
                             ScriptEditAction::replace, std::nullopt},
             ScriptEditChunk{QStringLiteral("KITCHEN"), QStringLiteral("HALL"), false,
                             ScriptEditAction::replace, std::nullopt}}));
        // One unmatched chunk makes the whole result unsuccessful, yet the other two stay staged.
        QVERIFY(!result.success);
        QCOMPARE(result.perChunk.at(1).message, QStringLiteral("No paragraph matches."));
        QCOMPARE(m_assistant->pendingEdits().edits().size(), std::size_t(2));
        QCOMPARE(m_assistant->pendingEdits().edits()[0].originalText, QStringLiteral("Mara stirs"));
        QVERIFY(bar->isVisible());
        QVERIFY(bar->geometry().bottom() < window.height() - 10);

        // Copied before the click, which empties the list.
        const QUuid first = m_assistant->pendingEdits().edits()[0].id;
        QTest::mouseClick(bar->acceptAllButton(), Qt::LeftButton);
        // The log now reads stage, stage, accept, accept. Skipping two entries leaves the accepts,
        // and dropping the six characters of "stage " from the second entry leaves the other
        // proposal's id.
        QCOMPARE(proposals->log.mid(2),
                 (QStringList{QStringLiteral("accept ") + first.toString(),
                              QStringLiteral("accept ") + proposals->log[1].mid(6)}));
        QVERIFY(m_assistant->pendingEdits().edits().empty());
        QVERIFY(!bar->isVisible());
        QCOMPARE(telemetry.events.size(), std::size_t(2));
        QCOMPARE(telemetry.events[0].properties.value(QStringLiteral("batch_size")).toInt(), 2);

        // The system shortcuts find the window's bar and resolve through it.
        QVERIFY(QCoro::waitFor(context->performScriptEdits({ScriptEditChunk{
                                   QStringLiteral("Mara"), QStringLiteral("J"), false,
                                   ScriptEditAction::replace, std::nullopt}}))
                    .success);
        PendingEditsTarget* target = nullptr;
        // The target interface is found by a cast on each child widget, so the test needs no
        // knowledge of which widget implements it.
        for (QWidget* child : window.findChildren<QWidget*>()) {
            if (auto* t = dynamic_cast<PendingEditsTarget*>(child)) {
                target = t;
            }
        }
        QVERIFY(target != nullptr);
        // False means reject, and the result is the number of edits resolved: one here, then zero
        // once the list is empty.
        QCOMPARE(target->resolveAllPendingEdits(false), 1);
        QVERIFY(proposals->log.last().startsWith(QLatin1String("reject ")));
        QCOMPARE(target->resolveAllPendingEdits(false), 0);
    }
};

VIVEVOD_REGISTER_TEST(DocumentCommandTest);
#include "DocumentCommandTest.moc"
