/*
 * Takes turns between a table-read session that voices lines and a writer who speaks theirs, as a
 * state machine on one thread. A run begins in start; when the session holds or runs out of lines,
 * arm opens the writer's turn, snapshots and a silence poll feed completeLine, and continueAfter
 * either arms the next writer's line, waits out a cue gap before handing back to the session, or
 * ends the run. Two shared fields keep this coherent: m_passed is the last line dealt with, and
 * m_armId, raised whenever a turn opens or closes, makes late callbacks of an earlier turn
 * recognisable. Callbacks run synchronously inside these steps, so the code updates its fields
 * before calling out.
 */
#include "RehearsalDirector.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vivevod {

namespace {

// The default level is warning, so the informational messages below stay silent until this
// category is enabled by a logging rule.
Q_LOGGING_CATEGORY(lcDirector, "ziri.roredodaz.vivevod.voice.rehearsal", QtWarningMsg)

using Kind = RehearsalDirector::State::Kind;
using Role = TableReadSession::Role;
using LineKind = TableReadSession::LineState::Kind;

constexpr std::int64_t alignWindow = 6;
constexpr double alignThreshold = 0.75;
constexpr double alignDoneFraction = 0.6;
// Seconds between two looks at the silence. A gap is noticed at the first tick after it has
// passed, so a line ends up to about 80 ms later than the gap itself.
constexpr double pollInterval = 0.08;
// Seconds after an automatic advance, limit included, in which going back to that same line counts
// the advance as false.
constexpr double falseAdvanceWindow = 2.0;

}  // namespace

// --- values --------------------------------------------------------------------------------

QString RehearsalDirector::rawValue(Patience patience) {
    switch (patience) {
        case Patience::quick:
            return QStringLiteral("quick");
        case Patience::normal:
            return QStringLiteral("normal");
        case Patience::patient:
            return QStringLiteral("patient");
    }
    return {};
}

// Searches through rawValue instead of keeping a second table, so both directions agree. The match
// is exact and case-sensitive: "quick" is found, "Quick" or an empty string gives nullopt. A new
// enumerator must be added to this list too, or its text will not be read back.
std::optional<RehearsalDirector::Patience> RehearsalDirector::patienceFromRawValue(
    const QString& raw) {
    for (const auto p : {Patience::quick, Patience::normal, Patience::patient}) {
        if (rawValue(p) == raw) {
            return p;
        }
    }
    return std::nullopt;
}

double RehearsalDirector::factor(Patience patience) {
    switch (patience) {
        case Patience::quick:
            return 0.6;
        case Patience::normal:
            return 1.0;
        case Patience::patient:
            return 1.6;
    }
    return 1.0;
}

// The values go by position into cue, tail and pause. Quick gives 0.54, 1.2 and 1.5 seconds,
// patient 1.44, 3.2 and 4.0. Tail stays below pause at each setting, so a line heard nearly to its
// end closes sooner than one heard for the most part.
RehearsalDirector::Gaps RehearsalDirector::Gaps::scaled(Patience patience) {
    const double f = factor(patience);
    return {0.9 * f, 2.0 * f, 2.5 * f};
}

QString RehearsalDirector::rawValue(ListenMode mode) {
    switch (mode) {
        case ListenMode::listening:
            return QStringLiteral("listening");
        case ListenMode::denied:
            return QStringLiteral("denied");
        case ListenMode::unavailable:
            return QStringLiteral("unavailable");
        case ListenMode::noInput:
            return QStringLiteral("noInput");
        case ListenMode::followerFailed:
            return QStringLiteral("followerFailed");
    }
    return {};
}

RehearsalDirector::Sleep RehearsalDirector::systemSleep() {
    return {};  // the director's own runs' sleep (see wait)
}

// An empty m_sleepFor, which is what systemSleep returns, selects the sleep of m_runs. That branch
// clamps negatives to zero and rounds to whole milliseconds, 0.54 becoming 540, while an injected
// sleep gets the seconds unchanged. Nothing here touches self after the wait; callers must check
// life before they do.
QCoro::Task<void> RehearsalDirector::wait(RehearsalDirector* self, double seconds) {
    if (self->m_sleepFor) {
        co_await self->m_sleepFor(seconds);
    } else {
        co_await self->m_runs.sleep(
            std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000.0)));
    }
}

