#include "ScriptedSpeechFollower.h"
#include "SystemVoiceProvider.h"
#include "TableReadTestSupport.h"
#include "casting/CastingSheet.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/ReadAloudLayers.h"
#include "marks/TextDecorationLayer.h"
#include "marks/ViewMarks.h"
#include "platform/TableReadSignals.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/CiSkip.h"
#include "support/NullAudioSink.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadMenuState.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::tableread_test;
using StateKind = RehearsalDirector::State::Kind;
using ActionKind = TableReadSession::Attention::Action::Kind;

namespace {

// Listening is allowed, as when a microphone is there and nothing refuses it.
class GrantedPermissions : public RehearsePermissioning {
  public:
    RehearsePermissionStatus currentStatus() const override {
        return RehearsePermissionStatus::granted;
    }
    QCoro::Task<RehearsePermissionStatus> request() override {
        co_return RehearsePermissionStatus::granted;
    }
};

}  // namespace

// Rehearsals in a real document window: the rehearse sheet picks the writer's part, the other
// parts are voiced with espeak-ng into a null sink, a scripted follower stands in for the
// microphone, the editor dims the other parts, and the run ends in a summary.
class RehearsalWindowTest : public QObject {
    Q_OBJECT

    static test::NullAudioSink& sink() {
        static test::NullAudioSink server;
        return server;
    }

    static bool haveVoices() {
        static const bool have = [] {
            SystemVoiceProvider provider(std::vector<QString>{QStringLiteral("en")}, 1.0);
            const auto voices = QCoro::waitFor(provider.voices());
            return voices && !voices->empty();
        }();
        return have;
    }

    struct Window {
        ContentView* view = nullptr;
        TableReadController* controller = nullptr;
        EditorCanvas* canvas = nullptr;
    };

    Window open(World& world, TableReadWindows& windows, const QByteArray& text) {
        Window w;
        w.view = new ContentView(world.environment(), {});
        w.view->setAttribute(Qt::WA_DeleteOnClose);
        windows.attach(*w.view);
        w.controller = TableReadWindows::controller(*w.view);
        w.canvas = w.view->editorHost()->editor();
        w.view->resize(900, 700);
        w.view->show();
        w.view->session().openDocument(world.write(QStringLiteral("rehearse.fountain"), text));
        const bool loaded = QTest::qWaitFor(
            [&] { return partsOf(*w.canvas).document->textStorage().string().size() > 20; }, 5000);
        w.view->activateWindow();
        const bool active = QTest::qWaitForWindowActive(w.view);
        if (!loaded || !active) {
            qWarning("the window did not load or did not become active");
        }
        return w;
    }

    // Factories over the test's cache, granted listening and the given follower.
    static std::function<TableReadFactories()> factories(
        const QString& cacheRoot, std::shared_ptr<ScriptedSpeechFollower> follower) {
        return [cacheRoot, follower] {
            TableReadFactories f = TableReadFactories::onDevice();
            f.cache = [cacheRoot] {
                return VoiceCache::forRoot(cacheRoot,
                                           [] { return QDateTime::currentDateTimeUtc(); });
            };
            f.permissions = [] { return std::make_unique<GrantedPermissions>(); };
            f.follower = [follower]() -> std::shared_ptr<SpeechFollower> { return follower; };
            return f;
        };
    }

    // Lets the window go before the test's defaults and centre do (a document the rehearse
    // sheet wrote its casting into would ask to be saved on close).
    static void closeWindow(Window& w) {
        delete w.view;
        w.view = nullptr;
    }

    static qsizetype positionOf(EditorCanvas* canvas, const QString& text) {
        return partsOf(*canvas).document->textStorage().string().indexOf(text);
    }

  private slots:
    void initTestCase() { sink(); }
    void init() { TableReadDisplay::reduceMotionOverride() = true; }
    void cleanup() { TableReadDisplay::reduceMotionOverride() = std::nullopt; }

