// Rehearsals and prompter runs: the start after the gates, listening and its permission, the
// director and its hooks, the rehearsal dimming, the microphone level, the notices, the summary,
// the editor's rehearsal line action and the reload after edits.

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/ReadAloudLayers.h"
#include "model/ScriptIndex.h"
#include "platform/UserDefaults.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadMenuState.h"
#include "tableread/TableReadNowPlaying.h"

#include <QTextDocument>

#include <algorithm>

namespace vivevod {
namespace {

// Leads rehearsals and prompter runs from their start to the summary. startRehearsal sets the
// visible state at once, runRehearsalStart waits for the casting, the permission and the gates,
// and startDirector then makes the director that leads the run. The director reports through
// hooks, which the controller turns into published state, dimming, the microphone mark and the
// notice. A wait can outlast its run, so the session's address and the number in m_rehearseRun
// tell the current run from an earlier one. An edited script is taken up by a new director that
// resumes from the old one's state.
constexpr int kMicTickMilliseconds = 100;
constexpr const char* kRehearseLanguage = "en-US";

using NoteAction = TableReadSession::Attention::Action;
using ActionKind = TableReadSession::Attention::Action::Kind;

// Scene indexes count from 0 and labels from 1, so 3 is shown as Scene 4.
NoteAction nextSceneAction(qsizetype next) {
    NoteAction action = NoteAction::of(ActionKind::nextScene);
    action.label = QStringLiteral("Scene %1").arg(next + 1);
    return action;
}

// There is no default label, so a compiler can point out a status added later. notDetermined and
// values outside the enum both reach the last return.
RehearsalDirector::Permission directorPermission(RehearsePermissionStatus status) {
    switch (status) {
        case RehearsePermissionStatus::granted:
            return RehearsalDirector::Permission::granted;
        case RehearsePermissionStatus::denied:
            return RehearsalDirector::Permission::denied;
        case RehearsePermissionStatus::notDetermined:
            break;
    }
    return RehearsalDirector::Permission::notDetermined;
}

// "MARY ANN" reads "Mary Ann".
QString capitalizedWords(const QString& name) {
    QString out = name.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isLetter()) {
            if (start) {
                c = c.toUpper();
            }
            start = false;
        } else {
            // Whitespace alone starts a new word. After another non-letter the next letter stays
            // small, so O'BRIEN becomes O'brien and 2ND becomes 2nd.
            start = c.isSpace();
        }
    }
    return out;
}

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

}  // namespace

// Returns a reference to one function object shared by all controllers, so assigning to the result
// installs the handler. It is empty until then, which directorEvent tests for.
std::function<void(const RehearsalDirector::Event&, const std::optional<TableReadScope>&)>&
TableReadController::rehearsalEventHandler() {
    static std::function<void(const RehearsalDirector::Event&,
                              const std::optional<TableReadScope>&)>
        handler;
    return handler;
}

// --- published setters

void TableReadController::setRehearsing(bool value) {
    if (m_isRehearsing != value) {
        m_isRehearsing = value;
        emit changed(Property::isRehearsing);
    }
}

// A new state also clears the matched offset, which belongs to the line spoken before. The signal
// for the state goes out first, so its listeners can still see the old offset.
void TableReadController::setRehearseState(const RehearseState& value) {
    const RehearseState old = m_rehearseState;
    if (old == value) {
        return;
    }
    m_rehearseState = value;
    emit changed(Property::rehearseState);
    setMatchedLineOffset(std::nullopt);
}

void TableReadController::setMatchedLineOffset(std::optional<std::int64_t> value) {
    if (m_matchedLineOffset != value) {
        m_matchedLineOffset = value;
        emit changed(Property::matchedLineOffset);
    }
}

void TableReadController::setRehearseAs(std::set<QString> value) {
    if (m_rehearseAs != value) {
        m_rehearseAs = std::move(value);
        emit changed(Property::rehearseAs);
    }
}

void TableReadController::setListening(bool value) {
    if (m_isListening != value) {
        m_isListening = value;
        emit changed(Property::isListening);
    }
}

void TableReadController::setMicActivity(double value) {
    if (m_micActivity != value) {
        m_micActivity = value;
        emit changed(Property::micActivity);
    }
}

void TableReadController::setRehearseNote(std::optional<Attention> value) {
    if (m_rehearseNote != value) {
        m_rehearseNote = std::move(value);
        emit changed(Property::rehearseNote);
    }
}

void TableReadController::setRehearseSummary(std::optional<RehearseSummary> value) {
    if (m_rehearseSummary != value) {
        m_rehearseSummary = std::move(value);
        emit changed(Property::rehearseSummary);
    }
}

