#include "FakeAudioEngine.h"
#include "TableReadTestSupport.h"
#include "TestClips.h"
#include "VoiceProvider.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "project/FolFile.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"

#include <QTest>

using namespace vivevod;
using namespace vivevod::tableread_test;
using PhaseKind = TableReadSession::Phase::Kind;
using LineKind = TableReadSession::LineState::Kind;

namespace {

// Two voices of this computer, listed and rendered (as short tones) without waiting, so that a
// read starts in the very call that asks for it.
class InstantVoices : public VoiceProvider {
  public:
    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("tone-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        VoiceDescriptor ann;
        ann.voiceId = QStringLiteral("tone-ann");
        ann.name = QStringLiteral("Ann");
        ann.language = QStringLiteral("en-US");
        ann.gender = QStringLiteral("female");
        VoiceDescriptor bo = ann;
        bo.voiceId = QStringLiteral("tone-bo");
        bo.name = QStringLiteral("Bo");
        bo.gender = QStringLiteral("male");
        co_return std::vector<VoiceDescriptor>{ann, bo};
    }
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(SynthesisRequest) override {
        co_return SynthesizedAudio{test::toneWav(0.05), "wav", 0.05, std::nullopt};
    }
};

// This computer's instant voices, clips cached under `cacheRoot` and played until the test is
// done with them.
TableReadFactories instantFactories(const QString& cacheRoot) {
    TableReadFactories factories = TableReadFactories::onDevice();
    factories.provider = [] { return std::make_shared<InstantVoices>(); };
    factories.cache = [cacheRoot] {
        return VoiceCache::forRoot(cacheRoot, [] { return QDateTime::currentDateTimeUtc(); });
    };
    factories.engine = [] { return std::make_unique<test::FakeAudioEngine>(); };
    factories.headStart = 1;
    return factories;
}

ScriptElement element(ElementType type, const char* text) {
    ScriptElement made;
    made.type = type;
    made.content = QString::fromUtf8(text);
    return made;
}

// A project file of `elements` (one short scene when none are given), with a title page's title
// when given.
QByteArray projectBytes(const std::optional<QString>& title,
                        std::vector<ScriptElement> elements = {}) {
    if (elements.empty()) {
        elements = {element(ElementType::sceneHeading, "INT. KITCHEN - NIGHT"),
                    element(ElementType::action, "Anna waits by the door."),
                    element(ElementType::character, "ANNA"),
                    element(ElementType::dialogue, "Is anyone there?")};
    }
    CompleteScriptData current;
    current.script.metadata.title = title;
    current.script.elements = std::move(elements);
    FileMetadata metadata;
    metadata.projectId = QStringLiteral("NIGHT-1");
    return FolFile(1, current, {}, metadata).encode().value_or(QByteArray());
}

bool anyStale(const std::vector<TableReadSession::Line>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const TableReadSession::Line& line) {
        return line.state.kind == LineKind::stale;
    });
}

// A document window with a table read attached, this computer's instant voices reading.
struct ReadWindow {
    World world;
    TableReadWindows windows{world.defaults};
    ContentView* view = nullptr;
    TableReadController* controller = nullptr;
    EditorCanvas* canvas = nullptr;

    ReadWindow() {
        const QString cacheRoot = world.path(QStringLiteral("cache"));
        windows.setFactories([cacheRoot] { return instantFactories(cacheRoot); });
        view = new ContentView(world.environment(), {});
        windows.attach(*view);
        controller = TableReadWindows::controller(*view);
        canvas = view->editorHost()->editor();
        view->resize(900, 700);
        view->show();
    }
    ~ReadWindow() { delete view; }  // before the world it lives in
    ReadWindow(const ReadWindow&) = delete;
    ReadWindow& operator=(const ReadWindow&) = delete;
};

}  // namespace