// --- life ----------------------------------------------------------------------------------

RehearsalDirector::RehearsalDirector(std::shared_ptr<TableReadSession> session,
                                     std::shared_ptr<SpeechFollower> follower, QString language,
                                     Patience patience, Clock clock, Sleep sleep)
    : m_patience(patience),
      m_gaps(Gaps::scaled(patience)),
      m_session(std::move(session)),
      m_follower(std::move(follower)),
      m_language(std::move(language)),
      m_clock(std::move(clock)),
      m_sleepFor(std::move(sleep)),
      m_startedAt(QDateTime::currentDateTimeUtc()) {}

// The life flag falls first, so that a coroutine or stream callback that still gets to run sees it
// and leaves self alone. No event is sent from here: an owner who wants an unfinished run reported
// as abandoned calls stop beforehand.
RehearsalDirector::~RehearsalDirector() {
    m_life->alive = false;
    removeHooks();
    cancelTasks();
    m_runs.end();
}

// Takes effect within a running turn, because pollTick reads m_gaps at each tick. A cue gap
// already being waited out keeps the length it started with.
void RehearsalDirector::setPatience(Patience patience) {
    m_patience = patience;
    m_gaps = Gaps::scaled(patience);
}

// Setting an equal state is silent, so callers need not check first. The field changes before the
// callback, which therefore reads the new value from state().
void RehearsalDirector::setState(const State& state) {
    if (m_state == state) {
        return;
    }
    m_state = state;
    if (onStateChange) {
        onStateChange(m_state);
    }
}

double RehearsalDirector::secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

std::int64_t RehearsalDirector::lineCountOfSession() const {
    return std::int64_t(m_session->lines().size());
}

// The search begins strictly after the given line, so -1 covers the whole session. Passing
// m_passed yields the next line the writer still owes.
std::optional<std::int64_t> RehearsalDirector::firstWriterLineAfter(std::int64_t line) const {
    const auto& lines = m_session->lines();
    for (auto i = std::max<std::int64_t>(0, line + 1); i < std::int64_t(lines.size()); ++i) {
        if (lines[std::size_t(i)].role == Role::writer) {
            return i;
        }
    }
    return std::nullopt;
}

void RehearsalDirector::cancelTasks() {
    if (m_streamTask) {
        m_streamTask->cancel();
        m_streamTask.reset();
    }
    // Each coroutine holds its own reference to its flag, so setting it to true still reaches the
    // sleeper after the member is reset. The sleep itself is not cut short here; the coroutine
    // sees the flag when it wakes.
    for (auto* task : {&m_pollTask, &m_cueTask}) {
        if (*task) {
            **task = true;
            task->reset();
        }
    }
}

void RehearsalDirector::stopFollower() {
    if (m_follower) {
        m_follower->stop();
    }
}

// --- starting and stopping -----------------------------------------------------------------

