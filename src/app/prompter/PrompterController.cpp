/*
 * Runs the prompter from the start sheet to the end of a read. The rehearsal itself goes on behind
 * the host: begin starts it there, and from then on the controller follows the host's property
 * changes and rehearsal events and turns them into a screen, a window and telemetry. m_runToken
 * rises when a run begins and when it finishes, so a coroutine waking from a wait can tell that
 * its run is over. Refreshes go through the event loop, so a burst of changes makes one new
 * screen. The published setters at the end emit changed only when a value differs.
 */
#include "prompter/PrompterController.h"

#include "LineAligner.h"
#include "editor/view/LineActionSlots.h"
#include "model/ScriptIndex.h"
#include "platform/UserDefaults.h"
#include "prompter/PrompterWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

constexpr const char* lastPresetKey = "vivevod.prompter.lastPreset";
constexpr double debounceSeconds = 0.3;

using StateKind = RehearsalDirector::State::Kind;

// The id is the position in Qt's list of screens, so it means the same screen only while that list
// stays as it is.
std::vector<PrompterDisplayOption> systemDisplays() {
    std::vector<PrompterDisplayOption> result;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        result.push_back({i, screens[i]->name(), double(screens[i]->geometry().height())});
    }
    return result;
}

}  // namespace

// --- start sheet model ----------------------------------------------------------------------

PrompterStartSheetModel::PrompterStartSheetModel(TableReadScope scope,
                                                 std::vector<QString> characters,
                                                 std::vector<PrompterDisplayOption> displays,
                                                 std::set<QString> mine, PrompterSettings settings,
                                                 int displayId, QObject* parent)
    : QObject(parent),
      m_scope(std::move(scope)),
      m_characters(std::move(characters)),
      m_displays(std::move(displays)),
      m_mine(std::move(mine)),
      m_settings(std::move(settings)),
      m_displayId(displayId) {}

// erase returns how many entries it removed, so zero means the character was not chosen and is
// added. The set differs either way, hence the signal without a comparison.
void PrompterStartSheetModel::toggle(const QString& character) {
    if (!m_mine.erase(character)) {
        m_mine.insert(character);
    }
    emit changed(Property::mine);
}

void PrompterStartSheetModel::setSettings(const PrompterSettings& settings) {
    if (m_settings == settings) {
        return;
    }
    m_settings = settings;
    emit changed(Property::settings);
}

void PrompterStartSheetModel::setDisplayId(int id) {
    if (m_displayId == id) {
        return;
    }
    m_displayId = id;
    emit changed(Property::displayId);
}

void PrompterStartSheetModel::setCostLine(std::optional<QString> line) {
    if (m_costLine == line) {
        return;
    }
    m_costLine = std::move(line);
    emit changed(Property::costLine);
}

// --- controller -----------------------------------------------------------------------------

PrompterController::PrompterController(QObject* parent) : QObject(parent) {
    // The three hooks are members, so a caller can put others in their place; the code that uses
    // them copes with an empty one.
    presentWindow = [](PrompterController& controller, std::optional<int> displayId) {
        PrompterWindowController::presentForLayout(controller, displayId);
    };
    dismissWindow = [](PrompterController& controller) {
        PrompterWindowController::dismissAll(controller);
    };
    displays = [] { return systemDisplays(); };
}

PrompterController::~PrompterController() {
    // Ends the scope that the coroutines wait in before anything else is taken down.
    m_runs.end();
    if (m_steadyTask) {
        *m_steadyTask = true;
    }
    if (m_host) {
        // The host can live longer than this controller and must not keep a callback made for it.
        m_host->onPrompterEvent = nullptr;
    }
    // No prompter window outlives its controller.
    if (m_isShowing && dismissWindow) {
        dismissWindow(*this);
    }
}