    // Rehearse as… over the garden scene with the writer reading ANNA: BEN's line is voiced,
    // then ANNA's line waits for the writer in the accent colour while BEN's is faded; hearing
    // its words ends the line and the scene, and the summary names it. Stop restores the
    // colours.
    void rehearsesTheCaretsSceneWithDimmingAndSummary() {
        if (!sink().isReady() || QMediaDevices::defaultAudioOutput().isNull()) {
            VIVEVOD_SKIP_UNLESS_CI(qPrintable("no audio output: " + sink().whyNot()));
        }
        if (!haveVoices()) {
            VIVEVOD_SKIP_UNLESS_CI("no English espeak-ng voice is installed");
        }
        World world;
        TableReadWindows windows(world.defaults);
        auto follower = std::make_shared<ScriptedSpeechFollower>();
        windows.setFactories(factories(world.path(QStringLiteral("cache")), follower));
        Window w = open(world, windows, twoScenes());

        const qsizetype ben = positionOf(w.canvas, QStringLiteral("Ben steps"));
        partsOf(*w.canvas).select(ben, ben);
        emit TableReadSignals::shared().rehearse(QString());
        CastingSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = w.view->findChild<CastingSheet*>()) != nullptr);
        QVERIFY(sheet->model().showsMeColumn());
        QVERIFY(!sheet->primaryButton()->isEnabled());  // no part picked yet
        QCheckBox* anna = nullptr;
        for (QCheckBox* box : sheet->findChildren<QCheckBox*>()) {
            if (box->accessibleName().compare(QStringLiteral("I read Anna"), Qt::CaseInsensitive) ==
                0) {
                anna = box;
            }
        }
        QVERIFY(anna != nullptr);
        // The rehearsal hears the read before the window does: when the window learns that the
        // voiced part has finished, the writer's line is already the one listened for.
        std::optional<StateKind> stateAtFinish;
        QObject::connect(
            w.controller, &TableReadController::changed, w.view,
            [&](TableReadController::Property property) {
                if (property == TableReadController::Property::phase &&
                    w.controller->phase().kind == TableReadSession::Phase::Kind::finished &&
                    !stateAtFinish) {
                    stateAtFinish = w.controller->rehearseState().kind;
                }
            });
        QTest::mouseClick(anna, Qt::LeftButton);
        QTRY_VERIFY(sheet->primaryButton()->isEnabled());
        QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);

        QVERIFY(w.controller->isRehearsing());
        QCOMPARE(w.controller->scope(), std::optional(TableReadScope::scene(1)));
        QCOMPARE(w.controller->rehearseAs(), std::set<QString>{QStringLiteral("ANNA")});
        QCOMPARE(TableReadMenuState::shared().activeController(), w.controller);
        QTRY_COMPARE_WITH_TIMEOUT(w.controller->rehearseState().kind, StateKind::mine, 30000);
        QVERIFY(w.controller->isListening());
        QVERIFY(!w.controller->rehearseNote().has_value());
        QCOMPARE(w.controller->currentLine()->segment.character(), QStringLiteral("ANNA"));
        QCOMPARE(stateAtFinish, std::optional(StateKind::mine));

        // The writer's line in the accent colour, the other part faded, the heading untouched.
        const std::optional<ReadAloudLayers::RehearseDim>& dim =
            partsOf(*w.canvas).readAloud->rehearseDim();
        QVERIFY(dim.has_value());
        QCOMPARE(dim->mine.size(), std::size_t(1));
        QVERIFY(!dim->others.empty());
        const RangeRuns<QColor>& layer = partsOf(*w.canvas).marks->decorations.rehearsal();
        const Theme& theme = ThemeStore::shared().current();
        const qsizetype light = positionOf(w.canvas, QStringLiteral("light it"));
        QCOMPARE(layer.at(light), std::optional<QColor>(QColor(theme.accent)));
        const std::optional<QColor> brought =
            layer.at(positionOf(w.canvas, QStringLiteral("I brought")));
        QVERIFY(brought.has_value());
        QCOMPARE(brought->alphaF(), 0.6f);
        QVERIFY(!layer.at(positionOf(w.canvas, QStringLiteral("EXT. GARDEN"))).has_value());
        // The listening line carries the microphone in the margin.
        TableReadDisplay& display = TableReadDisplay::of(partsOf(*w.canvas));
        QVERIFY(display.markersView() != nullptr);
        QCOMPARE(display.markersView()->micLine(),
                 std::optional(w.controller->rehearseState().line));
        if (const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !dir.isEmpty()) {
            w.view->grab().toImage().save(dir + QStringLiteral("/rehearsal-dimming.png"));
        }

        // The writer says the line: it ends on its last word, and so does the scene.
        QVERIFY(follower->continuation.has_value());
        follower->continuation->yield(
            TranscriptSnapshot{QStringLiteral("then light it please"), {}, false});
        QTRY_VERIFY(w.controller->matchedLineOffset().has_value() ||
                    w.controller->rehearseState().kind != StateKind::mine);
        QTRY_COMPARE_WITH_TIMEOUT(w.controller->rehearseState().kind, StateKind::finished, 10000);
        QVERIFY(w.controller->rehearseSummary().has_value());
        QCOMPARE(w.controller->rehearseSummary()->sceneLabel, QStringLiteral("Scene 2"));
        QVERIFY(!w.controller->rehearseSummary()->canNextScene);
        QVERIFY(w.controller->rehearseSummary()->duration >= 0);

        // Again from here on ANNA's paragraph restarts at her line; Stop ends everything.
        const qsizetype annaParagraph = partsOf(*w.canvas)
                                            .document->textStorage()
                                            .document()
                                            ->findBlock(int(light))
                                            .blockNumber();
        const std::optional<TableReadLineAction> again =
            partsOf(*w.canvas).readAloud->lineActions().rehearsalLineActionProvider(annaParagraph);
        QVERIFY(again.has_value());
        QCOMPARE(again->title, QStringLiteral("Again from here"));
        again->perform();
        QVERIFY(!w.controller->rehearseSummary().has_value());
        QTRY_COMPARE_WITH_TIMEOUT(w.controller->rehearseState().kind, StateKind::mine, 10000);

        w.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.view));
        emit TableReadSignals::shared().stop();
        QVERIFY(!w.controller->isRehearsing());
        QVERIFY(!w.controller->isActive());
        QVERIFY(!partsOf(*w.canvas).readAloud->rehearseDim().has_value());
        QVERIFY(partsOf(*w.canvas).marks->decorations.rehearsal().empty());
        QCOMPARE(display.markersView()->micLine(), std::optional<std::int64_t>());
        QVERIFY(!TableReadMenuState::shared().isActive());

        // Outside a rehearsal, a dialogue paragraph offers to rehearse from there as its
        // speaker.
        const std::optional<TableReadLineAction> from =
            partsOf(*w.canvas).readAloud->lineActions().rehearsalLineActionProvider(annaParagraph);
        QVERIFY(from.has_value());
        QCOMPARE(from->title, QStringLiteral("Rehearse from here as Anna"));
        closeWindow(w);
    }

    // A prompter run in which nobody reads the other parts and the performer's characters have
    // no lines: the notice names them, sorted, and offers another part or the whole script. The
    // run's events go to the prompter, not to telemetry; ending the run clears the prompter run.
    void prompterRunWithoutTheWritersLinesSaysSo() {
        World world;
        TableReadWindows windows(world.defaults);
        auto follower = std::make_shared<ScriptedSpeechFollower>();
        windows.setFactories(factories(world.path(QStringLiteral("cache")), follower));
        Window w = open(world, windows, twoScenes());
        std::vector<RehearsalDirector::Event> prompterEvents;
        w.controller->onPrompterEvent = [&](const RehearsalDirector::Event& event) {
            prompterEvents.push_back(event);
        };
        int telemetryEvents = 0;
        TableReadController::rehearsalEventHandler() = [&](const RehearsalDirector::Event&,
                                                           const std::optional<TableReadScope>&) {
            ++telemetryEvents;
        };
        PrompterRun run;
        run.otherParts = PrompterRun::OtherParts::nobody;
        run.advance = PrompterRun::Advance::manual;
        QVERIFY(w.controller->startRehearsal(TableReadScope::scene(0),
                                             std::set<QString>{"MAYA", "ALEX"}, run));
        QCOMPARE(w.controller->prompterRun(), std::optional(run));
        QTRY_VERIFY(w.controller->director() != nullptr);
        QTRY_VERIFY(w.controller->rehearseNote().has_value());
        const TableReadSession::Attention& note = *w.controller->rehearseNote();
        QCOMPARE(note.message, QStringLiteral("ALEX & MAYA has no lines from here on"));
        QCOMPARE(note.actions.size(), std::size_t(2));
        QCOMPARE(note.actions[0].kind, ActionKind::pickAPart);
        QCOMPARE(note.actions[1].kind, ActionKind::readWholeScript);
        // Not following the voice: nobody is listened to.
        QVERIFY(follower->arms.empty());
        QVERIFY(!w.controller->isListening());

        w.controller->endRun();
        QVERIFY(!w.controller->prompterRun().has_value());
        QVERIFY(!prompterEvents.empty());
        QCOMPARE(telemetryEvents, 0);
        TableReadController::rehearsalEventHandler() = nullptr;
        closeWindow(w);
    }
};

VIVEVOD_REGISTER_TEST(RehearsalWindowTest);
#include "RehearsalWindowTest.moc"