void RehearsalDirector::start(const std::vector<LineSegmenter::Segment>& segments,
                              const std::optional<Casting>& casting, const std::set<QString>& mine,
                              std::int64_t origin, Permission permission,
                              const std::optional<ResumeState>& resuming) {
    // A run still open is reported as abandoned before its counters are overwritten. A resumed run
    // skips this because it carries on the same telemetry.
    if (!resuming) {
        endTelemetry();
    }
    cancelTasks();
    stopFollower();
    m_passed = origin - 1;
    m_runOrigin = origin;
    m_advanceCount = resuming ? resuming->advanceCount : 0;
    m_manualCount = resuming ? resuming->manualCount : 0;
    m_lastWordCount = resuming ? resuming->lastWordCount : 0;
    m_tailGapCount = resuming ? resuming->tailGapCount : 0;
    m_pauseGapCount = resuming ? resuming->pauseGapCount : 0;
    m_falseAdvanceCount = resuming ? resuming->falseAdvanceCount : 0;
    m_lastAutoAdvance.reset();
    m_matchedWords.clear();
    m_aligner.reset();
    m_lineCount = std::int64_t(segments.size());
    // Counts spoken lines alone; a segment of another kind does not count even if its character is
    // one of the writer's.
    m_mineCount = std::count_if(segments.begin(), segments.end(), [&](const auto& s) {
        return s.kind() == LineSegmenter::Kind::line && mine.contains(s.character());
    });
    m_permission = permission;
    m_startedAt = resuming ? resuming->startedAt : m_clock();
    m_startedEmitted = resuming ? resuming->startedEmitted : false;
    m_endedTelemetry = false;
    // A permission not yet determined does not prevent listening; denial does. Later failures can
    // turn this off, and nothing but another start turns it on again.
    m_isListening =
        permission != Permission::denied && m_follower && m_follower->isAvailable(m_language);
    // The hooks go in before the session starts, so that what it asks or signals from its start on
    // reaches the director.
    installHooks();
    // Normally the started event waits for the first arm, when it is known whether the follower
    // really started. Without a line of the writer's there may be no arm to wait for, so it goes
    // out now.
    if (m_mineCount == 0) {
        emitStartedIfNeeded();
    }
    qCInfo(lcDirector) << "rehearsal started:" << m_lineCount << "lines," << m_mineCount
                       << "of the writer's, listening" << m_isListening;
    m_session->start(segments, casting, origin, mine);
    setState(State::of(Kind::preparing));
}

void RehearsalDirector::stop() {
    // Comes first because it needs the state before idle, as well as m_passed and the counters as
    // the run left them.
    endTelemetry();
    ++m_armId;
    cancelTasks();
    stopFollower();
    m_matchedWords.clear();
    m_aligner.reset();
    m_session->stop();
    removeHooks();
    setState(State::of(Kind::idle));
}

// Stops as stop does but sends no event, since the run is to go on: handing the result to start
// keeps its counters, its start time and whether the started event went out. The origin is not
// included, so start receives it anew.
RehearsalDirector::ResumeState RehearsalDirector::stopForResume() {
    // Initialised by position. The order must match the fields of ResumeState; six of them are
    // counters of one type, so a swap would compile unnoticed.
    ResumeState saved{m_startedAt,     m_startedEmitted, m_advanceCount,  m_manualCount,
                      m_lastWordCount, m_tailGapCount,   m_pauseGapCount, m_falseAdvanceCount};
    ++m_armId;
    cancelTasks();
    stopFollower();
    m_matchedWords.clear();
    m_aligner.reset();
    m_session->stop();
    removeHooks();
    setState(State::of(Kind::idle));
    return saved;
}

// --- session hooks -------------------------------------------------------------------------

void RehearsalDirector::installHooks() {
    TableReadSession& s = *m_session;
    // Set again at each start, while the connections below are made once until removeHooks;
    // connecting twice would run each handler twice.
    s.holdBeforeLine = [this](std::int64_t line) { return shouldHold(line); };
    if (m_hooked) {
        return;
    }
    m_hooked = true;
    // The director is connected after the window's controller (which connects again after a
    // director starts): it hears the session first and moves its state before the controller
    // shows the change.
    QObject::connect(&s, &TableReadSession::heldBeforeLine, &m_context, [this](std::int64_t) {
        if (const auto writer = firstWriterLineAfter(m_passed)) {
            arm(*writer);
        }
    });
    // Taking the larger value keeps a late report of an earlier line from moving the progress
    // back.
    QObject::connect(&s, &TableReadSession::linePlayed, &m_context,
                     [this](std::int64_t line) { m_passed = std::max(m_passed, line); });
    QObject::connect(
        &s, &TableReadSession::currentLineChanged, &m_context,
        [this](const TableReadSession::Line* line) {
            if (!line) {
                return;
            }
            const auto& lines = m_session->lines();
            const auto found = std::find_if(lines.begin(), lines.end(), [&](const auto& l) {
                return l.segment == line->segment;
            });
            // During the writer's turn the session's current line is ignored; otherwise a
            // notification could replace the mine state and make handle and pollTick drop
            // everything that follows.
            if (found != lines.end() && found->role == Role::app && m_state.kind != Kind::mine) {
                setState(State::partner(std::int64_t(found - lines.begin())));
            }
        });
    QObject::connect(&s, &TableReadSession::phaseChanged, &m_context,
                     [this](const TableReadSession::Phase& phase) {
                         if (phase.kind != TableReadSession::Phase::Kind::finished ||
                             m_state.kind == Kind::mine || m_state.kind == Kind::cueGap) {
                             return;
                         }
                         if (const auto writer = firstWriterLineAfter(m_passed)) {
                             arm(*writer);
                         } else {
                             finishRun();
                         }
                     });
}