void PrompterController::bind(PrompterReadHost* host) {
    // Changes of the earlier host must no longer reach this controller. Passing a null host only
    // unbinds.
    if (m_hostConnection) {
        disconnect(m_hostConnection);
    }
    m_host = host;
    if (host == nullptr) {
        return;
    }
    setReaderVolumeValue(host->voiceDefaults().readerVolume());
    m_hostConnection =
        connect(host, &PrompterReadHost::changed, this,
                [this](PrompterReadHost::Property property) { hostChanged(property); });
    if (LineActionSlots* actionSlots = host->lineActionSlots()) {
        // The provider stays in the slots after the controller is gone; the guarded pointer then
        // makes it offer no action.
        QPointer<PrompterController> self(this);
        actionSlots->prompterLineActionProvider =
            [self](qsizetype paragraph) -> std::optional<TableReadLineAction> {
            return self ? self->lineAction(paragraph) : std::nullopt;
        };
    }
}

void PrompterController::hostChanged(PrompterReadHost::Property property) {
    if (!m_host) {
        return;
    }
    switch (property) {
        case PrompterReadHost::Property::isActive:
            // The read can end from the host's side, without stop() being called here. The test of
            // m_isRunning keeps finish from running twice when the end did come from here.
            if (!m_host->isActive() && m_isRunning) {
                finish();
            }
            break;
        case PrompterReadHost::Property::prompterRun:
            if (!m_host->prompterRun() && m_isRunning) {
                finish();
            }
            break;
        case PrompterReadHost::Property::rehearseState:
            if (m_isRunning) {
                // The window opens when the rehearsal leaves idle, not in begin, so a run that
                // never gets going shows none. m_isShowing makes this happen once per run.
                if (m_host->rehearseState().kind != StateKind::idle && !m_isShowing) {
                    setShowing(true);
                    if (presentWindow) {
                        presentWindow(*this, m_displayId);
                    }
                }
                scheduleRefresh();
            }
            break;
        case PrompterReadHost::Property::isListening:
            // Needs no test for a run, since refresh returns at once without one.
            scheduleRefresh();
            break;
        case PrompterReadHost::Property::editGeneration:
            scriptDidChange();
            break;
        default:
            break;
    }
}

void PrompterController::begin(const PrompterStartSheetModel& sheet) {
    if (!m_host || sheet.mine().empty()) {
        return;
    }
    // The sheet may be the offered one, which the stop below withdraws: take what is needed first.
    const TableReadScope scope = sheet.scope();
    const std::set<QString> mine = sheet.mine();
    const int displayId = sheet.displayId();
    const std::vector<PrompterDisplayOption> sheetDisplays = sheet.displays();
    PrompterSettings settings = sheet.settings().normalized();

    // Starting over an active run ends that one first, with its report and its window, before any
    // state of the new run is set.
    if (m_isRunning) {
        stop();
    }
    setStartSheet(nullptr);
    // Checked again, because stop calls into the host and the setters emit signals, and code
    // reached that way may have unbound it.
    if (!m_host) {
        return;
    }
    setSettings(settings);
    const VoiceDefaults defaults = m_host->voiceDefaults();
    settings.save(defaults, m_host->projectId());
    // Besides the project's own settings, the preset is remembered for all projects:
    // openStartSheet falls back on it when a project has nothing saved.
    if (settings.preset) {
        defaults.defaults().setString(QString::fromLatin1(lastPresetKey),
                                      PrompterSettings::rawValue(*settings.preset));
    }
    // Makes waits left over from an earlier run give up when they wake.
    ++m_runToken;
    m_scope = scope;
    m_mine = mine;
    m_displayId = displayId;

    // The height that the starting font size is worked out from: the chosen display, else the
    // first one listed, else this value.
    double displayHeight = 982;
    const auto chosen = std::find_if(sheetDisplays.begin(), sheetDisplays.end(),
                                     [displayId](const auto& d) { return d.id == displayId; });
    if (chosen != sheetDisplays.end()) {
        displayHeight = chosen->height;
    } else if (!sheetDisplays.empty()) {
        displayHeight = sheetDisplays.front().height;
    }
    setFontSizeValue(settings.startSize(displayHeight));
    setReaderVolumeValue(defaults.readerVolume());
    setPaceValue(m_host->casting().pace);
    setPaused(false);
    m_steadyAdvances = 0;
    m_steadyLine.reset();
    m_awaitingFinish = false;
    setScreen(PrompterScreen::empty());
    rebuildDisplay();
    // Has to come before startPrompterRun, as does the event callback: hostChanged ignores most
    // changes while no run is marked, and the host may report some during the call itself.
    setRunning(true);
    QPointer<PrompterController> self(this);
    m_host->onPrompterEvent = [self](const RehearsalDirector::Event& event) {
        if (self) {
            self->handle(event);
        }
    };
    m_host->startPrompterRun(scope, mine, PrompterRun{settings.otherParts, settings.advance});
}

