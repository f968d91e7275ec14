#include "PrompterTestSupport.h"
#include "prompter/PrompterController.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace vivevod;
using namespace vivevod::prompter_test;
using Settings = PrompterSettings;
using StateKind = RehearsalDirector::State::Kind;
using DirectorEvent = RehearsalDirector::Event;

namespace {

// Scene 1: ANNA, BEN, ANNA (five words), BEN; scene 2: ANNA.
std::vector<ScriptElement> script() {
    return {element(ElementType::sceneHeading, "INT. KITCHEN - DAY"),
            element(ElementType::character, "ANNA"),
            element(ElementType::dialogue, "Good morning."),
            element(ElementType::character, "BEN"),
            element(ElementType::dialogue, "Is it?"),
            element(ElementType::character, "ANNA"),
            element(ElementType::dialogue, "It is a fine day."),
            element(ElementType::character, "BEN"),
            element(ElementType::dialogue, "If you say so."),
            element(ElementType::sceneHeading, "EXT. GARDEN - NIGHT"),
            element(ElementType::character, "ANNA"),
            element(ElementType::dialogue, "Stars."),
            element(ElementType::character, "CARL"),
            element(ElementType::dialogue, "Wow.")};
}

struct Rig {
    RehearsalHost host{script()};
    PrompterController controller;
    std::vector<std::optional<int>> presented;
    int dismissed = 0;
    std::vector<RunEvent> events;

    Rig() {
        controller.sleep = host.time.sleeper();
        controller.displays = [] {
            return std::vector<PrompterDisplayOption>{{0, QStringLiteral("Main"), 982},
                                                      {1, QStringLiteral("Side"), 1080}};
        };
        controller.presentWindow = [this](PrompterController&, std::optional<int> id) {
            presented.push_back(id);
        };
        controller.dismissWindow = [this](PrompterController&) { ++dismissed; };
        TableReadTelemetry::prompterEventHook() = [this](const PrompterRunEvent& e) {
            events.push_back(RunEvent::of(e));
        };
        controller.bind(&host);
    }
    ~Rig() { TableReadTelemetry::prompterEventHook() = nullptr; }

    // Opens the sheet at the caret, picks ANNA, sets the settings and starts.
    void start(Settings settings, int displayId = 0) {
        controller.startFromSelection();
        PrompterStartSheetModel* sheet = controller.startSheet();
        QVERIFY(sheet);
        if (!sheet->mine().contains(QStringLiteral("ANNA"))) {
            sheet->toggle(QStringLiteral("ANNA"));
        }
        sheet->setSettings(settings);
        sheet->setDisplayId(displayId);
        controller.begin(*sheet);
    }
    QString current() const { return controller.screen().current.value_or(QString()); }
};

Settings withAdvance(Settings::Advance advance, Settings::OtherParts parts) {
    Settings settings(Settings::Preset::selfTape);
    settings.advance = advance;
    settings.otherParts = parts;
    settings.refreshPreset();
    return settings;
}

}  // namespace

class PrompterControllerTest : public QObject {
    Q_OBJECT

  private slots:
    void freshController() {
        PrompterController controller;
        QCOMPARE(controller.settings(), Settings(Settings::Preset::selfTape));
        QCOMPARE(controller.fontSize(), 72.0);
        QCOMPARE(controller.readerVolume(), 1.0);
        QCOMPARE(controller.pace(), 1.0);
        QVERIFY(!controller.isRunning() && !controller.isShowing() && !controller.startSheet());
    }

    // The sheet at the caret's scene: characters, remembered parts, settings of the last
    // preset, and the context-menu action with its preselection.
    void startSheets() {
        Rig rig;
        rig.host.caret = 6;  // inside the first scene
        rig.host.store.setString(QStringLiteral("vivevod.prompter.lastPreset"),
                                 QStringLiteral("presenter"));
        rig.host.castingValue.rehearseAs = {QStringLiteral("ANNA"), QStringLiteral("GONE")};
        rig.controller.startFromSelection();
        PrompterStartSheetModel* sheet = rig.controller.startSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->scope(), TableReadScope::from(0));
        QCOMPARE(sheet->characters(),
                 (std::vector<QString>{QStringLiteral("ANNA"), QStringLiteral("BEN"),
                                       QStringLiteral("CARL")}));
        QCOMPARE(sheet->mine(), std::set<QString>{QStringLiteral("ANNA")});
        QCOMPARE(sheet->settings(), Settings(Settings::Preset::presenter));
        QCOMPARE(sheet->displayId(), 0);
        QVERIFY(!sheet->costLine());  // nobody reads the other parts
        QCOMPARE(rig.host.costAsks, 0);