void TableReadController::setPrompterRun(std::optional<PrompterRun> value) {
    if (m_prompterRun != value) {
        m_prompterRun = value;
        emit changed(Property::prompterRun);
    }
}

// --- persisted listening settings

void TableReadController::setPatience(Patience patience) {
    const Patience old = m_patience;
    if (old == patience) {
        return;
    }
    m_patience = patience;
    emit changed(Property::patience);
    m_defaults.setString(QString::fromLatin1(patienceKey), RehearsalDirector::rawValue(patience));
    if (m_director) {
        m_director->setPatience(patience);
    }
}

void TableReadController::setFloatAtTop(bool atTop) {
    if (m_floatAtTop != atTop) {
        m_floatAtTop = atTop;
        emit changed(Property::floatAtTop);
    }
    // Written even when the value is the same, so the setting is stored after the first call,
    // whatever it was before.
    m_defaults.setBool(QString::fromLatin1(floatAtTopKey), atTop);
}

void TableReadController::setReaderVolume(double volume) {
    m_voiceDefaults.setReaderVolume(volume);
    if (m_session) {
        // The player gets the volume read back from the settings and not the argument, so it plays
        // at the value they hold.
        m_session->player().setVolume(m_voiceDefaults.readerVolume());
    }
}

// --- questions

bool TableReadController::wantsListening() const {
    return !m_prompterRun || m_prompterRun->advance == PrompterRun::Advance::followVoice;
}

bool TableReadController::isListeningForMine() const {
    return m_isRehearsing && m_isListening && m_rehearseState.kind == RehearseState::Kind::mine;
}

// Gives -1 for a paragraph that lies in no scene. Such an index can be used as a scene scope, and
// finishRehearsal calls it Opening.
qsizetype TableReadController::sceneIndexOfParagraph(qsizetype paragraph) const {
    const ScriptIndex index(scriptElements(), {}, false);
    if (const std::optional<ScriptIndex::Scene> scene = index.scene(paragraph)) {
        return scene->index;
    }
    return -1;
}

// Only a run over one scene can have a next one; the other scopes give nullopt. In a script of 5
// scenes the opening at -1 leads to 0, and index 4 has no successor.
std::optional<qsizetype> TableReadController::nextSceneIndex() const {
    if (!m_scope) {
        return std::nullopt;
    }
    const auto* scene = std::get_if<Scope::Scene>(&m_scope->value);
    if (scene == nullptr) {
        return std::nullopt;
    }
    const ScriptIndex index(scriptElements(), {}, false);
    if (scene->index + 1 < qsizetype(index.scenes.size())) {
        return scene->index + 1;
    }
    return std::nullopt;
}

// --- starting

bool TableReadController::startRehearsal(const Scope& scope,
                                         const std::optional<std::set<QString>>& mine,
                                         const std::optional<PrompterRun>& prompterRun) {
    if (!m_host) {
        return false;
    }
    if (m_isRehearsing) {
        // Must come before setPrompterRun: the old director can still send events while it stops,
        // and directorEvent chooses their receiver by m_prompterRun.
        tearDownRehearsal();
    }
    setPrompterRun(prompterRun);
    // The reader volume applies only when a prompter run has the other parts read aloud. Other
    // runs set 1.0 outright, because a session kept from before may still be turned down.
    const double volume =
        prompterRun && prompterRun->otherParts == PrompterRun::OtherParts::vivevodReads
            ? m_voiceDefaults.readerVolume()
            : 1.0;
    if (m_session) {
        m_session->player().setVolume(volume);
    }
    // Marks this start as the latest. An earlier runRehearsalStart that is still waiting finds
    // another number and gives up.
    const std::int64_t run = ++m_rehearseRun;
    if (mine) {
        setRehearseAs(*mine);
    }
    TableReadMenuState::shared().setActiveController(this);
    updateMenu();
    setScope(scope);
    setActive(true);
    setRehearsing(true);
    setNeedsReload(false);
    setRehearseSummary(std::nullopt);
    // A narration chosen beforehand, by the casting sheet or a deferred reopen, is kept.
    if (!m_rehearseNarration) {
        m_rehearseNarration = LineSegmenter::Narration::none;
    }
    TableReadSession& session = ensureSession();
    // A session made just now plays the other parts at the run's volume too.
    session.player().setVolume(volume);
    runRehearsalStart(this, scope, &session, run);
    return true;
}