void PrompterController::finish() {
    // Comes first, so that a pending rebuild or steady advance is void whatever the steps below
    // set off.
    ++m_runToken;
    cancelSteady();
    // A run that reported its start but got no closing event still reports an end, so starts and
    // ends stay paired. Only the settings are filled in; the other fields keep their defaults.
    if (m_awaitingFinish) {
        m_awaitingFinish = false;
        PrompterRunEvent::Finished unfinished;
        unfinished.settings = eventSettings();
        report({unfinished});
        m_steadyAdvances = 0;
    }
    // Cleared before the window goes, so host changes arriving in the meantime do not enter finish
    // again.
    setRunning(false);
    if (m_host) {
        m_host->onPrompterEvent = nullptr;
    }
    setPaused(false);
    setScreen(PrompterScreen::empty());
    if (m_isShowing) {
        // Cleared before the dismissal, so a window that calls stop() while closing finds nothing
        // left to do.
        setShowing(false);
        if (dismissWindow) {
            dismissWindow(*this);
        }
    }
    windowIsKey = false;
}

void PrompterController::stop() {
    setStartSheet(nullptr);
    // Ending the run on the host can come back through hostChanged and call finish from there.
    // That is why the flags are tested afresh below.
    if (m_isRunning && m_host && m_host->prompterRun()) {
        m_host->endRun();
    }
    if (m_isRunning || m_isShowing) {
        finish();
    }
}

QString PrompterController::presetName() const {
    return m_settings.preset ? PrompterSettings::rawValue(*m_settings.preset)
                             : QStringLiteral("custom");
}

PrompterRunEvent::Settings PrompterController::eventSettings() const {
    return {presetName(), PrompterSettings::rawValue(m_settings.layout),
            PrompterSettings::rawValue(m_settings.otherParts),
            PrompterSettings::rawValue(m_settings.advance)};
}

void PrompterController::report(const PrompterRunEvent& event) {
    if (const auto& hook = TableReadTelemetry::prompterEventHook()) {
        hook(event);
    }
}

void PrompterController::handle(const RehearsalDirector::Event& event) {
    using Kind = RehearsalDirector::Event::Kind;
    if (event.kind == Kind::started) {
        // A second start before the end belongs to the run already reported.
        if (m_awaitingFinish) {
            return;
        }
        m_awaitingFinish = true;
        m_steadyAdvances = 0;
        report({PrompterRunEvent::Started{eventSettings()}});
        return;
    }
    // An end without a reported start, or one that finish has already reported, is dropped.
    if (!m_awaitingFinish) {
        return;
    }
    m_awaitingFinish = false;
    PrompterRunEvent::Finished finished;
    finished.settings = eventSettings();
    finished.durationSeconds = event.durationSeconds;
    finished.lines = event.mineCount;
    // Steady scroll moves on through the same advance() as the next command, so its steps are
    // taken out of the manual count. With 10 manual, 7 of them steady, and 5 last-word cues, the
    // ratio is 3 / 15 = 0.2.
    const double manual = double(std::max<std::int64_t>(0, event.manualCount - m_steadyAdvances));
    // At least 1, so a run without cues gives a ratio of 0 and no division by zero.
    const double all = double(std::max<std::int64_t>(
        1, event.lastWordCount + event.tailGapCount + event.pauseGapCount + event.manualCount));
    finished.manualCueRatio = manual / all;
    finished.completed = event.kind == Kind::finished;
    report({finished});
    m_steadyAdvances = 0;
}

// --- screen -------------------------------------------------------------------------------

std::vector<TableReadSession::Line> PrompterController::directorLines() const {
    if (!m_host) {
        return {};
    }
    RehearsalDirector* director = m_host->director();
    return director != nullptr ? director->session().lines()
                               : std::vector<TableReadSession::Line>{};
}