void RehearsalDirector::removeHooks() {
    // Makes a second call harmless, as when the destructor follows stop. The disconnect below
    // names m_context as receiver, so other listeners of the session keep their connections.
    if (!m_hooked) {
        return;
    }
    m_hooked = false;
    m_session->holdBeforeLine = nullptr;
    QObject::disconnect(m_session.get(), nullptr, &m_context, nullptr);
}

bool RehearsalDirector::shouldHold(std::int64_t beforeLine) const {
    const std::int64_t from = std::max<std::int64_t>(0, m_passed + 1);
    if (from >= beforeLine || lineCountOfSession() < beforeLine) {
        return false;
    }
    const auto& lines = m_session->lines();
    for (auto j = from; j < beforeLine; ++j) {
        if (lines[std::size_t(j)].role == Role::writer) {
            return true;
        }
    }
    return false;
}

// --- listening -----------------------------------------------------------------------------

void RehearsalDirector::arm(std::int64_t line) {
    if (line < 0 || line >= lineCountOfSession()) {
        finishRun();
        return;
    }
    // From here on, snapshots, stream ends and polls that carry an earlier number are discarded.
    ++m_armId;
    cancelTasks();
    const QString& text = m_session->lines()[std::size_t(line)].segment.text();
    m_aligner.emplace(text, alignWindow, alignThreshold, alignDoneFraction);
    // Position i here belongs to word i of the aligner, which is how handle turns matched indexes
    // into places in the text. Both must come from the same text.
    m_ranges = LineAligner::wordRanges(text);
    m_alignState = {};
    setMatchedWords({});
    const auto now = m_clock();
    m_armedAt = now;
    // Silence is counted from arming until text arrives. That alone does not end a line with
    // words, since pollTick also asks how far the writer got.
    m_lastChangeAt = now;
    m_lastText.clear();
    m_resumeLine = line;
    // Must precede the stream, because handle ignores snapshots in any state but mine.
    setState(State::mine(line));
    if (m_isListening && m_follower) {
        auto stream = m_follower->start(contextualWords(line));
        if (!stream) {
            qCWarning(lcDirector) << "the follower did not start at an armed line; arm" << m_armId
                                  << "- manual cues from here";
            // One failed start switches listening off for the lines that follow as well; the armed
            // line stays open until advance is called.
            m_isListening = false;
        } else {
            // Captured by value so that the callbacks keep the number of this turn while m_armId
            // moves on.
            const auto armId = m_armId;
            std::weak_ptr<Life> weak = m_life;
            auto* self = this;
            m_streamTask = *stream;
            m_streamTask->subscribe(
                &m_context,
                [self, weak, armId](const TranscriptSnapshot& snapshot) {
                    // The weak reference and the flag are checked before self is used, since a
                    // callback could otherwise reach a destroyed director.
                    if (const auto life = weak.lock(); life && life->alive) {
                        self->handle(snapshot, armId);
                    }
                },
                [self, weak, armId] {
                    if (const auto life = weak.lock(); life && life->alive) {
                        self->streamEnded(armId);
                    }
                });
            m_pollTask = std::make_shared<bool>(false);
            poll(this, m_life, m_pollTask, armId);
        }
    }
    // Comes after the attempt to start the follower, so the event tells whether listening worked.
    // On later arms this does nothing.
    emitStartedIfNeeded();
}