QCoro::Task<void> TableReadController::runRehearsalStart(TableReadController* self, Scope scope,
                                                         TableReadSession* session,
                                                         std::int64_t run) {
    const std::vector<ScriptElement> elements = self->scriptElements();
    // Taken together with the elements before the first wait, so the version recorded later is
    // that of the text being read, even if the script is edited meanwhile.
    const std::uint64_t textVersion = self->m_textVersion;
    co_await self->resolveCasting(elements);
    if (self->m_runs.isEnded()) {
        co_return;
    }
    // Parts already picked come first. Otherwise the saved casting supplies them, which is why it
    // has to be resolved before this.
    if (self->m_rehearseAs.empty()) {
        self->setRehearseAs(self->m_casting.rehearseAs);
    }
    // A run that doesn't advance by voice starts without bringing up the permission question.
    if (self->wantsListening()) {
        co_await self->resolvePermissions();
        if (self->m_runs.isEnded()) {
            co_return;
        }
    }
    // isEnded speaks only for the controller. The session may also have been replaced, or the
    // rehearsal ended or begun again, and this start must then do nothing more.
    if (self->m_session.get() != session || !self->m_isRehearsing || self->m_rehearseRun != run) {
        co_return;
    }
    std::vector<LineSegmenter::Segment> segments = self->rehearsalSegments(scope, elements);
    const std::int64_t origin = TableReadController::origin(scope, segments);
    self->m_voiceDefaults.setScriptTitle(self->m_documentTitle, self->m_projectId);
    // Both are called by the runs that take the read on and by the sheets they open, always while
    // the controller is.
    std::function<bool()> isCurrent = [self, session, run] {
        return self->m_session.get() == session && self->m_rehearseRun == run;
    };
    // Repeats the test because a sheet may call it long after it was made. It holds its own copy
    // of the segments, along with the version they came from.
    Action go = [self, session, run, segments, origin, textVersion] {
        if (self->m_session.get() != session || self->m_rehearseRun != run ||
            !self->m_isRehearsing) {
            return;
        }
        self->m_readTextVersion = textVersion;
        self->startDirector(session, segments, origin, false);
    };
    co_await self->confirmAndStart(std::move(scope), std::move(segments), std::move(go),
                                   std::move(isCurrent));
}

// Settles the permission once; later calls return at once. Without a permissions object listening
// counts as denied. The notice is refreshed before the wait, while m_permissionsResolved is still
// false, so the note about local listening can show during the question.
QCoro::Task<void> TableReadController::resolvePermissions() {
    if (m_permissionsResolved) {
        co_return;
    }
    updateRehearseNote();
    std::shared_ptr<RehearsePermissioning> permissions =
        m_factories.permissions ? m_factories.permissions() : nullptr;
    RehearsePermissionStatus status =
        permissions ? permissions->currentStatus() : RehearsePermissionStatus::denied;
    if (permissions && status == RehearsePermissionStatus::notDetermined) {
        const std::optional<RehearsePermissionStatus> asked =
            co_await m_runs.settle(holding(permissions, permissions->request()));
        if (!asked) {
            co_return;  // the controller is going
        }
        status = *asked;
    }
    m_permissionStatus = status;
    m_permissionsResolved = true;
    updateRehearseNote();
}

// When nobody reads the other parts, only the spoken lines of the chosen characters remain:
// headings, narration and the other characters' lines are left out, so positions count the
// remaining lines alone.
std::vector<LineSegmenter::Segment> TableReadController::rehearsalSegments(
    const Scope& scope, const std::vector<ScriptElement>& elements) const {
    std::vector<LineSegmenter::Segment> all = segments(scope, elements);
    if (m_prompterRun && m_prompterRun->otherParts == PrompterRun::OtherParts::nobody) {
        std::erase_if(all, [&](const LineSegmenter::Segment& segment) {
            return segment.kind() != LineSegmenter::Kind::line ||
                   !m_rehearseAs.contains(segment.character());
        });
    }
    return all;
}

// --- the director

