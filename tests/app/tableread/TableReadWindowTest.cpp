/*
 * Drives the Play menu and a real read from the signals down to what the editor draws. Menu items
 * emit on one shared signal object, and the controller of the active window answers; the shared
 * menu state names that controller. The second test emits the signals directly and then follows
 * the controller's phase and lines and the display in the canvas. Loading, speech and drawing
 * finish later in the event loop, so those checks wait, while the effects of a signal on the
 * controller are checked at once. The factories have to be set before a window is opened, and a
 * window has to be active before it is sent a command.
 */
#include "QtAudioEngine.h"
#include "SystemVoiceProvider.h"
#include "TableReadTestSupport.h"
#include "casting/CastingSheet.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "platform/TableReadSignals.h"
#include "support/CiSkip.h"
#include "support/NullAudioSink.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadCommands.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadMenuState.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"

#include <QAction>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <QCoro/QCoroTask>

#include <memory>

using namespace vivevod;
using namespace vivevod::tableread_test;
using PhaseKind = TableReadSession::Phase::Kind;
using LineKind = TableReadSession::LineState::Kind;

// The Play menu and the read of a real document window: espeak-ng voices into a null sink of the
// test's own PulseAudio, the read display following in the editor.
class TableReadWindowTest : public QObject {
    Q_OBJECT

    static test::NullAudioSink& sink() {
        // Created on the first call and kept until the process ends, so all tests of this class
        // share one server.
        static test::NullAudioSink server;
        return server;
    }

    static bool haveVoices() {
        // Asked once and remembered for the process. A failed query and an empty list both count
        // as having no voices.
        static const bool have = [] {
            SystemVoiceProvider provider(std::vector<QString>{QStringLiteral("en")}, 1.0);
            const auto voices = QCoro::waitFor(provider.voices());
            return voices && !voices->empty();
        }();
        return have;
    }

    // Plain pointers that own nothing. The view deletes itself when closed, so none of these
    // should be used after that.
    struct Window {
        ContentView* view = nullptr;
        TableReadController* controller = nullptr;
        EditorCanvas* canvas = nullptr;
    };

    // A window on `text`, attached and made active.
    Window open(World& world, TableReadWindows& windows, const QString& name,
                const QByteArray& text) {
        Window w;
        w.view = new ContentView(world.environment(), {});
        w.view->setAttribute(Qt::WA_DeleteOnClose);
        // Attached before the lookup on the next line, which finds the controller by its view, and
        // before a document is opened.
        windows.attach(*w.view);
        w.controller = TableReadWindows::controller(*w.view);
        w.canvas = w.view->editorHost()->editor();
        w.view->resize(900, 700);
        w.view->show();
        w.view->session().openDocument(world.write(name, text));
        // The text arrives after openDocument() returns. More than 20 characters is enough to tell
        // the loaded script from an empty editor.
        const bool loaded = QTest::qWaitFor(
            [&] { return partsOf(*w.canvas).document->textStorage().string().size() > 20; }, 5000);
        w.view->activateWindow();
        const bool active = QTest::qWaitForWindowActive(w.view);
        // This only warns and still returns the window, so a caller that depends on it has to
        // check for itself, as the read test does with isActiveWindow().
        if (!loaded || !active) {
            qWarning("the window did not load or did not become active");
        }
        return w;
    }

    // The first occurrence in the editor's text, or -1 when it is not there.
    static qsizetype positionOf(EditorCanvas* canvas, const QString& text) {
        return partsOf(*canvas).document->textStorage().string().indexOf(text);
    }

  private slots:
    // Starts the audio server before any test here looks for an output device.
    void initTestCase() { sink(); }

    // Set for every test and taken off again in cleanup(), because the override is static and
    // would carry over into later tests.
    void init() { TableReadDisplay::reduceMotionOverride() = false; }
    void cleanup() { TableReadDisplay::reduceMotionOverride() = std::nullopt; }