void PrompterController::scheduleRefresh() {
    if (m_refreshQueued) {
        return;
    }
    // Further requests before the timer fires are absorbed by this one.
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh, so a change that refresh itself causes can queue another pass.
        m_refreshQueued = false;
        refresh();
    });
}

void PrompterController::refresh() {
    if (!m_isRunning || !m_host) {
        return;
    }
    const RehearsalDirector::State state = m_host->rehearseState();
    const std::vector<TableReadSession::Line> lines = directorLines();
    // Keeps the text last shown and only marks the screen idle, so the reader does not lose the
    // place. In the idle state the screen is not touched at all.
    if (state.kind == StateKind::paused || state.kind == StateKind::finished) {
        PrompterScreen screen = m_screen;
        screen.status = PrompterScreen::Status::idle;
        setScreen(screen);
    } else if (state.kind != StateKind::idle) {
        // The dynamic island layout gets half as many cue words as the others.
        const int cueWords = m_settings.layout == PrompterSettings::Layout::dynamicIsland ? 6 : 12;
        setScreen(PrompterScreen::make(m_display, lines, state, m_host->rehearseAs(),
                                       m_host->isListening(), m_settings.showOtherPartsLines,
                                       cueWords));
    }
    // Called for each state, since leaving the reader's own line is what stops the countdown.
    updateSteadyScroll(state.line, state.kind == StateKind::mine, lines);
}

void PrompterController::rebuildDisplay() {
    if (!m_host) {
        m_display.clear();
        return;
    }
    // Headings are segmented here, unlike in openStartSheet, which only collects the characters
    // that have lines.
    const LineSegmenter::Options options(LineSegmenter::Narration::headings, true,
                                         QStringLiteral("NARRATOR"));
    m_display = LineSegmenter::segments(m_host->scriptElements(), m_host->characterData(), options);
}

void PrompterController::scriptDidChange() {
    if (!m_isRunning) {
        return;
    }
    // Each edit raises the token, so of several waits in progress only the latest finds its own
    // number when it wakes.
    ++m_debounceToken;
    debouncedRebuild(m_debounceToken, m_runToken);
}

QCoro::Task<bool> PrompterController::pause(RunScope& runs, Sleep sleep, double seconds) {
    // A sleep set from outside takes the place of the timer. Either way the answer is whether the
    // wait ran its course; false tells the caller to stop.
    if (sleep) {
        co_return (co_await runs.settle(sleep(seconds))).has_value();
    }
    // An infinite, NaN or negative time means no wait, so llround is never handed a value it
    // cannot convert.
    const double milliseconds = std::isfinite(seconds) ? std::max(0.0, seconds) * 1000.0 : 0.0;
    co_await runs.sleep(std::chrono::milliseconds(std::llround(milliseconds)));
    co_return !runs.isEnded();
}

QCoro::Task<void> PrompterController::debouncedRebuild(std::int64_t debounceToken,
                                                       std::int64_t runToken) {
    const bool waited = co_await pause(m_runs, sleep, debounceSeconds);
    // Anything may have changed during the wait, so everything is checked again. With edits at 0
    // and 0.2 seconds, the first wait ends at 0.3 with an old token and does nothing, and the
    // second rebuilds at 0.5.
    if (!waited || m_debounceToken != debounceToken || m_runToken != runToken || !m_isRunning ||
        !m_host) {
        co_return;
    }
    rebuildDisplay();
    // The reload runs the table read's code, which may take this controller down.
    const QPointer<PrompterController> self(this);
    // While paused only the display is rebuilt; the rehearsal is not reloaded under a reader who
    // has stopped it.
    if (!m_isPaused && m_host->needsReload()) {
        m_host->reloadRehearsal();
    }
    if (self) {
        scheduleRefresh();
    }
}

// --- steady scroll ----------------------------------------------------------------------------

void PrompterController::cancelSteady() {
    // The waiting coroutine holds the same flag through its own shared pointer. Setting it is what
    // stops that coroutine; the reset below merely lets go of this side.
    if (m_steadyTask) {
        *m_steadyTask = true;
    }
    m_steadyTask.reset();
    m_steadyLine.reset();
}