void TableReadController::startDirector(TableReadSession* session,
                                        std::vector<LineSegmenter::Segment> segments,
                                        std::int64_t origin, bool resuming) {
    if (!m_session || m_session.get() != session) {
        return;
    }
    // Stays empty when there is no old director, and the new one then starts afresh even if
    // resuming was asked for.
    std::optional<RehearsalDirector::ResumeState> resume;
    if (std::unique_ptr<RehearsalDirector> old = std::move(m_director)) {
        // The old director's last state change is not this run's.
        old->onStateChange = nullptr;
        old->onMatchedWordsChange = nullptr;
        old->onEvent = nullptr;
        if (resuming) {
            resume = old->stopForResume();
        } else {
            old->stop();
        }
    }
    // The follower is null when the run doesn't want to listen or no factory is set. Whether the
    // run really listens is asked of the director after its start.
    std::shared_ptr<SpeechFollower> follower =
        wantsListening() && m_factories.follower ? m_factories.follower() : nullptr;
    RehearsalDirector::Clock clock =
        m_factories.clock
            ? RehearsalDirector::Clock(m_factories.clock)
            : RehearsalDirector::Clock([] { return QDateTime::currentDateTimeUtc(); });
    auto director = std::make_unique<RehearsalDirector>(
        m_session, std::move(follower), QString::fromLatin1(kRehearseLanguage), m_patience, clock,
        RehearsalDirector::systemSleep());
    QPointer<TableReadController> self(this);
    director->onStateChange = [self](const RehearseState& state) {
        if (self) {
            self->directorStateChanged(state);
        }
    };
    director->onMatchedWordsChange = [self](const std::vector<WordTiming>& words) {
        if (self) {
            self->matchedWordsChanged(words);
        }
    };
    director->onEvent = [self](const RehearsalDirector::Event& event) {
        if (self) {
            self->directorEvent(event);
        }
    };
    // Stored before start is called, because start can report a state at once and
    // directorStateChanged reads m_director. The start time is set early for the same reason: a
    // run that finishes immediately takes its duration from it.
    m_director = std::move(director);
    if (!resuming) {
        m_rehearseStartedAt = clock();
    }
    m_rehearseLastMatchAt.reset();
    m_director->start(segments, m_casting, m_rehearseAs, origin,
                      directorPermission(m_permissionStatus), resume);
    if (!m_director) {
        return;  // the start ended the run
    }
    if (m_session) {
        connectSession(m_session.get());  // heard after the director
    }
    setListening(m_director->isListening());
    setLines(m_session->lines());
    rebuildMarkers();
    if (m_nowPlaying) {
        m_nowPlaying->attach(*this);
    }
    applyRehearsalDim();
    m_micTimer.start(kMicTickMilliseconds);
    updateRehearseNote();
    updateMenu();
}

// Brings the panel, the page and the menu into line with the director's state. It is called from
// inside the director, so the director must not be destroyed here. A finished run therefore gets
// its summary and keeps its director, which restartRehearsal can use again.
void TableReadController::directorStateChanged(const RehearseState& state) {
    setRehearseState(state);
    setListening(m_director && m_director->isListening());
    using Kind = RehearseState::Kind;
    switch (state.kind) {
        case Kind::mine: {
            if (!m_director) {
                break;
            }
            // The director's own list is used, since m_lines is brought up to date only after
            // start has returned and this can run during it.
            const std::vector<Line>& lines = m_director->session().lines();
            if (state.line < 0 || state.line >= std::int64_t(lines.size())) {
                break;
            }
            const Line& line = lines[std::size_t(state.line)];
            setCurrentLine(line);
            if (m_host) {
                TableReadDisplay& display = TableReadDisplay::of(m_host);
                if (const auto paragraph = display.paragraph(line)) {
                    display.setReadRange(paragraph->second);
                    display.centerParagraph(paragraph->second, !TableReadDisplay::reducesMotion());
                } else {
                    // The line has no paragraph to show any more, so the old marks are cleared and
                    // don't stay on the wrong place.
                    display.setReadRange(std::nullopt);
                    display.setWord(std::nullopt);
                }
                // The mark begins a line at full strength while listening and at 0 when lines are
                // cued by hand.
                display.ensureMarkersView().setMic(state.line, m_isListening ? 1.0 : 0.0);
            }
            break;
        }
        case Kind::partner:
        case Kind::paused:
            setMicOff();
            if (m_host) {
                TableReadDisplay::of(m_host).setWord(std::nullopt);
            }
            setMicActivity(0);
            break;
        // Unlike partner and paused, the gap leaves the marked word where it is.
        case Kind::cueGap:
            setMicOff();
            setMicActivity(0);
            break;
        case Kind::idle:
        case Kind::preparing:
            break;
        case Kind::finished:
            setMicOff();
            setMicActivity(0);
            finishRehearsal();
            break;
    }
    applyRehearsalDim();
    updateRehearseNote();
    updateMenu();
}

// Looks the display and its markers up without asking for them to be made; if either is null,
// there is no mark to switch off.
void TableReadController::setMicOff() {
    if (!m_host) {
        return;
    }
    if (TableReadDisplay* display = TableReadDisplay::find(m_host)) {
        if (TableReadMarkersView* markers = display->markersView()) {
            markers->setMic(std::nullopt, 0);
        }
    }
}