        // The third scene's caret starts at its heading; before any heading, at 0.
        rig.host.caret = 12;
        rig.controller.startFromSelection();
        QCOMPARE(rig.controller.startSheet()->scope(), TableReadScope::from(9));

        // "Prompter from Here" on BEN's line picks BEN alone; on ANNA's keeps the parts.
        std::optional<TableReadLineAction> action =
            rig.host.actionSlots.prompterLineActionProvider(4);
        QVERIFY(action);
        QCOMPARE(action->title, QStringLiteral("Prompter from Here"));
        action->perform();
        QCOMPARE(rig.controller.startSheet()->mine(), std::set<QString>{QStringLiteral("BEN")});
        QCOMPARE(rig.controller.startSheet()->scope(), TableReadScope::from(4));
        rig.host.actionSlots.prompterLineActionProvider(2)->perform();
        QCOMPARE(rig.controller.startSheet()->mine(), std::set<QString>{QStringLiteral("ANNA")});
        QVERIFY(!rig.host.actionSlots.prompterLineActionProvider(14));
        QVERIFY(!rig.host.actionSlots.prompterLineActionProvider(-1));

        // Other parts read by the application: the cost line arrives, but not after a change
        // of parts or for a replaced sheet.
        Settings reads(Settings::Preset::selfTape);
        PrompterStartSheetModel* offered = rig.controller.startSheet();
        offered->setSettings(reads);
        rig.controller.refreshCostLine(*offered);
        rig.host.time.pass(0.2);
        QCOMPARE(offered->costLine(), rig.host.costLine);
        offered->setCostLine(std::nullopt);
        rig.controller.refreshCostLine(*offered);
        offered->toggle(QStringLiteral("BEN"));
        rig.host.time.pass(0.2);
        QVERIFY(!offered->costLine());
        rig.controller.cancelStartSheet();
        QVERIFY(!rig.controller.startSheet());
    }

    // A run that follows the writer's voice, line by line, over a real rehearsal.
    void followsTheScriptedFollower() {
        Rig rig;
        rig.start(Settings(Settings::Preset::selfTape), 1);
        QVERIFY(rig.controller.isRunning());
        QCOMPARE(rig.controller.fontSize(), 79.0);  // from the 1080-high second display
        QCOMPARE(rig.host.calls, std::vector<QString>{QStringLiteral("start")});
        QCOMPARE(*Settings::load(rig.host.voiceDefaults(), rig.host.projectId()),
                 Settings(Settings::Preset::selfTape));
        QCOMPARE(rig.host.store.stringForKey(QStringLiteral("vivevod.prompter.lastPreset")),
                 std::optional(QStringLiteral("selfTape")));

        QTRY_COMPARE(rig.host.rehearseState(), RehearsalDirector::State::mine(1));
        QCOMPARE(rig.presented, (std::vector<std::optional<int>>{1}));
        QTRY_COMPARE(rig.current(), QStringLiteral("Good morning."));
        QCOMPARE(rig.controller.screen().status, PrompterScreen::Status::listening);
        QCOMPARE(*rig.controller.screen().next, QStringLiteral("It is a fine day."));
        QCOMPARE(rig.events.size(), std::size_t(1));
        QCOMPARE(rig.events[0].kind, RunEvent::Kind::started);
        QCOMPARE(rig.events[0].preset, QStringLiteral("selfTape"));

        rig.host.say(QStringLiteral("good morning"));
        QTRY_COMPARE(rig.current(), QStringLiteral("It is a fine day."));
        QCOMPARE(*rig.controller.screen().cue, QStringLiteral("Is it?"));
        rig.host.time.pass(2);
        QTRY_COMPARE(rig.host.rehearseState(), RehearsalDirector::State::mine(3));
        rig.host.say(QStringLiteral("it is a fine day"));
        rig.host.time.pass(3);
        QTRY_COMPARE(rig.current(), QStringLiteral("Stars."));
        QCOMPARE(*rig.controller.screen().sceneHeading, QStringLiteral("EXT. GARDEN - NIGHT"));

        // Closing mid-run ends the table read's run and reports one unfinished run.
        rig.controller.perform(PrompterCommand::close);
        QVERIFY(!rig.controller.isRunning());
        QVERIFY(!rig.controller.isShowing());
        QCOMPARE(rig.dismissed, 1);
        QCOMPARE(rig.host.calls.back(), QStringLiteral("end"));
        QCOMPARE(rig.events.size(), std::size_t(2));
        QCOMPARE(rig.events[1].kind, RunEvent::Kind::finished);
        QVERIFY(!rig.events[1].completed);
        rig.controller.stop();
        QCOMPARE(rig.events.size(), std::size_t(2));
        QCOMPARE(rig.dismissed, 1);
        QVERIFY(!rig.controller.windowIsKey);
    }

    // Steady scroll advances the writer's lines at the set speed on the injected clock.
    void steadyScroll() {
        Rig rig;
        rig.start(withAdvance(Settings::Advance::steadyScroll, Settings::OtherParts::nobody));
        QVERIFY(!rig.host.follower);
        QTRY_COMPARE(rig.host.rehearseState(), RehearsalDirector::State::mine(1));
        QCOMPARE(rig.current(), QStringLiteral("Good morning."));
        // Two words at 2.5 words per second: 0.8 s.
        rig.host.time.pass(0.7);
        QCOMPARE(rig.host.rehearseState(), RehearsalDirector::State::mine(1));
        rig.host.time.pass(0.2);
        QTRY_COMPARE(rig.current(), QStringLiteral("It is a fine day."));
        QCOMPARE(rig.controller.steadyAdvances(), std::int64_t(1));
        // Five words: 2 s from the moment the line is the writer's; refreshes on the same line
        // do not restart the timer.
        QVERIFY(rig.host.time.passUntil(
            [&] { return rig.host.rehearseState() == RehearsalDirector::State::mine(3); }));
        rig.host.time.pass(1.0);
        emit rig.host.changed(PrompterReadHost::Property::isListening);
        QCoreApplication::processEvents();
        rig.host.time.pass(0.9);
        QCOMPARE(rig.host.rehearseState(), RehearsalDirector::State::mine(3));
        rig.host.time.pass(0.15);
        QCOMPARE(rig.controller.steadyAdvances(), std::int64_t(2));
        QVERIFY(rig.host.time.passUntil(
            [&] { return rig.host.rehearseState() == RehearsalDirector::State::mine(6); }));
        QCOMPARE(rig.current(), QStringLiteral("Stars."));

        // Faster changes the words per second (steady scroll comes first), saved for the
        // project, and re-times the current line.
        rig.controller.perform(PrompterCommand::faster);
        QCOMPARE(rig.controller.settings().wordsPerSecond, 3.0);
        QCOMPARE(Settings::load(rig.host.voiceDefaults(), rig.host.projectId())->wordsPerSecond,
                 3.0);
        QCOMPARE(rig.host.time.requested.back(), 1.0 / 3.0);
        for (int i = 0; i < 20; ++i) {
            rig.controller.perform(PrompterCommand::faster);
        }
        QCOMPARE(rig.controller.settings().wordsPerSecond, 8.0);
        rig.controller.setWordsPerSecond(std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(rig.controller.settings().wordsPerSecond, 0.5);
    }

    // As the application runs it, with no sleep of the test's: the steady scroll and the edit
    // debounce wait on the event loop (the controller going ends those still waiting).
    void steadyScrollAndEditsOnTheEventLoop() {
        Rig rig;
        rig.controller.sleep = {};
        rig.start(withAdvance(Settings::Advance::steadyScroll, Settings::OtherParts::nobody));
        QTRY_COMPARE(rig.host.rehearseState(), RehearsalDirector::State::mine(1));
        QTRY_COMPARE(rig.controller.steadyAdvances(), std::int64_t(1));
        QTRY_COMPARE(rig.current(), QStringLiteral("It is a fine day."));
        auto edited = script();
        edited[2].content = QStringLiteral("Good evening.");
        rig.host.setElements(edited);
        QTRY_COMPARE(rig.controller.display()[1].text(), QStringLiteral("Good evening."));
        rig.host.setElements(script());
    }

    // The commands' effects on the table read and on the settings.
    void commands() {
        Rig rig;
        Settings overlay(Settings::Preset::selfTape);
        overlay = overlay.with(Settings::Layout::dynamicIsland);
        overlay.fontSize = 39;
        overlay.advance = Settings::Advance::manual;
        rig.start(overlay);
        QCOMPARE(rig.controller.fontSize(), 39.0);
        rig.controller.perform(PrompterCommand::larger);
        QCOMPARE(rig.controller.fontSize(), 40.0);
        QCOMPARE(rig.controller.settings().fontSize, std::optional(40.0));
        QTRY_COMPARE(rig.host.rehearseState(), RehearsalDirector::State::mine(1));

        // Manual: only the commands move on.
        rig.host.time.pass(5);
        QCOMPARE(rig.host.rehearseState(), RehearsalDirector::State::mine(1));
        rig.controller.perform(PrompterCommand::next);
        QTRY_VERIFY(rig.host.rehearseState().kind != StateKind::mine);

        // Only the application reading the other parts: faster changes the pace by 0.05.
        rig.controller.perform(PrompterCommand::faster);
        QCOMPARE(rig.controller.pace(), 1.05);
        QCOMPARE(rig.controller.settings().wordsPerSecond, 2.5);
        rig.controller.setPace(1.02);
        QCOMPARE(rig.controller.pace(), 1.0);
        rig.controller.setPace(1.234);
        QCOMPARE(rig.controller.pace(), 1.23);
        rig.controller.setPace(2);
        QCOMPARE(rig.controller.pace(), 1.5);

        // Pause and resume; restart from the scope's first line.
        rig.controller.perform(PrompterCommand::togglePause);
        QVERIFY(rig.controller.isPaused());
        QCOMPARE(rig.host.calls.back(), QStringLiteral("pause"));
        rig.controller.perform(PrompterCommand::restart);
        QCOMPARE(rig.host.calls.back(), QStringLiteral("restart 0"));
        QVERIFY(!rig.controller.isPaused());

        rig.controller.setReaderVolume(0.4);
        QCOMPARE(rig.controller.readerVolume(), 0.4);
        rig.controller.setShowOtherPartsLines(false);
        QVERIFY(
            !Settings::load(rig.host.voiceDefaults(), rig.host.projectId())->showOtherPartsLines);
    }

    // With nobody reading and no steady scroll, faster does nothing; a zoom preset sheet runs
    // with the application reading and records no preset.
    void speedWithoutControlsAndSanitizedStart() {
        Rig rig;
        rig.host.store.setString(QStringLiteral("vivevod.prompter.lastPreset"),
                                 QStringLiteral("presenter"));
        Settings zoom(Settings::Preset::zoomRead);
        rig.controller.startFromSelection();
        PrompterStartSheetModel* sheet = rig.controller.startSheet();
        sheet->toggle(QStringLiteral("ANNA"));
        sheet->setSettings(zoom);
        rig.controller.begin(*sheet);
        QCOMPARE(rig.controller.settings().otherParts, Settings::OtherParts::vivevodReads);
        QVERIFY(!rig.controller.settings().preset);
        QCOMPARE(rig.controller.fontSize(), 32.0);
        QCOMPARE(rig.host.store.stringForKey(QStringLiteral("vivevod.prompter.lastPreset")),
                 std::optional(QStringLiteral("presenter")));
        rig.controller.stop();

        rig.start(withAdvance(Settings::Advance::manual, Settings::OtherParts::nobody));
        rig.controller.perform(PrompterCommand::faster);
        QCOMPARE(rig.controller.settings().wordsPerSecond, 2.5);
        QCOMPARE(rig.controller.pace(), 1.0);
    }

    // Telemetry counts: one started per run, a finished only after a started, steady advances
    // taken out of the manual cues.
    void runEvents() {
        Rig rig;
        rig.start(withAdvance(Settings::Advance::manual, Settings::OtherParts::nobody));
        QTRY_COMPARE(rig.events.size(), std::size_t(1));
        DirectorEvent started;
        rig.host.onPrompterEvent(started);
        QCOMPARE(rig.events.size(), std::size_t(1));
        DirectorEvent finished;
        finished.kind = DirectorEvent::Kind::finished;
        finished.durationSeconds = 42;
        finished.mineCount = 3;
        // A new steady-scroll run: its first line is advanced by the timer.
        rig.events.clear();
        rig.controller.stop();
        rig.start(withAdvance(Settings::Advance::steadyScroll, Settings::OtherParts::nobody));
        QTRY_COMPARE(rig.events.size(), std::size_t(2));  // the stop's finish and the new start
        QVERIFY(!rig.events[0].completed);
        rig.host.time.pass(0.85);
        QTRY_COMPARE(rig.controller.steadyAdvances(), std::int64_t(1));
        // 7 manual advances of which the timer made 1, and 9 last-word advances: 6 / 16.
        finished.manualCount = 7;
        finished.lastWordCount = 9;
        rig.host.onPrompterEvent(finished);
        QCOMPARE(rig.events.size(), std::size_t(3));
        QCOMPARE(rig.events[2].kind, RunEvent::Kind::finished);
        QCOMPARE(rig.events[2].manualCueRatio, 6.0 / 16.0);
        QCOMPARE(rig.events[2].lines, std::int64_t(3));
        QCOMPARE(rig.events[2].durationSeconds, std::int64_t(42));
        QCOMPARE(rig.events[2].preset, QStringLiteral("presenter"));
        QVERIFY(rig.events[2].completed);
        rig.host.onPrompterEvent(finished);
        QCOMPARE(rig.events.size(), std::size_t(3));
    }

    // Edits during a run rebuild the display once, 0.3 s after the last, and reload the
    // rehearsal the table read asks to reload.
    void editsAreDebounced() {
        Rig rig;
        rig.start(withAdvance(Settings::Advance::manual, Settings::OtherParts::nobody));
        QTRY_COMPARE(rig.current(), QStringLiteral("Good morning."));
        auto edited = script();
        edited[2].content = QStringLiteral("Good evening.");
        rig.host.markNeedsReload();
        rig.host.setElements(edited);
        rig.host.time.pass(0.1);
        rig.host.setElements(edited);
        rig.host.time.pass(0.1);
        rig.host.setElements(edited);
        rig.host.time.pass(0.25);
        QCOMPARE(rig.controller.display()[1].text(), QStringLiteral("Good morning."));
        rig.host.time.pass(0.1);
        QCOMPARE(rig.controller.display()[1].text(), QStringLiteral("Good evening."));
        QCOMPARE(std::count(rig.host.calls.begin(), rig.host.calls.end(), QStringLiteral("reload")),
                 std::ptrdiff_t(1));
    }

    // The run ends when the table read ends it; reading the whole script restarts at once.
    void endsWithTheTableRead() {
        Rig rig;
        rig.start(withAdvance(Settings::Advance::manual, Settings::OtherParts::nobody), 1);
        QTRY_VERIFY(rig.controller.isShowing());
        rig.controller.readWholeScript();
        QVERIFY(rig.controller.isRunning());
        QVERIFY(!rig.controller.startSheet());
        QVERIFY(rig.controller.scope()->isWholeScript());
        QCOMPARE(rig.controller.mine(), std::set<QString>{QStringLiteral("ANNA")});
        QCOMPARE(rig.controller.displayId(), std::optional(1));
        rig.host.endRun();
        QVERIFY(!rig.controller.isRunning());
        // Not running: the toggle offers a sheet again.
        rig.controller.startFromSelection();
        QVERIFY(rig.controller.startSheet());
    }
};

VIVEVOD_REGISTER_TEST(PrompterControllerTest);
#include "PrompterControllerTest.moc"