// Collects the words of this line and then those of the writer's next one as hints for the
// follower. Words with the same key enter once, in the spelling met first, and the current line's
// words lead. The index must be valid, which arm has checked.
std::vector<QString> RehearsalDirector::contextualWords(std::int64_t forLine) const {
    const auto& lines = m_session->lines();
    std::vector<QString> out;
    std::set<QString> seen;
    const auto take = [&](std::int64_t index) {
        for (const auto& word : LineAligner::words(lines[std::size_t(index)].segment.text())) {
            if (seen.insert(word.key).second) {
                out.push_back(word.original);
            }
        }
    };
    take(forLine);
    if (const auto next = firstWriterLineAfter(forLine)) {
        take(*next);
    }
    return out;
}

void RehearsalDirector::handle(const TranscriptSnapshot& snapshot, std::int64_t armId) {
    if (armId != m_armId || !m_aligner || m_state.kind != Kind::mine) {
        return;
    }
    // A change of text is what restarts the silence clock. A snapshot that repeats the same text
    // leaves it running, so a follower that keeps reporting cannot hold the line open.
    if (snapshot.text != m_lastText) {
        m_lastText = snapshot.text;
        m_lastChangeAt = m_clock();
    }
    // Aligns the full snapshot text from an empty state instead of continuing from m_alignState,
    // so a match from an earlier snapshot is not carried along when the recogniser revises its
    // text.
    m_alignState = m_aligner->align({}, snapshot.text);
    // One time for all words of the snapshot: seconds from arming to this snapshot, not the moment
    // each word was spoken.
    const double elapsed = secondsBetween(m_armedAt, m_clock());
    std::vector<WordTiming> words;
    for (const auto index : m_alignState.matched) {
        if (index >= 0 && index < std::int64_t(m_ranges.size())) {
            const auto& range = m_ranges[std::size_t(index)];
            words.push_back({range.location, range.length, elapsed, 0});
        }
    }
    // Published before the line may complete below, so listeners get the final match while the
    // line is still the writer's.
    setMatchedWords(std::move(words));
    // A line without words has no last word to wait for, so the first snapshot completes it.
    if (m_aligner->words().empty() || m_aligner->isLastWordMatched(m_alignState)) {
        completeLine(Advance::lastWord);
    }
}

void RehearsalDirector::streamEnded(std::int64_t armId) {
    if (armId != m_armId) {
        return;
    }
    qCInfo(lcDirector) << "the recogniser ended on its own at arm" << armId
                       << "- manual cues from here";
    // The line stays open in the mine state. With the poll cancelled too, no silence will close it
    // and the writer moves on through advance.
    m_isListening = false;
    cancelTasks();
}

QCoro::Task<void> RehearsalDirector::poll(RehearsalDirector* self, std::shared_ptr<Life> life,
                                          CancelFlag cancelled, std::int64_t armId) {
    for (;;) {
        co_await wait(self, pollInterval);
        // The order matters: life is checked before self is read, because self may be gone after
        // the wait. Both life and the flag are held by the coroutine and outlive the director.
        if (!life->alive || *cancelled || self->m_armId != armId) {
            co_return;
        }
        self->pollTick();
    }
}

void RehearsalDirector::pollTick() {
    if (!m_aligner || m_state.kind != Kind::mine) {
        return;
    }
    const double silence = secondsBetween(m_lastChangeAt, m_clock());
    const auto n = std::int64_t(m_aligner->words().size());
    const auto c = m_alignState.cursor;
    // With ten words and normal patience, a cursor of 9 or more ends the line after more than 2.0
    // seconds of silence. One-word lines are left out because n - 1 is 0 there, which would hold
    // before anything was said.
    if (n >= 2 && c >= n - 1 && silence > m_gaps.tail) {
        completeLine(Advance::tailGap);
        return;
    }
    // The share of the line reached; a line without words counts as fully reached, which also
    // avoids dividing by zero. With ten words and a done fraction of 0.6, a cursor of 6 ends the
    // line after more than 2.5 seconds at normal patience, while at 5 it stays open however long
    // the silence.
    const double reached = n == 0 ? 1.0 : double(c) / double(n);
    if (reached >= m_aligner->doneFraction() && silence > m_gaps.pause) {
        completeLine(Advance::pauseGap);
    }
}