// Marks the word heard last. Its position refers to the segment's text, which may differ from the
// paragraph as written, so it is turned into a word number in the one and looked up by that number
// in the other.
void TableReadController::matchedWordsChanged(const std::vector<WordTiming>& words) {
    if (!m_host) {
        return;
    }
    TableReadDisplay& display = TableReadDisplay::of(m_host);
    if (words.empty()) {
        display.setWord(std::nullopt);
        return;
    }
    const WordTiming& last = words.back();
    if (m_rehearseState.kind != RehearseState::Kind::mine || !m_director) {
        return;
    }
    const std::vector<Line>& lines = m_director->session().lines();
    if (m_rehearseState.line < 0 || m_rehearseState.line >= std::int64_t(lines.size())) {
        return;
    }
    const Line& line = lines[std::size_t(m_rehearseState.line)];
    const auto paragraph = display.paragraph(line);
    if (!paragraph) {
        return;
    }
    const std::vector<Utf16Range> spoken = LineAligner::wordRanges(line.segment.text());
    const std::vector<Utf16Range> written = LineAligner::wordRanges(paragraph->first);
    // The recogniser's word ranges are clamped into the line before use.
    const std::int64_t location =
        std::clamp<std::int64_t>(last.location, 0, line.segment.text().size());
    std::optional<std::size_t> index;
    // Takes the first word that ends after the location. If the words end at 1, 6 and 10, a match
    // at 2 gives index 1, and so does one at 1, the gap before that word. A location at the very
    // end finds no word.
    for (std::size_t i = 0; i < spoken.size(); ++i) {
        if (spoken[i].end() > location) {
            index = i;
            break;
        }
    }
    // Word numbers correspond only while both texts have equally many words; otherwise no word is
    // marked. The written ranges count from the paragraph's start, so its location is added.
    if (index && spoken.size() == written.size() && *index < written.size()) {
        display.setWord(TextRange{paragraph->second.location + written[*index].location,
                                  written[*index].length});
    } else {
        display.setWord(std::nullopt);
    }
    // micTick measures the fall of the microphone level from this moment.
    m_rehearseLastMatchAt =
        m_factories.clock ? m_factories.clock() : QDateTime::currentDateTimeUtc();
    setMicActivity(1.0);
    // Publishes where the last match ends: location 2 and length 4 give 6. Only values below zero
    // are cut off here, while the location used for the mark was also held to the line's length.
    setMatchedLineOffset(std::max<std::int64_t>(0, last.location + last.length));
}

// A plain rehearsal reports to the handler shared by all controllers, a prompter run to this
// controller's onPrompterEvent. The scope is copied first, so the handler keeps a steady value
// even if it changes m_scope.
void TableReadController::directorEvent(const RehearsalDirector::Event& event) {
    if (!m_prompterRun) {
        if (rehearsalEventHandler()) {
            const std::optional<Scope> scope = m_scope;
            rehearsalEventHandler()(event, scope);
        }
    } else if (onPrompterEvent) {
        onPrompterEvent(event);
    }
}

// --- dimming and the microphone level

void TableReadController::applyRehearsalDim() {
    if (!m_host || !m_isRehearsing || !m_director) {
        return;
    }
    TableReadDisplay& display = TableReadDisplay::of(m_host);
    ReadAloudLayers::RehearseDim dim;
    for (const Line& line : m_director->session().lines()) {
        if (line.segment.kind() == LineSegmenter::Kind::heading) {
            continue;
        }
        const auto paragraph = display.paragraph(line);
        if (!paragraph) {
            continue;
        }
        (line.role == TableReadSession::Role::writer ? dim.mine : dim.others)
            .push_back(paragraph->second);
    }
    // This runs at each change of state, so the layers are touched only when the lists really
    // differ.
    if (m_host.readAloud->rehearseDim() != dim) {
        m_host.readAloud->setRehearseDim(std::move(dim));
    }
}

void TableReadController::removeRehearsalDim() {
    if (m_host) {
        m_host.readAloud->removeRehearseDim();
    }
}