void PrompterController::updateSteadyScroll(std::int64_t line, bool active,
                                            const std::vector<TableReadSession::Line>& lines) {
    if (m_settings.advance != PrompterSettings::Advance::steadyScroll) {
        if (!active) {
            cancelSteady();
        }
        return;
    }
    if (!active) {
        cancelSteady();
        return;
    }
    // Refreshes come several times within one line, and each would otherwise start the countdown
    // from the beginning.
    if (m_steadyLine == line && m_steadyTask) {
        return;
    }
    cancelSteady();
    m_steadyLine = line;
    std::size_t words = 0;
    if (line >= 0 && line < std::int64_t(lines.size())) {
        words = LineAligner::words(lines[std::size_t(line)].segment.text()).size();
    }
    const double speed = std::clamp(m_settings.wordsPerSecond, 0.5, 8.0);
    // Twelve words at 2.5 words a second wait 4.8 seconds. A line without words counts as one, and
    // the clamp keeps the divisor above zero.
    const double delay = double(std::max<std::size_t>(words, 1)) / speed;
    // A new flag for each countdown, so cancelling an old one cannot touch the next.
    m_steadyTask = std::make_shared<bool>(false);
    steadyAdvance(m_steadyTask, delay, m_runToken, line);
}

QCoro::Task<void> PrompterController::steadyAdvance(std::shared_ptr<bool> cancelled, double delay,
                                                    std::int64_t runToken, std::int64_t line) {
    const bool waited = co_await pause(m_runs, sleep, delay);
    if (!waited || *cancelled || m_runToken != runToken || !m_isRunning || !m_host) {
        co_return;
    }
    // The rehearsal may have moved on while the refresh that would cancel this countdown is still
    // queued, so the state is compared directly.
    if (m_host->rehearseState() != RehearsalDirector::State::mine(line)) {
        co_return;
    }
    // The countdown is spent; with the flag gone, updateSteadyScroll can start another one even
    // for the same line.
    m_steadyTask.reset();
    // Counted before advance(), so that a closing event sent during that call already finds this
    // step in the total.
    ++m_steadyAdvances;
    if (RehearsalDirector* director = m_host->director()) {
        director->advance();
    }
}

void PrompterController::restartSteadyScroll() {
    if (!m_isRunning || m_settings.advance != PrompterSettings::Advance::steadyScroll || !m_host) {
        return;
    }
    const RehearsalDirector::State state = m_host->rehearseState();
    if (state.kind != StateKind::mine) {
        return;
    }
    // The countdown starts over for the whole line at the new speed, not for the words that are
    // left. Cancelling first is needed because updateSteadyScroll leaves a running countdown for
    // the same line alone.
    cancelSteady();
    updateSteadyScroll(state.line, true, directorLines());
}

// --- commands -------------------------------------------------------------------------------

void PrompterController::perform(PrompterCommand command) {
    if (!m_host) {
        return;
    }
    RehearsalDirector* director = m_host->director();
    const bool fullScreen = m_settings.layout == PrompterSettings::Layout::fullScreen;
    switch (command) {
        case PrompterCommand::next:
            if (director != nullptr) {
                director->advance();
            }
            break;
        case PrompterCommand::previous:
            if (director != nullptr) {
                director->back();
            }
            break;
        case PrompterCommand::restart: {
            std::optional<qsizetype> element;
            // A run that began at some element restarts at the first line at or after it, as the
            // element itself may be one without a line. If there is none, or the scope is of
            // another kind, the host gets no element.
            if (m_scope && director != nullptr) {
                if (const auto* from = std::get_if<TableReadScope::From>(&m_scope->value)) {
                    for (const auto& line : director->session().lines()) {
                        if (line.segment.elementIndex() >= from->elementIndex) {
                            element = line.segment.elementIndex();
                            break;
                        }
                    }
                }
            }
            m_host->restartRehearsal(element);
            setPaused(false);
            break;
        }
        case PrompterCommand::togglePause:
            // Three cases: a rehearsal that is paused resumes, after the display has caught up
            // with edits; a pause marked only here is just cleared; otherwise the run is paused.
            if (m_host->rehearseState().kind == StateKind::paused) {
                setPaused(false);
                if (m_host->needsReload()) {
                    rebuildDisplay();
                }
                m_host->togglePlayPause();
            } else if (m_isPaused) {
                setPaused(false);
            } else {
                setPaused(true);
                m_host->pauseRun();
            }
            break;
        case PrompterCommand::larger:
            // The step is twice as large in full screen; setFontSize keeps the result within the
            // range of the layout.
            setFontSize(m_fontSize + (fullScreen ? 4 : 2));
            break;
        case PrompterCommand::smaller:
            setFontSize(m_fontSize - (fullScreen ? 4 : 2));
            break;
        case PrompterCommand::close:
            stop();
            break;
        case PrompterCommand::faster:
        case PrompterCommand::slower: {
            const auto controls = m_settings.speedControls();
            if (controls.empty()) {
                break;
            }
            const double sign = command == PrompterCommand::faster ? 1.0 : -1.0;
            // The first control that the settings offer decides what the keys change: the reader's
            // pace by 0.05, or the scroll by half a word a second. Without controls the keys do
            // nothing.
            if (controls.front() == PrompterSettings::SpeedControl::readerSpeed) {
                setPace(m_pace + sign * 0.05);
            } else {
                setWordsPerSecond(m_settings.wordsPerSecond + sign * 0.5);
            }
            break;
        }
    }
}

