/*
 * Drives one prompter run from start to end through a real window, with real voices and real
 * waiting. The checks first make sure that sound and voices exist, then wire table reads and
 * prompter into a view, open a short script and start from the caret. From there control
 * alternates: the app reads the other part, the scripted follower delivers the writer's words, and
 * the screen moves on. Each stage relies on the one before it, so the order of the steps matters.
 */
#include "RehearsePermissions.h"
#include "ScriptedSpeechFollower.h"
#include "SystemVoiceProvider.h"
#include "documents/DocumentIdentityRegistry.h"
#include "documents/OpenDocumentRegistry.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/ReadAloudLayers.h"
#include "platform/TableReadSignals.h"
#include "platform/UserDefaults.h"
#include "prompter/PrompterController.h"
#include "prompter/PrompterStartSheet.h"
#include "prompter/PrompterWindow.h"
#include "prompter/PrompterWindows.h"
#include "support/CiSkip.h"
#include "support/NullAudioSink.h"
#include "support/SessionWorld.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadWindows.h"
#include "window/ActiveDocument.h"
#include "window/ContentView.h"
#include "window/WindowArea.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;

namespace {

// Grants listening at once, without suspending, so the run reaches the writer's line with no
// system prompt that nobody would answer.
class ListeningAllowed : public RehearsePermissioning {
  public:
    RehearsePermissionStatus currentStatus() const override {
        return RehearsePermissionStatus::granted;
    }
    QCoro::Task<RehearsePermissionStatus> request() override {
        co_return RehearsePermissionStatus::granted;
    }
};

using RunWorld = testsupport::SessionWorld;

}  // namespace

// A prompter run in a real document window over the window's table reads: espeak-ng voices
// into a null sink read the other part, a scripted follower stands in for the microphone.
class PrompterRunWindowTest : public QObject {
    Q_OBJECT

    static test::NullAudioSink& sink() {
        // A function-local static is built on the first call and then shared by the later ones, so
        // the sink created in initTestCase() is the one checked in the test.
        static test::NullAudioSink server;
        return server;
    }

  private slots:
    void initTestCase() { sink(); }