// The level falls in a straight line from 1 to 0 within 1.5 seconds of the last match: 0.6 seconds
// after it, 0.6 is left. Without a match so far it is held at 0.
void TableReadController::micTick() {
    if (!m_rehearseLastMatchAt) {
        if (m_micActivity != 0) {
            setMicActivity(0);
        }
        return;
    }
    const QDateTime now = m_factories.clock ? m_factories.clock() : QDateTime::currentDateTimeUtc();
    const double level = std::max(0.0, 1.0 - secondsBetween(*m_rehearseLastMatchAt, now) / 1.5);
    // Once the level rests at 0 the difference vanishes, so listeners aren't woken at each tick.
    if (std::abs(level - m_micActivity) > 0.001) {
        setMicActivity(level);
    }
    if (m_host && m_rehearseState.kind == RehearseState::Kind::mine && m_isListening) {
        // The mark on the page stays between 0.35 and 1 while the level lies between 0 and 1, so
        // it remains visible when nothing is heard: a level of 0.6 gives 0.74.
        TableReadDisplay::of(m_host).ensureMarkersView().setMic(m_rehearseState.line,
                                                                0.65 * level + 0.35);
    }
}

// --- notices and the summary

void TableReadController::updateRehearseNote() {
    if (!m_isRehearsing) {
        setRehearseNote(std::nullopt);
        return;
    }
    if (m_rehearseAs.empty()) {
        setRehearseNote(Attention{Attention::Level::required,
                                  QStringLiteral("Pick the part you read"),
                                  {NoteAction::of(ActionKind::pickAPart)}});
        return;
    }
    if (m_prompterRun) {
        updatePrompterNote();
        return;
    }
    // Reads m_director without a test, so the condition below must check the pointer first. Until
    // there is a director the lines aren't known and this notice is passed over.
    const auto writerHasLines = [this] {
        const std::vector<Line>& lines = m_director->session().lines();
        return std::any_of(lines.begin(), lines.end(), [](const Line& line) {
            return line.role == TableReadSession::Role::writer;
        });
    };
    if (m_director && !writerHasLines()) {
        Attention note{Attention::Level::attention,
                       QStringLiteral("Nothing for you to read in this scene"),
                       {NoteAction::of(ActionKind::pickAPart)}};
        if (const std::optional<qsizetype> next = nextSceneIndex()) {
            note.actions.push_back(nextSceneAction(*next));
        }
        setRehearseNote(std::move(note));
        return;
    }
    if (!m_permissionsResolved) {
        setRehearseNote(Attention{
            Attention::Level::note,
            QStringLiteral("Rehearse listens on this computer only; nothing you say is sent "
                           "anywhere."),
            {}});
        return;
    }
    // useManualCues sets the flag and calls this method again, which takes the hint away.
    if (m_isListening || m_manualCuesAcknowledged) {
        setRehearseNote(std::nullopt);
        return;
    }
    if (m_permissionStatus != RehearsePermissionStatus::granted) {
        setRehearseNote(Attention{Attention::Level::note,
                                  QStringLiteral("Listening is off · cue each line yourself"),
                                  {NoteAction::of(ActionKind::turnOnListening),
                                   NoteAction::of(ActionKind::useManualCues)}});
        return;
    }
    // The permission is granted here and still nothing listens, so turning listening on isn't
    // offered.
    setRehearseNote(Attention{
        Attention::Level::note,
        QStringLiteral("Speech recognition isn't available here · cue each line yourself"),
        {NoteAction::of(ActionKind::useManualCues)}});
}

// updateRehearseNote calls this once a part is picked, so the names in the text aren't empty.
// Missing listening is mentioned only when a director exists and the run follows the voice; a run
// that advances otherwise gets no word about it.
void TableReadController::updatePrompterNote() {
    const bool writerHasLines =
        m_director &&
        std::any_of(m_director->session().lines().begin(), m_director->session().lines().end(),
                    [](const Line& line) { return line.role == TableReadSession::Role::writer; });
    if (m_director && !writerHasLines) {
        QStringList names(m_rehearseAs.begin(), m_rehearseAs.end());  // a set: sorted
        Attention note{
            Attention::Level::attention,
            names.join(QStringLiteral(" & ")) + QStringLiteral(" has no lines from here on"),
            {NoteAction::of(ActionKind::pickAPart)}};
        if (!m_scope || !m_scope->isWholeScript()) {
            note.actions.push_back(NoteAction::of(ActionKind::readWholeScript));
        }
        setRehearseNote(std::move(note));
        return;
    }
    const bool listens = wantsListening();
    if (listens && !m_permissionsResolved) {
        setRehearseNote(Attention{
            Attention::Level::note,
            QStringLiteral("Prompter listens on this computer only; nothing you say is sent "
                           "anywhere."),
            {}});
        return;
    }
    if (listens && m_director && !m_isListening) {
        if (m_permissionStatus != RehearsePermissionStatus::granted) {
            setRehearseNote(Attention{Attention::Level::note,
                                      QStringLiteral("Listening is off"),
                                      {NoteAction::of(ActionKind::turnOnListening)}});
        } else {
            setRehearseNote(Attention{Attention::Level::note,
                                      QStringLiteral("Speech recognition isn't available here"),
                                      {}});
        }
        return;
    }
    setRehearseNote(std::nullopt);
}