// --- moving on -----------------------------------------------------------------------------

void RehearsalDirector::completeLine(Advance reason) {
    // Several sources can end a line; whichever comes first moves the state on, and this turns
    // away a call that arrives outside the writer's turn.
    if (m_state.kind != Kind::mine) {
        return;
    }
    const auto c = m_state.line;
    ++m_armId;
    cancelTasks();
    stopFollower();
    m_aligner.reset();
    m_alignState = {};
    // Must be updated before the session resumes, or shouldHold would still find this line
    // unspoken and hold again.
    m_passed = std::max(m_passed, c);
    ++m_advanceCount;
    switch (reason) {
        case Advance::manual:
            ++m_manualCount;
            break;
        case Advance::lastWord:
            ++m_lastWordCount;
            break;
        case Advance::tailGap:
            ++m_tailGapCount;
            break;
        case Advance::pauseGap:
            ++m_pauseGapCount;
            break;
    }
    if (reason != Advance::manual) {
        // Remembered so that restart can recognise a quick return to this line as a false advance.
        // A manual cue leaves the previous record as it is.
        m_lastAutoAdvance = AutoAdvance{c, m_clock()};
    }
    if (onAdvance) {
        onAdvance(c, reason);
    }
    continueAfter(c);
}

void RehearsalDirector::continueAfter(std::int64_t line) {
    const auto& lines = m_session->lines();
    for (auto i = line + 1; i < std::int64_t(lines.size()); ++i) {
        const auto& l = lines[std::size_t(i)];
        if (l.role == Role::writer) {
            arm(i);
            return;
        }
        if (l.state.kind == LineKind::failed || l.state.kind == LineKind::needsVoice) {
            continue;
        }
        // The state is set before the coroutine starts because cueGap, on waking, goes on only if
        // it still finds exactly this state.
        setState(State::cueGap(i));
        m_cueTask = std::make_shared<bool>(false);
        cueGap(this, m_life, m_cueTask, i);
        return;
    }
    finishRun();
}

QCoro::Task<void> RehearsalDirector::cueGap(RehearsalDirector* self, std::shared_ptr<Life> life,
                                            CancelFlag cancelled, std::int64_t line) {
    co_await wait(self, self->m_gaps.cue);
    // Life comes first, as self may be gone. The state comparison also stops a gap whose line is
    // no longer the awaited one.
    if (!life->alive || *cancelled || self->m_state != State::cueGap(line)) {
        co_return;
    }
    self->m_cueTask.reset();
    self->setMatchedWords({});
    self->setState(State::partner(line));
    self->m_session->jumpToLine(line);
    self->m_session->resume();
}

void RehearsalDirector::finishRun() {
    ++m_armId;
    cancelTasks();
    stopFollower();
    m_aligner.reset();
    setState(State::of(Kind::finished));
    emitStartedIfNeeded();
    // The end of a run is reported once. The flag is raised before the event is sent, so a
    // callback that calls stop does not add an abandoned event.
    if (m_endedTelemetry) {
        return;
    }
    m_endedTelemetry = true;
    auto event = baseEvent(Event::Kind::finished);
    // With four advances, one of them manual, the ratio is 0.25. If one of the three automatic
    // ones was taken back in time, the false rate is 1/3. Runs without advances report 0.
    event.manualCueRatio =
        m_advanceCount < 1 ? 0.0 : double(m_manualCount) / double(m_advanceCount);
    const auto automatic = m_lastWordCount + m_tailGapCount + m_pauseGapCount;
    event.falseAdvanceRate = automatic < 1 ? 0.0 : double(m_falseAdvanceCount) / double(automatic);
    sendEvent(event);
}