    // The menu follows the account's capability and the shared state; each item emits its
    // signal.
    void playMenuFollowsCapabilityAndState() {
        TableReadMenuState& state = TableReadMenuState::shared();
        TableReadCommands commands(state);
        // The menu is the menu bar's owner's in the application; here the test's.
        const std::unique_ptr<QMenu> menu(commands.menu());
        QCOMPARE(commands.menu()->title(), QStringLiteral("&Play"));
        QVERIFY(!commands.isShown());
        Capability capability;
        commands.setCapability(&capability);
        // The capability is attached but its value is still empty, and only a definite true shows
        // the menu.
        QVERIFY(!commands.isShown());
        // From here on the menu follows the change signal alone; the capability is not attached
        // again.
        capability.set(true);
        QVERIFY(commands.isShown());
        capability.set(false);
        QVERIFY(!commands.isShown());
        capability.set(true);

        QStringList titles;
        for (QAction* action : commands.menu()->actions()) {
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        // The scene label is taken from the state and not written out, since that state is shared
        // by the whole process and may already have been changed.
        QCOMPARE(titles,
                 (QStringList{"Read " + state.sceneLabel() + " Aloud", "Read Selection Aloud",
                              "Read From Here", "Read Whole Script Aloud", "-", "Rehearse as…",
                              "Prompter…", "-", "Play", "Stop Reading", "-", "Cast Voices…",
                              "Save Read as Audio…"}));
        // Nothing is being read, so there is nothing to play, stop or save.
        QVERIFY(!commands.playItem()->isEnabled());
        QVERIFY(!commands.stopItem()->isEnabled());
        QVERIFY(!commands.exportItem()->isEnabled());
        QCOMPARE(commands.playItem()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Space")));

        // Every item but the four above, triggered in menu order.
        QStringList emitted;
        TableReadSignals& signalled = TableReadSignals::shared();
        // Serves as the context of the connections below. It is declared after the list and so
        // destroyed before it, which disconnects the lambdas from the shared signal object before
        // the list they append to is gone.
        QObject listener;
        // Takes any signal, with or without an argument. The argument is appended to the name, so
        // the plain "castVoices" expected below also shows that the menu sends an empty string
        // with it.
        const auto record = [&](auto signal, const char* name) {
            QObject::connect(&signalled, signal, &listener, [&emitted, name](auto&&... arguments) {
                emitted << QString::fromLatin1(name) + QString(arguments...);
            });
        };
        record(&TableReadSignals::readScene, "readScene");
        record(&TableReadSignals::readSelection, "readSelection");
        record(&TableReadSignals::readFromHere, "readFromHere");
        record(&TableReadSignals::readWholeScript, "readWholeScript");
        record(&TableReadSignals::rehearse, "rehearse");
        record(&TableReadSignals::togglePrompter, "togglePrompter");
        record(&TableReadSignals::togglePlay, "togglePlay");
        record(&TableReadSignals::stop, "stop");
        record(&TableReadSignals::castVoices, "castVoices");
        record(&TableReadSignals::exportRead, "exportRead");
        // Triggering a disabled action emits nothing, so the items that wait for a read are
        // enabled by hand.
        for (QAction* action : {commands.playItem(), commands.stopItem(), commands.exportItem()}) {
            action->setEnabled(true);
        }
        for (QAction* action : commands.menu()->actions()) {
            if (!action->isSeparator()) {
                action->trigger();
            }
        }
        QCOMPARE(emitted, (QStringList{"readScene", "readSelection", "readFromHere",
                                       "readWholeScript", "rehearse", "togglePrompter",
                                       "togglePlay", "stop", "castVoices", "exportRead"}));
        state.setSceneLabel(QStringLiteral("Opening"));
        QCOMPARE(commands.readSceneItem()->text(), QStringLiteral("Read Opening Aloud"));
        // Puts a plain label back, because the state outlives this test.
        state.setSceneLabel(QStringLiteral("Scene"));
    }

    // Read Scene Aloud reads the caret's scene: the band, the word box and the line dots follow
    // in the editor; an edit in a read line marks it stale and pauses; play reloads and plays
    // on; Stop clears everything. A window that is not active ignores the commands.
    void readsTheCaretsSceneInTheWindow() {
        // Without an output device the read could never reach the playing phase, and the waits
        // below would only run out.
        if (!sink().isReady() || QMediaDevices::defaultAudioOutput().isNull()) {
            VIVEVOD_SKIP_UNLESS_CI(qPrintable("no audio output: " + sink().whyNot()));
        }
        if (!haveVoices()) {
            VIVEVOD_SKIP_UNLESS_CI("no English espeak-ng voice is installed");
        }
        World world;
        TableReadWindows windows(world.defaults);
        const QString cacheRoot = world.path(QStringLiteral("cache"));
        // The path is captured by value, in the inner lambda too, so the factories do not depend
        // on this local when they are called later. Only the cache is replaced, which keeps the
        // generated speech inside this test's own directory.
        windows.setFactories([cacheRoot] {
            TableReadFactories factories = TableReadFactories::onDevice();
            factories.cache = [cacheRoot] {
                return VoiceCache::forRoot(cacheRoot,
                                           [] { return QDateTime::currentDateTimeUtc(); });
            };
            return factories;
        });
        // Opened first, so that the second window ends up active. Both hold the same script, so a
        // command that reached the wrong window would start a read there.
        Window background = open(world, windows, QStringLiteral("other.fountain"), twoScenes());
        Window w = open(world, windows, QStringLiteral("kitchen.fountain"), twoScenes());
        QVERIFY(w.view->window()->isActiveWindow());
        QCOMPARE(TableReadMenuState::shared().activeController(), w.controller);

        // The caret in the garden scene.
        const qsizetype ben = positionOf(w.canvas, QStringLiteral("Ben steps"));
        // An empty selection places the caret.
        partsOf(*w.canvas).select(ben, ben);
        // The controller learns of the caret's move a little later. Sending the signal before the
        // label has changed could read the wrong scene.
        QTRY_COMPARE(w.controller->currentSceneLabel(), QStringLiteral("Scene 2"));
        emit TableReadSignals::shared().readScene();
        QVERIFY(w.controller->isActive());
        QVERIFY(!background.controller->isActive());
        // The same scene is number 2 in the label and index 1 in the scope.
        QCOMPARE(w.controller->scope(), std::optional(TableReadScope::scene(1)));
        // The wait is long because speech has to be prepared before the first line can play.
        QTRY_COMPARE_WITH_TIMEOUT(w.controller->phase().kind, PhaseKind::playing, 30000);
        QVERIFY(TableReadMenuState::shared().isPlaying());
        for (const TableReadSession::Line& line : w.controller->lines()) {
            QCOMPARE(line.segment.sceneIndex(), 1);
        }
        TableReadDisplay& display = TableReadDisplay::of(partsOf(*w.canvas));
        QTRY_VERIFY(display.readRange().has_value());
        const QString text = partsOf(*w.canvas).document->textStorage().string();
        // The highlighted range has to cover the start of the line the controller says is current;
        // its first six characters are enough to recognise it.
        QVERIFY(text.mid(display.readRange()->location, display.readRange()->length)
                    .contains(w.controller->currentLine()->segment.sourceText().left(6)));
        // The word box boxes a word of the line being read.
        QTRY_VERIFY_WITH_TIMEOUT(display.wordRange().has_value(), 10000);
        QTRY_VERIFY(display.wordBox().sanitizedRect().has_value());
        QVERIFY(display.markersView() != nullptr);
        // One marker for each line of the read, whether it has been spoken or not.
        QCOMPARE(display.markerLines().size(), w.controller->lines().size());

        // An edit in the last read line while the read plays.
        const qsizetype lamp = positionOf(w.canvas, QStringLiteral("light it"));
        partsOf(*w.canvas).select(lamp, lamp);
        w.canvas->setFocus();
        QTest::keyClicks(w.canvas, QStringLiteral("now "));
        QTRY_VERIFY(w.controller->needsReload());
        // The edit has to take the read out of the playing phase without any command from the
        // user.
        QTRY_VERIFY(w.controller->phase().kind != PhaseKind::playing);
        QVERIFY(std::any_of(
            w.controller->lines().begin(), w.controller->lines().end(),
            [](const TableReadSession::Line& line) { return line.state.kind == LineKind::stale; }));
        // The stale state has to reach the drawn dots, which are updated separately from the
        // controller's lines.
        QTRY_VERIFY(std::any_of(display.markersView()->dots().begin(),
                                display.markersView()->dots().end(),
                                [](const TableReadMarkersView::Dot& dot) {
                                    return dot.state.kind == LineKind::stale;
                                }));
        // Grabbed while the stale line is showing. The picture is written to disk only when the
        // environment variable names a directory.
        const QImage image = w.view->grab().toImage();
        QVERIFY(!image.isNull());
        if (const QString dir = qEnvironmentVariable("VIVEVOD_RENDER_DIR"); !dir.isEmpty()) {
            image.save(dir + QStringLiteral("/tableread-window.png"));
        }

        // Play reloads the read from the edited text, then plays.
        emit TableReadSignals::shared().togglePlay();
        // The reload is done by the time the signal returns, so the new lines can be checked at
        // once; only the playing itself has to be waited for.
        QVERIFY(!w.controller->needsReload());
        QVERIFY(std::any_of(w.controller->lines().begin(), w.controller->lines().end(),
                            [](const TableReadSession::Line& line) {
                                return line.segment.sourceText().contains(
                                    QLatin1String("now light"));
                            }));
        QTRY_COMPARE_WITH_TIMEOUT(w.controller->phase().kind, PhaseKind::playing, 30000);

        emit TableReadSignals::shared().stop();
        // Stop takes effect at once as well, in the controller, the display and the shared menu
        // state, so none of these checks wait.
        QVERIFY(!w.controller->isActive());
        QVERIFY(w.controller->lines().empty());
        QVERIFY(!display.readRange());
        QVERIFY(display.markersView()->dots().empty());
        QVERIFY(!TableReadMenuState::shared().isActive());

        // Cast Voices… shows the casting sheet over the window; Done writes the casting into
        // the document through its editor controller.
        emit TableReadSignals::shared().castVoices(QString());
        CastingSheet* sheet = nullptr;
        // The lookup is repeated until the sheet appears as a child of the view, and the pointer
        // is kept for the click.
        QTRY_VERIFY((sheet = w.view->findChild<CastingSheet*>()) != nullptr);
        // No voice is chosen first, so accepting the sheet as it stands must already write an
        // assignment for ANNA.
        sheet->primaryButton()->click();
        EditorController& editor = w.view->session().controller();
        // Read back from the document's own data and not from the sheet. A document without
        // metadata is treated as having an empty one.
        QTRY_VERIFY(Casting::fromDocument(editor.scriptMetadata().value_or(ScriptMetadata()),
                                          editor.characterData())
                        .characters.contains(QStringLiteral("ANNA")));
        // The casting counts as a change to the document, to be saved like an edit.
        QVERIFY(editor.isDirty());
        w.view->close();
        background.view->close();
    }
};

VIVEVOD_REGISTER_TEST(TableReadWindowTest);
#include "TableReadWindowTest.moc"