// The label follows the scope: scene index 2 reads Scene 3, a negative one Opening and a range
// Selection. Other scopes keep the document's title.
void TableReadController::finishRehearsal() {
    QString label = m_documentTitle;
    if (m_scope) {
        if (const auto* scene = std::get_if<Scope::Scene>(&m_scope->value)) {
            label = scene->index < 0 ? QStringLiteral("Opening")
                                     : QStringLiteral("Scene %1").arg(scene->index + 1);
        } else if (std::holds_alternative<Scope::Range>(m_scope->value)) {
            label = QStringLiteral("Selection");
        }
    }
    const QDateTime now = m_factories.clock ? m_factories.clock() : QDateTime::currentDateTimeUtc();
    const QDateTime started = m_rehearseStartedAt.value_or(now);
    // Without a recorded start the duration is 0, and a clock that was set back can't make it
    // negative.
    const double duration = std::max(0.0, secondsBetween(started, now));
    setRehearseSummary(RehearseSummary{label, duration, nextSceneIndex().has_value()});
}

// --- the editor's entries

void TableReadController::rehearseScene(const std::set<QString>& mine) {
    if (!m_host) {
        return;
    }
    const qsizetype paragraph =
        m_isActive && m_currentLine ? m_currentLine->segment.elementIndex() : caretParagraph();
    startRehearsal(Scope::scene(sceneIndexOfParagraph(paragraph)), mine, std::nullopt);
}

// During a rehearsal it offers a restart, but only for a paragraph that the director has a line
// for. Otherwise it offers a rehearsal from a spoken line as that line's character. nullopt means
// that there is nothing to offer. The actions may be kept for a while, so they hold the controller
// weakly.
std::optional<TableReadLineAction> TableReadController::rehearseAction(qsizetype elementIndex) {
    const std::vector<ScriptElement> elements = scriptElements();
    if (elementIndex < 0 || elementIndex >= qsizetype(elements.size())) {
        return std::nullopt;
    }
    QPointer<TableReadController> self(this);
    if (m_isRehearsing) {
        if (!m_director) {
            return std::nullopt;
        }
        const std::vector<Line>& lines = m_director->session().lines();
        if (std::none_of(lines.begin(), lines.end(), [&](const Line& line) {
                return line.segment.elementIndex() == elementIndex;
            })) {
            return std::nullopt;
        }
        return TableReadLineAction{QStringLiteral("Again from here"), [self, elementIndex] {
                                       if (self) {
                                           self->restartRehearsal(elementIndex);
                                       }
                                   }};
    }
    const std::vector<LineSegmenter::Segment> all = readSegments(elements);
    const auto segment =
        std::find_if(all.begin(), all.end(), [&](const LineSegmenter::Segment& each) {
            return each.elementIndex() == elementIndex && each.kind() == LineSegmenter::Kind::line;
        });
    if (segment == all.end()) {
        return std::nullopt;
    }
    // The chosen parts are kept if the line's character is among them, and otherwise that
    // character is read alone. With A and B chosen, a line of B keeps both, while a line of C
    // gives just C.
    std::set<QString> names = m_rehearseAs.empty() ? m_casting.rehearseAs : m_rehearseAs;
    if (!names.contains(segment->character())) {
        names = {segment->character()};
    }
    return TableReadLineAction{
        QStringLiteral("Rehearse from here as ") + capitalizedWords(segment->character()),
        [self, elementIndex, names] {
            if (self) {
                self->startRehearsal(Scope::from(elementIndex), names, std::nullopt);
            }
        }};
}

// The deferred reopen is dropped first, since applyCasting can end in reopenDeferred and would
// start that read just before this rehearsal. The narration is set ahead so that startRehearsal
// finds it.
void TableReadController::applyCastingSheet(const CastingSheetModel& model) {
    m_deferredReopen.reset();
    m_rehearseNarration = model.rehearseNarration();
    applyCasting(model);
    rehearseScene(model.me());
}

// --- restarts and reloads