void PrompterController::saveSettings() {
    if (m_host) {
        m_settings.save(m_host->voiceDefaults(), m_host->projectId());
    }
}

void PrompterController::setFontSize(double size) {
    // The clamped size goes both to the live value and to the saved settings, so the next run
    // starts from what was actually shown.
    const double value = PrompterSettings::clampedSize(m_settings.layout, size);
    setFontSizeValue(value);
    PrompterSettings settings = m_settings;
    settings.fontSize = value;
    setSettings(settings);
    saveSettings();
}

void PrompterController::setWordsPerSecond(double wordsPerSecond) {
    // NaN passes through std::clamp unchanged, so it is caught first.
    const double value = std::isnan(wordsPerSecond) ? 0.5 : std::clamp(wordsPerSecond, 0.5, 8.0);
    const bool changedValue = value != m_settings.wordsPerSecond;
    PrompterSettings settings = m_settings;
    settings.wordsPerSecond = value;
    setSettings(settings);
    saveSettings();
    // Comes after the settings are stored, because the new countdown reads its speed from them. An
    // unchanged value leaves the current countdown running.
    if (changedValue) {
        restartSteadyScroll();
    }
}

void PrompterController::setPace(double pace) {
    if (!m_host) {
        return;
    }
    double value = std::isnan(pace) ? 0.8 : std::clamp(pace, 0.8, 1.5);
    // Values within 0.03 of normal speed snap to it: 1.02 becomes 1.0, while 1.05, one step of the
    // faster command, stays. Others are rounded to hundredths.
    value = std::abs(value - 1.0) <= 0.03 ? 1.0 : std::round(value * 100.0) / 100.0;
    m_host->setPace(value);
    // Read back from the host, so the published pace is the one it holds and not the one asked
    // for. The host is tested again since the call may have unbound it.
    if (m_host) {
        setPaceValue(m_host->casting().pace);
    }
}

void PrompterController::setReaderVolume(double volume) {
    if (m_host) {
        m_host->setReaderVolume(volume);
    }
    // Published as the defaults now report it, which need not be the value passed in.
    setReaderVolumeValue(m_host ? m_host->voiceDefaults().readerVolume()
                                : VoiceDefaults().readerVolume());
}

void PrompterController::setShowOtherPartsLines(bool show) {
    PrompterSettings settings = m_settings;
    settings.showOtherPartsLines = show;
    setSettings(settings);
    saveSettings();
    // PrompterScreen::make takes this setting, so the screen must be built again; the mirror and
    // camera side setters below do not feed it.
    scheduleRefresh();
}

void PrompterController::setMirror(bool mirror) {
    PrompterSettings settings = m_settings;
    settings.mirror = mirror;
    setSettings(settings);
    saveSettings();
}

void PrompterController::setCameraSide(PrompterSettings::CameraSide side) {
    PrompterSettings settings = m_settings;
    settings.cameraSide = side;
    setSettings(settings);
    saveSettings();
}

// --- start sheets ---------------------------------------------------------------------------