// The manual cue, whose effect depends on the state: it ends the writer's line, cuts a cue gap
// short or skips the voiced line. In the other states it does nothing.
void RehearsalDirector::advance() {
    switch (m_state.kind) {
        case Kind::mine:
            completeLine(Advance::manual);
            break;
        case Kind::cueGap: {
            const auto line = m_state.line;
            // Does at once what cueGap would do after its wait. The flag is raised first so that
            // the sleeping coroutine does not jump and resume a second time.
            if (m_cueTask) {
                *m_cueTask = true;
                m_cueTask.reset();
            }
            setMatchedWords({});
            setState(State::partner(line));
            m_session->jumpToLine(line);
            m_session->resume();
            break;
        }
        case Kind::partner: {
            auto& player = m_session->player();
            const auto playerState = player.state();
            if (playerState != TableReadPlayer::State::playing &&
                playerState != TableReadPlayer::State::paused) {
                break;
            }
            if (const auto current = player.currentIndex()) {
                player.jump(std::ptrdiff_t(*current) + 1);
            } else {
                player.play(0);
            }
            break;
        }
        case Kind::idle:
        case Kind::preparing:
        case Kind::paused:
        case Kind::finished:
            break;
    }
}

void RehearsalDirector::back() {
    switch (m_state.kind) {
        case Kind::partner:
        case Kind::mine:
        case Kind::cueGap:
            restart(m_state.line - 1);
            break;
        case Kind::paused:
            // The paused state carries no line of its own, so the one kept by pause is used.
            if (m_resumeLine) {
                restart(*m_resumeLine - 1);
            }
            break;
        default:
            break;
    }
}

void RehearsalDirector::restart(std::int64_t n) {
    if (n < 0 || n >= lineCountOfSession()) {
        return;
    }
    // Checked before anything is changed, while the state and the record of the last advance still
    // describe the moment of going back. Clearing the record keeps one advance from being counted
    // twice.
    const bool active = m_state.kind != Kind::idle && m_state.kind != Kind::finished;
    if (active && m_lastAutoAdvance && m_lastAutoAdvance->line == n &&
        secondsBetween(m_lastAutoAdvance->at, m_clock()) <= falseAdvanceWindow) {
        ++m_falseAdvanceCount;
        m_lastAutoAdvance.reset();
    }
    if (m_state.kind == Kind::idle) {
        return;
    }
    // Going back from a finished run opens a new one, with fresh counters, clock and event flags,
    // and n as the origin from which the reached fraction is measured.
    const bool newRun = m_state.kind == Kind::finished;
    if (newRun) {
        m_startedAt = m_clock();
        m_startedEmitted = false;
        m_endedTelemetry = false;
        m_advanceCount = m_manualCount = m_lastWordCount = 0;
        m_tailGapCount = m_pauseGapCount = m_falseAdvanceCount = 0;
        m_lastAutoAdvance.reset();
        m_runOrigin = n;
    }
    ++m_armId;
    cancelTasks();
    stopFollower();
    // Moves the progress back on purpose, so that the writer's lines from n on are held for and
    // spoken again.
    m_passed = n - 1;
    const auto& lines = m_session->lines();
    if (lines[std::size_t(n)].role == Role::writer) {
        // Silences the session before listening begins, so that it does not voice another part
        // during the writer's turn.
        m_session->pause();
        arm(n);
    } else {
        setMatchedWords({});
        setState(State::partner(n));
        m_session->jumpToLine(n);
        m_session->resume();
    }
    // A new run that has no writer's line from n on will not pass through arm, so its started
    // event is sent here.
    if (newRun && !firstWriterLineAfter(n - 1)) {
        emitStartedIfNeeded();
    }
}

void RehearsalDirector::pause() {
    switch (m_state.kind) {
        case Kind::mine:
            // Kept apart because the paused state holds no line. The turn is closed completely:
            // its number is retired and its matches cleared, so resume opens the line again from
            // its first word.
            m_resumeLine = m_state.line;
            ++m_armId;
            cancelTasks();
            stopFollower();
            m_aligner.reset();
            m_alignState = {};
            setMatchedWords({});
            break;
        case Kind::partner:
        case Kind::cueGap:
            m_resumeLine = m_state.line;
            cancelTasks();
            m_session->pause();
            break;
        default:
            return;
    }
    setState(State::of(Kind::paused));
}