    // "Prompter…" at the caret offers the sheet; the run shows full screen, follows the
    // writer's voice line by line, and Escape ends it and the table read's run once.
    void promptsFromTheCaretsScene() {
        if (!sink().isReady() || QMediaDevices::defaultAudioOutput().isNull()) {
            VIVEVOD_SKIP_UNLESS_CI(qPrintable("no audio output: " + sink().whyNot()));
        }
        {
            // The inner scope ends this provider before the window builds its own voices. A failed
            // query and an empty list are treated alike, since the run needs at least one voice.
            SystemVoiceProvider provider(std::vector<QString>{QStringLiteral("en")}, 1.0);
            const auto voices = QCoro::waitFor(provider.voices());
            if (!voices || voices->empty()) {
                VIVEVOD_SKIP_UNLESS_CI("no English espeak-ng voice is installed");
            }
        }
        // The override is handed out by reference and is shared state, so it outlasts the objects
        // of this test and is cleared again in the last line.
        TableReadDisplay::reduceMotionOverride() = true;
        PrompterWindowController::reduceMotion() = [] { return true; };
        RunWorld world;
        TableReadWindows tableReads(world.defaults);
        auto follower = std::make_shared<ScriptedSpeechFollower>();
        const QString cache = world.dir.filePath(QStringLiteral("cache"));
        // The path and the follower are captured by value, so the factories stay usable for as
        // long as they are kept. The shared pointer makes the run listen to the same follower that
        // the test feeds below.
        tableReads.setFactories([cache, follower] {
            TableReadFactories f = TableReadFactories::onDevice();
            f.cache = [cache] {
                return VoiceCache::forRoot(cache, [] { return QDateTime::currentDateTimeUtc(); });
            };
            f.permissions = [] { return std::make_unique<ListeningAllowed>(); };
            f.follower = [follower]() -> std::shared_ptr<SpeechFollower> { return follower; };
            return f;
        });
        PrompterWindows prompters(world.defaults);

        auto* view = new ContentView(world.environment(), {});
        const WindowArea areas[] = {
            {[&tableReads](ContentView& v) { tableReads.attach(v); }, nullptr, nullptr},
            {nullptr, [&prompters](ContentView& v) { prompters.attach(v); },
             &PrompterWindows::detach},
        };
        attachWindowAreas(*view, areas);
        PrompterController* prompter = PrompterWindows::controller(*view);
        TableReadController* tableRead = TableReadWindows::controller(*view);
        QVERIFY(prompter && tableRead);
        EditorCanvas* canvas = view->editorHost()->editor();
        view->resize(900, 700);
        view->show();
        const QString path = world.dir.filePath(QStringLiteral("run.fountain"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                "INT. KITCHEN - NIGHT\n\nANNA\nIs anyone there?\n\n"
                "EXT. GARDEN - NIGHT\n\nBEN\nOnly me.\n\nANNA\nThen come in.\n\n"
                "BEN\nGladly.\n\nANNA\nShut the door.\n");
        }
        view->session().openDocument(path);
        // Polls until the text has arrived; the caret position below is looked up in this text and
        // would be -1 in an empty document.
        QTRY_VERIFY(partsOf(*canvas).document->textStorage().string().size() > 20);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));

        // The caret in the garden scene.
        const qsizetype at =
            partsOf(*canvas).document->textStorage().string().indexOf(QStringLiteral("Only"));
        // Equal start and end give a bare caret without a selection.
        partsOf(*canvas).select(at, at);
        QVERIFY(partsOf(*canvas).readAloud->lineActions().prompterLineActionProvider);
        emit TableReadSignals::shared().togglePrompter();
        PrompterStartSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = view->findChild<PrompterStartSheet*>()) != nullptr);
        // The variant is checked first because std::get throws when another alternative is held.
        // An index above 0 shows that the scope starts at the caret's scene and not at the top.
        QVERIFY(
            std::holds_alternative<TableReadScope::From>(prompter->startSheet()->scope().value));
        QVERIFY(std::get<TableReadScope::From>(prompter->startSheet()->scope().value).elementIndex >
                0);
        // Clicks near the left edge, where the checkbox draws its indicator; the default click
        // position is the widget's centre, which can lie beside the label.
        QTest::mouseClick(sheet->partBox(QStringLiteral("ANNA")), Qt::LeftButton, Qt::NoModifier,
                          QPoint(4, 8));
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(prompter->isRunning());
        QVERIFY(tableRead->prompterRun().has_value());

        // BEN's line has to be rendered and played before the state becomes mine, hence the long
        // timeout.
        QTRY_COMPARE_WITH_TIMEOUT(tableRead->rehearseState().kind,
                                  RehearsalDirector::State::Kind::mine, 30000);
        QTRY_VERIFY(PrompterWindowController::window(*prompter) != nullptr);
        // ANNA's first line in the script is "Is anyone there?", but it lies before the garden
        // scene, so the run opens on her second one.
        QTRY_COMPARE(prompter->screen().current, std::optional(QStringLiteral("Then come in.")));
        QCOMPARE(prompter->screen().cue, std::optional(QStringLiteral("Only me.")));
        // Yielding through an empty optional would be undefined, so the test stops here if nobody
        // is listening.
        QVERIFY(follower->continuation.has_value());
        follower->continuation->yield(
            TranscriptSnapshot{QStringLiteral("then come in"), {}, false});
        // Lower case and the absent full stop do not keep the line from matching. BEN's "Gladly."
        // is then read aloud before the next line becomes current, which again takes real time.
        QTRY_COMPARE_WITH_TIMEOUT(prompter->screen().current,
                                  std::optional(QStringLiteral("Shut the door.")), 30000);

        PrompterWindow* window = PrompterWindowController::window(*prompter);
        QTRY_VERIFY(window->isFullScreen());
        QTest::keyClick(window, Qt::Key_Escape);
        // keyClick() delivers the key before it returns, so the end of the run is checked
        // directly, without polling.
        QVERIFY(!prompter->isRunning());
        QVERIFY(!tableRead->isActive());
        QVERIFY(!tableRead->prompterRun().has_value());
        QVERIFY(!PrompterWindowController::window(*prompter));
        // The view has no parent, so it is deleted by hand, while the prompter and table-read
        // objects attached to it still exist.
        delete view;
        TableReadDisplay::reduceMotionOverride() = std::nullopt;
    }
};

VIVEVOD_REGISTER_TEST(PrompterRunWindowTest);
#include "PrompterRunWindowTest.moc"