// A read and the edits and loads of its document: only an edit the read has not taken up pauses
// it; a load ends it.
class TableReadEditsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { TableReadDisplay::reduceMotionOverride() = true; }
    void cleanup() { TableReadDisplay::reduceMotionOverride() = std::nullopt; }

    // The load of a document is an edit whose notice reaches the read's controller only on the
    // next turn of the event loop. A read started before that turn already reads the loaded
    // text: the late notice must not mark its lines stale nor pause it. An edit made while the
    // read plays still does.
    void onlyEditsTheReadHasNotTakenUpPauseIt() {
        ReadWindow window;
        auto& [world, windows, view, controller, canvas] = window;

        // No event loop runs between the load and the start of the read.
        view->session().openDocument(world.write(QStringLiteral("late.fountain"), twoScenes()));
        QVERIFY(partsOf(*canvas).document->textStorage().string().size() > 20);
        controller->activate(TableReadScope::wholeScript());
        QVERIFY2(!controller->lines().empty(), "the read took its text at once");

        QTRY_COMPARE(controller->phase().kind, PhaseKind::playing);
        QVERIFY(!controller->needsReload());
        QVERIFY(!anyStale(controller->lines()));

        // An edit in a read line while the read plays.
        const qsizetype at =
            partsOf(*canvas).document->textStorage().string().indexOf(QStringLiteral("light it"));
        QVERIFY(at > 0);
        partsOf(*canvas).select(at, at);
        canvas->setFocus();
        QTest::keyClicks(canvas, QStringLiteral("now "));
        QTRY_VERIFY(controller->needsReload());
        QTRY_COMPARE(controller->phase().kind, PhaseKind::paused);
        QVERIFY(anyStale(controller->lines()));

        controller->endRun();
    }

    // Every load of the window's document ends its read, the same script read again included;
    // the read is named after the script's title, else after the file.
    void aLoadEndsTheRead() {
        ReadWindow window;
        auto& [world, windows, view, controller, canvas] = window;
        const QString path = world.write(QStringLiteral("night.fol"),
                                         projectBytes(QStringLiteral("\tThe Long Night  ")));
        view->session().openDocument(path);
        QTRY_VERIFY(partsOf(*canvas).document->textStorage().string().size() > 20);
        QCOMPARE(controller->documentTitle(), QStringLiteral("The Long Night"));
        controller->activate(TableReadScope::wholeScript());
        QTRY_COMPARE(controller->phase().kind, PhaseKind::playing);
        QCOMPARE(controller->exportName(), QStringLiteral("The Long Night"));

        // The file changed on disk and is read again, now without its title page.
        world.write(QStringLiteral("night.fol"), projectBytes(std::nullopt));
        view->session().reloadFromDisk();
        QTRY_VERIFY(!controller->isActive());
        QVERIFY(controller->lines().empty());
        QCOMPARE(controller->documentTitle(), QStringLiteral("night"));
    }

    // No line of a script is left out of a read: a speech with no cue above it (here under the
    // centred line a right-hand cue became) is read by the narrator.
    void aSpeechWithoutItsCueIsStillRead() {
        ReadWindow window;
        auto& [world, windows, view, controller, canvas] = window;
        ScriptElement centred = element(ElementType::action, "KEEPER ^");
        centred.isCentered = true;
        const QString path =
            world.write(QStringLiteral("lighthouse.fol"),
                        projectBytes(std::nullopt,
                                     {element(ElementType::sceneHeading, "INT. LAMP ROOM - NIGHT"),
                                      element(ElementType::character, "BOB"),
                                      element(ElementType::dialogue, "Who is there?"), centred,
                                      element(ElementType::dualDialogue, "Only me."),
                                      element(ElementType::action, "The lamp turns.")}));
        view->session().openDocument(path);
        QTRY_VERIFY(
            partsOf(*canvas).document->textStorage().string().contains(QStringLiteral("Only me.")));
        controller->activate(TableReadScope::wholeScript());
        QStringList read;
        for (const TableReadSession::Line& line : controller->lines()) {
            read << line.segment.character() + QStringLiteral(": ") + line.segment.sourceText();
        }
        QCOMPARE(read, (QStringList{"NARRATOR: INT. LAMP ROOM - NIGHT", "BOB: Who is there?",
                                    "NARRATOR: KEEPER ^", "NARRATOR: Only me.",
                                    "NARRATOR: The lamp turns."}));
        controller->endRun();
    }
};

VIVEVOD_REGISTER_TEST(TableReadEditsTest);
#include "TableReadEditsTest.moc"