void PrompterController::startFromSelection() {
    // The same command ends a run in progress, so it works as a switch.
    if (m_isRunning || m_isShowing) {
        stop();
        return;
    }
    if (!m_host || !m_host->hasEditorView()) {
        return;
    }
    const std::vector<ScriptElement> elements = m_host->scriptElements();
    const ScriptIndex index(elements, {}, false);
    const auto scene = index.scene(m_host->caretParagraph());
    // With the caret outside any scene the read starts at the top of the script.
    const qsizetype start = scene ? scene->elementRange.lowerBound : 0;
    openStartSheet(TableReadScope::from(start), std::nullopt);
}

void PrompterController::openStartSheet(const TableReadScope& scope,
                                        std::optional<qsizetype> preselectAt) {
    if (m_isRunning || m_isShowing) {
        stop();
        return;
    }
    if (!m_host) {
        return;
    }
    const LineSegmenter::Options options(LineSegmenter::Narration::none, true,
                                         QStringLiteral("NARRATOR"));
    const std::vector<LineSegmenter::Segment> segments =
        LineSegmenter::segments(m_host->scriptElements(), m_host->characterData(), options);
    std::vector<QString> characters;
    // Lists each character once, in the order of their first lines.
    for (const auto& segment : segments) {
        if (segment.kind() == LineSegmenter::Kind::line &&
            std::find(characters.begin(), characters.end(), segment.character()) ==
                characters.end()) {
            characters.push_back(segment.character());
        }
    }
    std::set<QString> remembered = m_host->rehearseAs();
    if (remembered.empty()) {
        remembered = m_host->casting().rehearseAs;
    }
    std::set<QString> mine;
    // Names remembered from before that no longer have a line in the script are left out.
    for (const QString& name : remembered) {
        if (std::find(characters.begin(), characters.end(), name) != characters.end()) {
            mine.insert(name);
        }
    }
    if (preselectAt) {
        const auto line = std::find_if(segments.begin(), segments.end(), [&](const auto& s) {
            return s.kind() == LineSegmenter::Kind::line && s.elementIndex() == *preselectAt;
        });
        // A sheet opened on a line makes sure its speaker is chosen. If that character is not
        // among the remembered ones, it replaces them all; if it is, the whole remembered choice
        // stands.
        if (line != segments.end() && !mine.contains(line->character())) {
            mine = {line->character()};
        }
    }
    const VoiceDefaults defaults = m_host->voiceDefaults();
    std::optional<PrompterSettings> settings =
        PrompterSettings::load(defaults, m_host->projectId());
    // A project without saved settings takes the preset last used in any project, and self-tape
    // when there is none or its name is not recognised.
    if (!settings) {
        const auto raw = defaults.defaults().stringForKey(QString::fromLatin1(lastPresetKey));
        const auto preset = raw ? PrompterSettings::presetFromRawValue(*raw) : std::nullopt;
        settings = PrompterSettings(preset.value_or(PrompterSettings::Preset::selfTape));
    }
    std::vector<PrompterDisplayOption> screens = displays ? displays() : systemDisplays();
    const int displayId = screens.empty() ? 0 : screens.front().id;
    auto* sheet =
        new PrompterStartSheetModel(scope, std::move(characters), std::move(screens),
                                    std::move(mine), settings->normalized(), displayId, this);
    // Has to come before the cost line is asked for, as costLineTask drops its answer unless the
    // sheet is the current one.
    setStartSheet(sheet);
    refreshCostLine(*sheet);
}

void PrompterController::cancelStartSheet() {
    setStartSheet(nullptr);
}

std::optional<TableReadLineAction> PrompterController::lineAction(qsizetype elementIndex) {
    // Offers nothing during a run, without an editor, or for a paragraph outside the script.
    if (m_isRunning || !m_host || !m_host->hasEditorView() || elementIndex < 0 ||
        elementIndex >= qsizetype(m_host->scriptElements().size())) {
        return std::nullopt;
    }
    // The action may be triggered after the controller has gone; it then does nothing.
    QPointer<PrompterController> self(this);
    return TableReadLineAction{QStringLiteral("Prompter from Here"), [self, elementIndex] {
                                   if (self) {
                                       self->openStartSheet(TableReadScope::from(elementIndex),
                                                            elementIndex);
                                   }
                               }};
}