// A writer's line is armed afresh, with a new stream and new silence clock; a voiced one goes on
// in the session. Outside the paused state, or if the kept line no longer exists, nothing happens.
void RehearsalDirector::resume() {
    if (m_state.kind != Kind::paused || !m_resumeLine || *m_resumeLine < 0 ||
        *m_resumeLine >= lineCountOfSession()) {
        return;
    }
    const auto r = *m_resumeLine;
    if (m_session->lines()[std::size_t(r)].role == Role::writer) {
        m_session->pause();
        arm(r);
    } else {
        m_session->resume();
        setState(State::partner(r));
    }
}

// --- reports -------------------------------------------------------------------------------

void RehearsalDirector::setMatchedWords(std::vector<WordTiming> words) {
    // Follower snapshots may repeat the same match; comparing first spares listeners a callback
    // without news.
    if (words == m_matchedWords) {
        return;
    }
    m_matchedWords = std::move(words);
    if (onMatchedWordsChange) {
        onMatchedWordsChange(m_matchedWords);
    }
}

// The order of the checks decides the answer: denial outranks the rest, then active listening. If
// the follower calls itself available although listening is off, it must have failed to start or
// ended on its own, hence followerFailed.
RehearsalDirector::ListenMode RehearsalDirector::listenMode() const {
    if (m_permission == Permission::denied) {
        return ListenMode::denied;
    }
    if (m_isListening) {
        return ListenMode::listening;
    }
    if (!m_follower) {
        return ListenMode::unavailable;
    }
    switch (m_follower->availability(m_language)) {
        case SpeechAvailability::available:
            return ListenMode::followerFailed;
        case SpeechAvailability::unavailable:
            return ListenMode::unavailable;
        case SpeechAvailability::noInput:
            return ListenMode::noInput;
    }
    return ListenMode::unavailable;
}

RehearsalDirector::Event RehearsalDirector::baseEvent(Event::Kind kind) const {
    Event event;
    event.kind = kind;
    event.lineCount = m_lineCount;
    event.mineCount = m_mineCount;
    event.patience = rawValue(m_patience);
    // A started event leaves the counters and duration at zero. The ratio, rate and fraction are
    // filled in by the callers that report them.
    if (kind != Event::Kind::started) {
        event.lastWordCount = m_lastWordCount;
        event.tailGapCount = m_tailGapCount;
        event.pauseGapCount = m_pauseGapCount;
        event.manualCount = m_manualCount;
        event.falseAdvanceCount = m_falseAdvanceCount;
        event.durationSeconds = durationSeconds();
    }
    return event;
}

// Clock time since the start, rounded to whole seconds, 89.5 becoming 90. Pauses are included, and
// so is the time between a stop for resume and the next start, because the start time is carried
// over.
std::int64_t RehearsalDirector::durationSeconds() const {
    return std::llround(secondsBetween(m_startedAt, m_clock()));
}

void RehearsalDirector::emitStartedIfNeeded() {
    if (m_startedEmitted) {
        return;
    }
    // Raised before sending, so that a callback leading back here does not send the event again.
    m_startedEmitted = true;
    auto event = baseEvent(Event::Kind::started);
    event.listening = m_isListening;
    event.listenMode = listenMode();
    sendEvent(event);
}

void RehearsalDirector::endTelemetry() {
    if (m_state.kind == Kind::idle) {
        return;
    }
    // Sent first if still due, so that an abandoned event does not appear without its started one.
    emitStartedIfNeeded();
    if (m_endedTelemetry) {
        return;
    }
    m_endedTelemetry = true;
    auto event = baseEvent(Event::Kind::abandoned);
    const auto span = m_lineCount - m_runOrigin;
    event.fractionReached =
        span < 1 ? 0.0
                 : double(std::max<std::int64_t>(0, m_passed + 1 - m_runOrigin)) / double(span);
    sendEvent(event);
}

void RehearsalDirector::sendEvent(const Event& event) const {
    if (onEvent) {
        onEvent(event);
    }
}

}  // namespace vivevod