void TableReadController::restartRehearsal(qsizetype elementIndex) {
    if (!m_director) {
        return;
    }
    const std::vector<Line>& lines = m_director->session().lines();
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const Line& each) {
        return each.segment.elementIndex() == elementIndex;
    });
    if (line == lines.end()) {
        return;
    }
    setRehearseSummary(std::nullopt);
    m_director->restart(std::int64_t(line - lines.begin()));
}

void TableReadController::restartRehearsalFromTop() {
    if (!m_director || m_director->session().lines().empty()) {
        return;
    }
    setRehearseSummary(std::nullopt);
    // From the top counts as a new run-through, so its duration starts here, unlike in
    // restartRehearsal.
    m_rehearseStartedAt = m_factories.clock ? m_factories.clock() : QDateTime::currentDateTimeUtc();
    m_director->restart(0);
}

// Takes an edited script into the run. When the cloud would need a connection, the restart goes
// ahead only if the partner's lines are already cached; otherwise the run keeps its present text
// and the connection message is shown.
void TableReadController::reloadRehearsal() {
    if (!m_isRehearsing || !m_session || !m_scope) {
        return;
    }
    TableReadSession* session = m_session.get();
    std::vector<LineSegmenter::Segment> segments = rehearsalSegments(*m_scope, scriptElements());
    if (!cloudNeedsConnection()) {
        restartAfterReload(session, std::move(segments), m_textVersion);
        return;
    }
    reloadRehearsalWhenCached(this, session, std::move(segments), m_textVersion);
}

QCoro::Task<void> TableReadController::reloadRehearsalWhenCached(
    TableReadController* self, TableReadSession* session,
    std::vector<LineSegmenter::Segment> segments, std::uint64_t textVersion) {
    // Passes a copy, because partnerLinesCached strikes lines from its list and the restart needs
    // all of them.
    const bool cached = co_await self->partnerLinesCached(segments);
    if (self->m_runs.isEnded() || self->m_session.get() != session || !self->m_isRehearsing) {
        co_return;
    }
    if (cached) {
        self->restartAfterReload(session, std::move(segments), textVersion);
    } else {
        self->showCloudNeedsConnection();
    }
}

// The writer speaks the chosen characters' lines, so these need no audio and are taken out before
// the cache is asked. Headings, narration and the other characters' lines stay in the check.
QCoro::Task<bool> TableReadController::partnerLinesCached(
    std::vector<LineSegmenter::Segment> segments) {
    std::erase_if(segments, [&](const LineSegmenter::Segment& segment) {
        return segment.kind() == LineSegmenter::Kind::line &&
               m_rehearseAs.contains(segment.character());
    });
    const bool cached = co_await allLinesCached(std::move(segments));
    co_return cached;
}

// Goes on from the current line, known by its identity and paragraph. Before a line has been
// reached, the paragraph of a From scope is used instead. turnOnListening comes here too, to get a
// new follower into the run.
void TableReadController::restartAfterReload(TableReadSession* session,
                                             std::vector<LineSegmenter::Segment> segments,
                                             std::uint64_t textVersion) {
    m_readTextVersion = textVersion;
    setNeedsReload(false);
    std::optional<QString> identity;
    std::optional<qsizetype> element;
    if (m_currentLine) {
        identity = m_currentLine->segment.identity();
        element = m_currentLine->segment.elementIndex();
    } else if (m_scope) {
        if (const auto* from = std::get_if<Scope::From>(&m_scope->value)) {
            element = from->elementIndex;
        }
    }
    // Worked out before segments is moved away below. The last argument tells restartOrigin that
    // no paragraph is known and the 0 is just a filler.
    const std::int64_t origin = restartOrigin(segments, identity, element.value_or(0), !element);
    startDirector(session, std::move(segments), origin, true);
}

// --- ending

void TableReadController::tearDownRehearsal() {
    m_micTimer.stop();
    if (std::unique_ptr<RehearsalDirector> director = std::move(m_director)) {
        director->onStateChange = nullptr;
        director->onMatchedWordsChange = nullptr;
        // The state and word hooks are cut before the stop, so last reports can't change the page.
        // onEvent is cut after it, so events sent while stopping still arrive.
        director->stop();
        director->onEvent = nullptr;
    }
    // From here updateRehearseNote and applyRehearsalDim find no rehearsal, so a listener to the
    // changes below can't bring the notice or the dimming back.
    setRehearsing(false);
    setRehearseState(RehearseState{});
    setRehearseSummary(std::nullopt);
    setRehearseNote(std::nullopt);
    m_rehearseStartedAt.reset();
    m_rehearseLastMatchAt.reset();
    setListening(false);
    setMicActivity(0);
    setMicOff();
    removeRehearsalDim();
}

}  // namespace vivevod