void PrompterController::readWholeScript() {
    if (!m_isRunning) {
        return;
    }
    // Copied before stop(), since the old run is taken down and its signals go out before the new
    // one is set up.
    const std::set<QString> mine = m_mine;
    const std::optional<int> remembered = m_displayId;
    const PrompterSettings settings = m_settings;
    stop();
    std::vector<PrompterDisplayOption> screens = displays ? displays() : systemDisplays();
    int displayId = screens.empty() ? 0 : screens.front().id;
    // The display of the old run is kept even if it is no longer listed; begin then sizes the text
    // by the first display.
    if (remembered) {
        displayId = *remembered;
    }
    // This sheet is never shown and only carries the arguments of begin, which does not read the
    // character list, so that is left empty.
    const PrompterStartSheetModel sheet(TableReadScope::wholeScript(), {}, std::move(screens), mine,
                                        settings, displayId);
    begin(sheet);
}

void PrompterController::refreshCostLine(PrompterStartSheetModel& sheet) {
    if (!m_host) {
        return;
    }
    // A cost line is fetched only when the other parts are read aloud by the app; for the other
    // choices an earlier line is removed.
    if (sheet.settings().otherParts != PrompterSettings::OtherParts::vivevodReads) {
        sheet.setCostLine(std::nullopt);
        return;
    }
    costLineTask(QPointer<PrompterStartSheetModel>(&sheet), sheet.mine());
}

QCoro::Task<void> PrompterController::costLineTask(QPointer<PrompterStartSheetModel> sheet,
                                                   std::set<QString> mine) {
    const TableReadScope scope = sheet->scope();
    const auto line = co_await m_runs.settle(m_host->prompterCostLine(scope, mine));
    // The sheet may have been closed or replaced while the cost was worked out, or another set of
    // characters chosen. The answer is then stale and is dropped; mine was passed by value to make
    // that comparison possible.
    if (!line || !sheet || m_startSheet != sheet || sheet->mine() != mine) {
        co_return;
    }
    sheet->setCostLine(*line);
}

// --- published setters ----------------------------------------------------------------------

void PrompterController::setStartSheet(PrompterStartSheetModel* sheet) {
    if (m_startSheet == sheet) {
        return;
    }
    PrompterStartSheetModel* old = m_startSheet;
    m_startSheet = sheet;
    if (old != nullptr) {
        // Deleted later and not at once, because the call may come from the old sheet itself or
        // from code still holding a reference to it, as begin does.
        old->deleteLater();
    }
    emit changed(Property::startSheet);
}

void PrompterController::setShowing(bool value) {
    if (m_isShowing != value) {
        // Stored before the signal, here and in the setters below, so a listener that reads the
        // property back sees the new value, and one that sets the same value again causes no
        // second signal.
        m_isShowing = value;
        emit changed(Property::isShowing);
    }
}

void PrompterController::setRunning(bool value) {
    if (m_isRunning != value) {
        m_isRunning = value;
        emit changed(Property::isRunning);
    }
}

void PrompterController::setSettings(const PrompterSettings& value) {
    if (m_settings != value) {
        m_settings = value;
        emit changed(Property::settings);
    }
}

void PrompterController::setScreen(const PrompterScreen& value) {
    if (m_screen != value) {
        m_screen = value;
        emit changed(Property::screen);
    }
}

void PrompterController::setFontSizeValue(double value) {
    if (m_fontSize != value) {
        m_fontSize = value;
        emit changed(Property::fontSize);
    }
}

void PrompterController::setPaused(bool value) {
    if (m_isPaused != value) {
        m_isPaused = value;
        emit changed(Property::isPaused);
    }
}

void PrompterController::setReaderVolumeValue(double value) {
    if (m_readerVolume != value) {
        m_readerVolume = value;
        emit changed(Property::readerVolume);
    }
}

void PrompterController::setPaceValue(double value) {
    if (m_pace != value) {
        m_pace = value;
        emit changed(Property::pace);
    }
}

}  // namespace vivevod

namespace vivevod {
// Defaulted out of line, so the destructor's code is generated here.
PrompterReadHost::~PrompterReadHost() = default;
}  // namespace vivevod
