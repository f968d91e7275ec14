/*
 * Runs a read-aloud of script segments, having the clips made in stages and playing them as they
 * arrive. start() and reload() turn segments into m_lines and launch generate(), whose outcomes
 * return through the event loop to applyOutcome(); that updates line states and calls
 * refreshPlaylist(), which rebuilds the player's list and ends in advance(), where the choice to
 * play, wait or finish is made. m_wantsPlaying holds what was asked for, m_phase what is shown,
 * and m_nextEntryIndex the place in the playlist. The coroutines can outlive the session, so after
 * a suspension they test m_life before touching it. Results that have been overtaken are dropped
 * by run id, epoch or cancel token.
 */
#include "TableReadSession.h"

#include "platform/OwnerThread.h"
#include "text/ScreenplayText.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

using LineKind = TableReadSession::LineState::Kind;
using PhaseKind = TableReadSession::Phase::Kind;
using Action = TableReadSession::Attention::Action;
using Level = TableReadSession::Attention::Level;

std::int64_t msBetween(const QDateTime& from, const QDateTime& to) {
    return from.msecsTo(to);  // whole milliseconds, truncated
}

// Cancellation arrives as an error kind but is no failure here: the callers pass over it, so a
// cancelled line is not marked failed by its outcome and raises no notice.
bool isCancelled(const VoiceError& error) {
    return error.kind == VoiceError::Kind::cancelled;
}

// A generation that holds its generator itself: a run that ends with its session leaves it
// behind (RunScope::settle), and it goes on to its own end without the run's frame.
QCoro::Task<GenerationResult> generateHeld(
    std::shared_ptr<const VoiceGenerator> generator, PlaybackPlan plan,
    VoiceGenerator::Options options,
    std::function<void(const PlanItem&, const std::optional<VoiceError>&)> onItem) {
    // The parameters are taken by value so that they live in this coroutine's own frame;
    // references could dangle once the caller's frame has gone.
    co_return co_await generator->generate(std::move(plan), std::move(options), {},
                                           std::move(onItem));
}

}  // namespace

// Starts idle with an empty playlist; nothing is planned before start(). A negative headStart is
// raised to 0, which makes headStartShortfall() return 0, so play can begin as soon as the next
// clip is in the playlist.
TableReadSession::TableReadSession(std::shared_ptr<VoiceProvider> provider,
                                   std::shared_ptr<VoiceCache> cache, QString projectId,
                                   std::unique_ptr<AudioEngine> engine, Casting casting,
                                   std::int64_t headStart, Playlist::Gaps gaps, Clock now)
    : m_phase(Phase::of(PhaseKind::idle)),
      m_player(std::make_unique<TableReadPlayer>(Playlist{}, std::move(engine))),
      m_casting(std::move(casting)),
      m_provider(std::move(provider)),
      m_cache(std::move(cache)),
      m_projectId(std::move(projectId)),
      m_headStart(std::max<std::int64_t>(headStart, 0)),
      m_gaps(gaps),
      m_now(std::move(now)) {
    // These callbacks capture a bare this, so they must not be called once the session is being
    // torn down; the destructor empties them for that reason.
    m_player->onEntryChange = [this](const PlaylistEntry* e) { playerEntryChanged(e); };
    m_player->onStateChange = [this](TableReadPlayer::State s) { playerStateChanged(s); };
    m_player->onEntryPlayed = [this](const PlaylistEntry& e) { playerEntryPlayed(e); };
    m_player->onEntryFailed = [this](const PlaylistEntry& e, const ClipOutcome& o) {
        playerEntryFailed(e, o);
    };
    m_player->shouldHoldBefore = [this](const PlaylistEntry& e) { return playerShouldHold(e); };
    m_player->onHold = [this](const PlaylistEntry& e) { playerHeld(e); };
    applyRate();
}

TableReadSession::~TableReadSession() {
    // The flag drops before anything else: coroutines and queued calls share m_life and test it
    // before they use the session, so from here on they leave it alone.
    m_life->alive = false;
    if (m_generation) {
        m_generation->cancel();
    }
    if (m_takeCancel) {
        m_takeCancel->cancel();
    }
    // Generation runs and new takes end here, before anything they use goes.
    m_runs.end();
    // The player goes first, while the session it calls back into is still whole.
    m_player->onEntryChange = nullptr;
    m_player->onStateChange = nullptr;
    m_player->onEntryPlayed = nullptr;
    m_player->onEntryFailed = nullptr;
    m_player->shouldHoldBefore = nullptr;
    m_player->onHold = nullptr;
    // With the hooks empty, nothing the player does while it is destroyed can reach the session.
    m_player.reset();
}

// --- setters -------------------------------------------------------------------------------

void TableReadSession::setPhase(const Phase& phase) {
    // An equal phase returns without a signal, so advance() can set the same phase after each
    // outcome without repeating it to listeners. The new value is stored before the signal, so a
    // slot that asks sees the new phase.
    if (m_phase == phase) {
        return;
    }
    m_phase = phase;
    emit phaseChanged(phase);
}

void TableReadSession::setLineState(std::int64_t index, const LineState& state) {
    // An index outside the lines is ignored, as is a state that is already set, so lineChanged
    // means a real change.
    if (index < 0 || index >= std::int64_t(m_lines.size()) ||
        m_lines[std::size_t(index)].state == state) {
        return;
    }
    m_lines[std::size_t(index)].state = state;
    rebuildIndex();
    emit lineChanged(index, m_lines[std::size_t(index)]);
}

// Does nothing when no line holds the segment, so a late outcome for a line that has left the
// script changes no state.
void TableReadSession::setLineState(const LineSegmenter::Segment& segment, const LineState& state) {
    if (const auto line = lineOf(segment)) {
        setLineState(*line, state);
    }
}

void TableReadSession::setAttention(const std::optional<Attention>& attention) {
    if (m_attention == attention) {
        return;
    }
    m_attention = attention;
    emit attentionChanged(m_attention);
}

void TableReadSession::setLines(std::vector<Line> lines) {
    m_lines = std::move(lines);
    rebuildIndex();
}

// When several lines hold equal segments the first one wins: with equal segments at 2 and 5,
// lineOf() gives 2. This has to run whenever m_lines is replaced, or lineOf() would return
// positions in the old list.
void TableReadSession::rebuildIndex() {
    m_indexBySegment.clear();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (!m_indexBySegment.contains(m_lines[i].segment)) {
            m_indexBySegment.insert(m_lines[i].segment, std::int64_t(i));
        }
    }
}

std::optional<std::int64_t> TableReadSession::lineOf(const LineSegmenter::Segment& segment) const {
    const auto found = m_indexBySegment.constFind(segment);
    if (found == m_indexBySegment.cend()) {
        return std::nullopt;
    }
    return *found;
}

QString TableReadSession::tier() const {
    return voice_provider_id::rawValue(m_provider->id());
}

// The tier is filled in here for the callers, which leave it unset.
void TableReadSession::sendEvent(Event event) {
    event.tier = tier();
    emit eventReported(event);
}

// The player gets the casting's pace only when the provider does not render pace itself; doing
// both would apply it twice. It has to be called again after m_casting is replaced, as start() and
// reload() do.
void TableReadSession::applyRate() {
    if (!m_provider->rendersPace()) {
        m_player->setRate(m_casting.pace);
    }
}

// --- queries -------------------------------------------------------------------------------

const TableReadSession::Line* TableReadSession::currentLine() const {
    // The pointer goes into m_lines and holds only until the lines are next replaced, so callers
    // use it at once and copy what they need.
    if (m_currentLineIndex && *m_currentLineIndex >= 0 &&
        *m_currentLineIndex < std::int64_t(m_lines.size())) {
        return &m_lines[std::size_t(*m_currentLineIndex)];
    }
    return nullptr;
}

std::int64_t TableReadSession::readyCount() const {
    return std::count_if(m_lines.begin(), m_lines.end(), [](const Line& l) { return l.isReady(); });
}

// The line's index over the line count, so the line itself is not counted: index 3 of 12 lines
// gives 0.25. Between clips the last played line stands in for the current one. The empty check
// keeps the division from running with a count of 0.
double TableReadSession::fractionPlayed() const {
    if (m_phase.kind == PhaseKind::finished) {
        return 1.0;
    }
    if (m_lines.empty()) {
        return 0.0;
    }
    const auto line = m_currentLineIndex ? m_currentLineIndex : lastPlayedLineIndex();
    return line ? double(*line) / double(m_lines.size()) : 0.0;
}

std::optional<std::int64_t> TableReadSession::positionLineIndex() const {
    if (m_currentLineIndex) {
        return m_currentLineIndex;
    }
    if (const auto last = lastPlayedLineIndex()) {
        return std::min(*last + 1, std::int64_t(m_lines.size()) - 1);
    }
    return std::nullopt;
}

// m_nextEntryIndex names the entry to play next, and during play the one now playing, so the entry
// before it is the last that was passed: while entry 4 plays, this gives the line of entry 3. It
// reads the player's present playlist, so it has to be asked before a new one is loaded.
std::optional<std::int64_t> TableReadSession::lastPlayedLineIndex() const {
    const auto& entries = m_player->playlist().entries;
    if (m_nextEntryIndex > 0 && m_nextEntryIndex <= entries.size()) {
        return lineOf(entries[m_nextEntryIndex - 1].segment);
    }
    return std::nullopt;
}

// Gives nothing for a line that is not in the playlist at present, for example because its clip is
// not made yet or it lies before the origin. jumpToLine() takes that as the sign that it has to
// wait for the clip.
std::optional<std::size_t> TableReadSession::entryIndexForLine(std::int64_t line) const {
    if (line < 0 || line >= std::int64_t(m_lines.size())) {
        return std::nullopt;
    }
    const auto& entries = m_player->playlist().entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].segment == m_lines[std::size_t(line)].segment) {
            return i;
        }
    }
    return std::nullopt;
}

// Playable lines from fromLine on whose planned item has no clip, in script order. The start is
// clamped, so one past the last line gives an empty list.
std::vector<PlanItem> TableReadSession::pendingItems(std::int64_t fromLine) const {
    std::vector<PlanItem> out;
    const auto count = std::int64_t(m_lines.size());
    for (std::int64_t i = std::clamp<std::int64_t>(fromLine, 0, count); i < count; ++i) {
        const Line& line = m_lines[std::size_t(i)];
        if (!line.isPlayable()) {
            continue;
        }
        const auto item = m_itemsBySegment.constFind(line.segment);
        if (item != m_itemsBySegment.cend() && !item->isCached()) {
            out.push_back(*item);
        }
    }
    return out;
}

std::int64_t TableReadSession::headStartShortfall(std::int64_t fromLine) const {
    std::int64_t taken = 0;
    std::int64_t short_ = 0;
    const auto count = std::int64_t(m_lines.size());
    for (std::int64_t i = std::clamp<std::int64_t>(fromLine, 0, count);
         i < count && taken < m_headStart; ++i) {
        const Line& line = m_lines[std::size_t(i)];
        if (!line.isPlayable()) {
            continue;
        }
        ++taken;
        if (!line.isReady()) {
            ++short_;
        }
    }
    return short_;
}

std::optional<std::int64_t> TableReadSession::firstWaitingLine(std::int64_t from) const {
    const auto count = std::int64_t(m_lines.size());
    for (std::int64_t i = std::clamp<std::int64_t>(from, 0, count); i < count; ++i) {
        const Line& line = m_lines[std::size_t(i)];
        // Only states with a clip still to come count. Failed lines and lines without a voice are
        // passed over, since waiting for them would hold the read up with nothing on its way.
        const auto k = line.state.kind;
        if (line.role == Role::app &&
            (k == LineKind::queued || k == LineKind::generating || k == LineKind::stale)) {
            return i;
        }
    }
    return std::nullopt;
}

PlaybackPlan TableReadSession::playablePlan() const {
    PlaybackPlan out;
    out.projectId = m_projectId;
    if (m_plan) {
        out.uncastCharacters = m_plan->uncastCharacters;
    }
    const auto count = std::int64_t(m_lines.size());
    // Playback starts at the origin, so earlier lines stay out of the list even when their clips
    // are there.
    for (std::int64_t i = std::min(m_originLine, count); i < count; ++i) {
        const Line& line = m_lines[std::size_t(i)];
        if (!line.isPlayable()) {
            continue;
        }
        const auto item = m_itemsBySegment.constFind(line.segment);
        if (item == m_itemsBySegment.cend()) {
            continue;
        }
        if (!item->isCached()) {
            break;
        }
        out.items.push_back(*item);
    }
    return out;
}

Playlist TableReadSession::exportPlaylist() const {
    assertOnOwnerThread(&m_context);
    PlaybackPlan plan;
    plan.projectId = m_projectId;
    if (m_plan) {
        plan = *m_plan;
        // Unlike playablePlan(), this takes the whole plan, whatever the origin and gaps. Finished
        // clips and new takes land in m_itemsBySegment first, so each item is replaced by its
        // latest version before the list is built.
        for (auto& item : plan.items) {
            const auto latest = m_itemsBySegment.constFind(item.segment);
            if (latest != m_itemsBySegment.cend()) {
                item = *latest;
            }
        }
    }
    return Playlist::build(plan, m_gaps);
}

// --- starting and stopping ----------------------------------------------------------------

void TableReadSession::start(std::vector<LineSegmenter::Segment> segments,
                             std::optional<Casting> casting, std::int64_t origin,
                             std::set<QString> mine) {
    assertOnOwnerThread(&m_context);
    // Has to come first: it reports a read still under way as abandoned and clears the segments,
    // the writer's characters and the origin, which are set anew below.
    stop();
    if (casting) {
        m_casting = std::move(*casting);
        applyRate();
    }
    m_segments = std::move(segments);
    m_mine = std::move(mine);
    std::vector<Line> lines;
    lines.reserve(m_segments.size());
    for (const auto& segment : m_segments) {
        // Only segments of kind line can be the writer's own. voicedSegments() uses the same test,
        // and the two must agree: a segment left out of the plan but given Role::app would be
        // shown by applyPlan() as needing a voice.
        const bool writer =
            segment.kind() == LineSegmenter::Kind::line && m_mine.contains(segment.character());
        lines.push_back({segment, LineState::of(LineKind::queued),
                         writer ? Role::writer : Role::app, std::nullopt});
    }
    setLines(std::move(lines));
    const auto count = std::int64_t(m_lines.size());
    // The empty script is handled apart because std::clamp is undefined when its upper bound, here
    // -1, is below its lower one.
    m_originLine = count == 0 ? 0 : std::clamp<std::int64_t>(origin, 0, count - 1);
    // A read that starts inside the script has a line to aim for, and advance() builds the head
    // start from there. Origin 0 needs no target, since an empty playlist position already means
    // the top.
    m_pendingResumeLine =
        m_originLine > 0 ? std::optional<std::int64_t>(m_originLine) : std::nullopt;
    m_startedAt = m_now();
    m_firstAudioReported = false;
    m_stallCount = 0;
    m_lastStallLine.reset();
    m_wasFinished = false;
    m_nextEntryIndex = 0;
    // This only records the wish to play. Sound starts later, when generate() has a plan and
    // refreshPlaylist() reaches advance().
    m_wantsPlaying = true;
    setPhase(Phase::preparing(0, count));
    startGeneration(true);
}

void TableReadSession::stop() {
    assertOnOwnerThread(&m_context);
    // Idle has nothing to abandon and a finished read has already sent its own event. The event
    // goes out before the lines are cleared, because fractionPlayed() reads them.
    const auto k = m_phase.kind;
    if (k == PhaseKind::preparing || k == PhaseKind::waiting || k == PhaseKind::playing ||
        k == PhaseKind::paused) {
        Event event;
        event.kind = Event::Kind::abandoned;
        event.fractionPlayed = fractionPlayed();
        event.stalls = m_stallCount;
        sendEvent(event);
    }
    if (m_generation) {
        m_generation->cancel();
        m_generation.reset();
    }
    if (m_takeCancel) {
        m_takeCancel->cancel();
    }
    m_takes.clear();
    // Outcomes of takes carry the epoch they were asked in, so raising it makes those still queued
    // on the event loop drop out when they run.
    ++m_regenerateEpoch;
    m_player->stop();
    setLines({});
    m_segments.clear();
    m_mine.clear();
    m_itemsBySegment.clear();
    m_failedBatchKeys.clear();
    m_plan.reset();
    m_nextEntryIndex = 0;
    m_wantsPlaying = false;
    m_wasFinished = false;
    m_currentLineIndex.reset();
    m_pendingResumeLine.reset();
    m_originLine = 0;
    m_waitingSince.reset();
    m_lastStallLine.reset();
    setAttention(std::nullopt);
    // Idle also works as a gate: applyOutcome(), refreshPlaylist(), advance() and regenerate()
    // return at once in it. It is set last, so listeners told of it find the session already
    // cleared.
    setPhase(Phase::of(PhaseKind::idle));
}

// --- player hooks --------------------------------------------------------------------------

void TableReadSession::playerEntryChanged(const PlaylistEntry* entry) {
    // The line being left goes back to ready only if it is still marked playing; a failed or stale
    // mark set in the meantime is kept.
    if (m_currentLineIndex) {
        const auto index = *m_currentLineIndex;
        if (index >= 0 && index < std::int64_t(m_lines.size()) &&
            m_lines[std::size_t(index)].state.kind == LineKind::playing) {
            setLineState(index, LineState::of(LineKind::ready));
        }
    }
    // A null entry and an entry whose segment no line holds are treated alike: there is no current
    // line.
    const auto line = entry ? lineOf(entry->segment) : std::nullopt;
    if (!line) {
        m_currentLineIndex.reset();
        emit currentLineChanged(nullptr);
        return;
    }
    m_currentLineIndex = *line;
    m_pendingResumeLine.reset();
    // The index stays on the entry now playing, not the one after it, so a playlist that is
    // rebuilt or restarted comes back to this clip.
    if (const auto current = m_player->currentIndex()) {
        m_nextEntryIndex = *current;
    }
    setLineState(*line, LineState::of(LineKind::playing));
    emit currentLineChanged(currentLine());
    // Sent once per start(), as that is where the flag is reset. The same flag tells advance()
    // that later gaps are stalls and no longer part of the preparation.
    if (!m_firstAudioReported && m_startedAt) {
        m_firstAudioReported = true;
        Event event;
        event.kind = Event::Kind::firstAudio;
        event.msFromStart = msBetween(*m_startedAt, m_now());
        event.linesReadyAtStart = readyCount();
        sendEvent(event);
    }
}

void TableReadSession::playerStateChanged(TableReadPlayer::State state) {
    switch (state) {
        case TableReadPlayer::State::idle:
            break;
        case TableReadPlayer::State::paused:
            // pause() and playerHeld() clear m_wantsPlaying before this runs, so a pause that was
            // not asked for leaves the phase as it is.
            if (!m_wantsPlaying) {
                setPhase(Phase::of(PhaseKind::paused));
            }
            break;
        case TableReadPlayer::State::finished:
            // The player has run out of the entries it has, which need not be the end of the
            // script. Setting the index to the entry count lets advance() tell the cases apart: it
            // waits if a clip is still to come and finishes if not.
            m_nextEntryIndex = m_player->playlist().entries.size();
            advance();
            break;
        case TableReadPlayer::State::playing:
            // The player can start, after a jump for instance, although the read is meant to be
            // paused; it is then paused again and the playing phase is not set.
            if (!m_wantsPlaying) {
                m_player->pause();
            } else {
                setPhase(Phase::of(PhaseKind::playing));
            }
            break;
    }
}

void TableReadSession::playerEntryPlayed(const PlaylistEntry& entry) {
    // Best effort: the clip's last play feeds the cache's eviction order.
    std::weak_ptr<VoiceCache> cache = m_cache;
    // A timer of 0 moves the cache's work out of the player's callback to the event loop. The call
    // holds the cache weakly, so a pending timer does not keep it alive, and it does not touch the
    // session.
    QTimer::singleShot(0, &m_context, [cache, key = entry.key, project = entry.projectId] {
        if (auto c = cache.lock()) {
            c->markPlayed(key, project);
        }
    });
    if (const auto line = lineOf(entry.segment)) {
        emit linePlayed(*line);
    }
}

void TableReadSession::playerEntryFailed(const PlaylistEntry& entry, const ClipOutcome& outcome) {
    // A clip that cannot be played never counts as played. A file that cannot be read is
    // dropped from the cache so that a retry makes it again; the read goes on without it.
    QString reason = outcome.detail;
    if (outcome.kind == ClipOutcome::Kind::unreadable) {
        m_cache->remove(entry.key, entry.projectId);
        reason =
            QStringLiteral("Couldn't read ") + QFileInfo(entry.url).fileName() + QLatin1Char('.');
        const auto item = m_itemsBySegment.find(entry.segment);
        if (item != m_itemsBySegment.end()) {
            // The item is cleared along with the cache entry because playablePlan() and
            // pendingItems() go by the item; left as it was, the same file would be put into the
            // playlist again.
            item->cachedURL.reset();
            item->cachedDuration.reset();
            item->cachedProjectId.reset();
            item->cachedWordTimings.reset();
        }
    }
    setLineState(entry.segment, LineState::failed(reason));
    refreshPlaylist();
}

bool TableReadSession::playerShouldHold(const PlaylistEntry& entry) const {
    const auto line = lineOf(entry.segment);
    // With no holdBeforeLine set, or for an entry whose line has gone, the player is not held.
    return line && holdBeforeLine && holdBeforeLine(*line);
}

void TableReadSession::playerHeld(const PlaylistEntry& entry) {
    // Without this, the next clip to arrive would reach advance(), which resumes a paused player
    // whenever play is wanted.
    m_wantsPlaying = false;
    setPhase(Phase::of(PhaseKind::paused));
    if (const auto line = lineOf(entry.segment)) {
        emit heldBeforeLine(*line);
    }
}

// --- hand-off ------------------------------------------------------------------------------

void TableReadSession::refreshPlaylist() {
    // Rebuilds the playlist from the clips made so far. If what has been played or is playing is
    // the same in both lists, the player just gets the longer one; otherwise the new list is
    // loaded and the place in it is found again by line.
    if (m_phase.kind == PhaseKind::idle) {
        return;
    }
    Playlist next = Playlist::build(playablePlan(), m_gaps);
    const Playlist& old = m_player->playlist();
    bool canKeep = false;
    const auto state = m_player->state();
    const auto current = m_player->currentIndex();
    if ((state == TableReadPlayer::State::playing || state == TableReadPlayer::State::paused) &&
        current) {
        // During a clip, only the entry at the current index has to match, so that the sound is
        // not cut off. Between clips, the entries already passed must match one by one: after A B
        // C, a new list A B C D is kept as an extension, while A X C D is loaded afresh.
        canKeep = *current < old.entries.size() && *current < next.entries.size() &&
                  old.entries[*current].key == next.entries[*current].key;
    } else {
        const std::size_t v = std::min(m_nextEntryIndex, old.entries.size());
        canKeep = next.entries.size() >= v;
        for (std::size_t i = 0; canKeep && i < v; ++i) {
            canKeep = old.entries[i].key == next.entries[i].key;
        }
    }
    if (canKeep && !m_pendingResumeLine) {
        // The size is read first because next is moved into the player on the following line.
        const std::size_t count = next.entries.size();
        m_player->extend(std::move(next));
        m_nextEntryIndex = std::min(m_nextEntryIndex, count);
        advance();
        return;
    }
    // The place to return to is a line, as entry indices mean nothing in the new list. A resume
    // target comes first, then the current line, then the line after the last one played. This
    // must be settled before load(), since lastPlayedLineIndex() looks into the old playlist.
    std::optional<std::int64_t> target = m_pendingResumeLine;
    if (!target) {
        target = m_currentLineIndex;
    }
    if (!target) {
        if (const auto last = lastPlayedLineIndex()) {
            target = *last + 1;
        }
    }
    if (!target) {
        m_player->load(std::move(next));
        m_nextEntryIndex = 0;
        advance();
        return;
    }
    m_player->load(std::move(next));
    const auto& entries = m_player->playlist().entries;
    const auto m = *target;
    if (m < 0 || m >= std::int64_t(m_lines.size())) {
        m_nextEntryIndex = 0;
    } else {
        const Line& line = m_lines[std::size_t(m)];
        // The index starts at the entry count, which advance() reads as nothing to play yet, and
        // is lowered if the line is found.
        m_nextEntryIndex = entries.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].segment == line.segment) {
                m_nextEntryIndex = i;
                break;
            }
        }
        // The line has no entry, so the first one at or after its element is taken. For element 12
        // and entries at 8, 10 and 14 that is index 2, the entry at 14; with entries at 8 and 10
        // alone the index stays at the count, and the read waits.
        if (m_nextEntryIndex == entries.size()) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].segment.elementIndex() >= line.segment.elementIndex()) {
                    m_nextEntryIndex = i;
                    break;
                }
            }
        }
    }
    advance();
}

void TableReadSession::advance() {
    // Brings the player into line with what is wanted; it may be called at any time and as often
    // as needed. While a clip is playing it changes nothing but the phase.
    if (m_phase.kind == PhaseKind::idle) {
        return;
    }
    const auto state = m_player->state();
    if (!m_wantsPlaying) {
        if (state == TableReadPlayer::State::playing) {
            m_player->pause();
        }
        // Outcomes still arrive after the end of a read, and m_wasFinished keeps them from turning
        // the finished phase into a paused one.
        setPhase(Phase::of(m_wasFinished ? PhaseKind::finished : PhaseKind::paused));
        return;
    }
    if (state == TableReadPlayer::State::paused) {
        m_player->resume();
        setPhase(Phase::of(PhaseKind::playing));
        return;
    }
    if (state == TableReadPlayer::State::playing) {
        setPhase(Phase::of(PhaseKind::playing));
        return;
    }
    const std::size_t entryCount = m_player->playlist().entries.size();
    std::optional<std::int64_t> target;
    // The head start counts before the first sound and again when there is a resume target. In the
    // middle of a read the next clip alone is enough to go on.
    bool headStartApplies = !m_firstAudioReported;
    if (m_pendingResumeLine) {
        target = m_pendingResumeLine;
        headStartApplies = true;
    } else if (m_nextEntryIndex < entryCount) {
        target = lineOf(m_player->playlist().entries[m_nextEntryIndex].segment);
    }
    const bool mustWait = m_nextEntryIndex >= entryCount ||
                          (headStartApplies && headStartShortfall(target.value_or(0)) > 0);
    if (mustWait) {
        if (!target) {
            const auto last = lastPlayedLineIndex();
            target = last ? *last + 1 : 0;
        }
        // The search begins at the place where the read goes on, then falls back to the origin, so
        // that a clip still on its way for an earlier line is waited for too.
        auto waitingLine = firstWaitingLine(*target);
        if (!waitingLine) {
            waitingLine = firstWaitingLine(m_originLine);
        }
        if (!waitingLine) {
            // No clip is on its way and the playlist is used up, so the read is over.
            if (m_nextEntryIndex >= entryCount) {
                finish();
            }
            return;
        }
        // Silence counts as a stall only after sound has been heard and while no jump or reload is
        // under way; otherwise it is shown as preparing and does not enter the stall count.
        if (m_firstAudioReported && !m_pendingResumeLine) {
            beginWaiting(*waitingLine);
        } else {
            setPhase(Phase::preparing(readyCount(), std::int64_t(m_lines.size())));
        }
        return;
    }
    // The target is dropped and the wait closed before play() so that callbacks fired by the
    // player find the session in its playing state.
    m_pendingResumeLine.reset();
    endWaiting(true);
    setPhase(Phase::of(PhaseKind::playing));
    m_player->play(std::ptrdiff_t(m_nextEntryIndex));
}

// advance() calls this again after each outcome, so a wait for the same line is counted once and
// keeps its first start time. A wait that moves on to another line counts as a new stall with a
// new clock. A second wait for the same line after endWaiting() restarts the clock without
// counting again.
void TableReadSession::beginWaiting(std::int64_t line) {
    if (!m_lastStallLine || *m_lastStallLine != line) {
        m_waitingSince = m_now();
        ++m_stallCount;
        m_lastStallLine = line;
    } else if (!m_waitingSince) {
        m_waitingSince = m_now();
    }
    setPhase(Phase::waiting(line));
}

void TableReadSession::endWaiting(bool reportStall) {
    if (m_waitingSince && m_lastStallLine && reportStall) {
        Event event;
        event.kind = Event::Kind::stall;
        event.lineIndex = *m_lastStallLine;
        event.msWaited = msBetween(*m_waitingSince, m_now());
        sendEvent(event);
    }
    // m_lastStallLine is kept on purpose: beginWaiting() compares with it to see whether the same
    // line is being waited for again.
    m_waitingSince.reset();
}

void TableReadSession::finish() {
    // Both flags are set before any signal, so that an advance() that follows takes the branch for
    // unwanted play and keeps the finished phase. m_nextEntryIndex is left alone, which lets
    // stepBackward() replay the last entry.
    m_wantsPlaying = false;
    m_wasFinished = true;
    endWaiting(true);
    if (m_currentLineIndex) {
        const auto index = *m_currentLineIndex;
        if (index >= 0 && index < std::int64_t(m_lines.size()) &&
            m_lines[std::size_t(index)].state.kind == LineKind::playing) {
            setLineState(index, LineState::of(LineKind::ready));
        }
        m_currentLineIndex.reset();
        emit currentLineChanged(nullptr);
    }
    setPhase(Phase::of(PhaseKind::finished));
    Event event;
    event.kind = Event::Kind::finished;
    event.fractionPlayed = 1.0;
    event.stalls = m_stallCount;
    sendEvent(event);
}

// --- pausing and moving --------------------------------------------------------------------

void TableReadSession::pause() {
    assertOnOwnerThread(&m_context);
    if (!m_wantsPlaying) {
        return;
    }
    // Cleared before the player is paused, because playerStateChanged() shows a pause only when
    // play is no longer wanted.
    m_wantsPlaying = false;
    m_player->pause();
    setPhase(Phase::of(PhaseKind::paused));
}

void TableReadSession::resume() {
    assertOnOwnerThread(&m_context);
    if (m_wantsPlaying || m_phase.kind == PhaseKind::idle) {
        return;
    }
    m_wantsPlaying = true;
    // Lines that noteEdit() marked stale need a new plan, so the read goes through reload()
    // instead of playing on, and sound returns when the new run gets to advance().
    const bool anyStale = std::any_of(m_lines.begin(), m_lines.end(), [](const Line& l) {
        return l.state.kind == LineKind::stale;
    });
    if (anyStale) {
        // Off during reload() so that nothing it calls directly can start the player. The new run
        // begins on a later turn of the event loop and by then finds the flag set again. reload()
        // takes its segments by value, so passing m_segments is a copy and it may replace the
        // member.
        m_wantsPlaying = false;
        reload(m_segments, std::nullopt);
        m_wantsPlaying = true;
        setPhase(Phase::preparing(readyCount(), std::int64_t(m_lines.size())));
        return;
    }
    advance();
}

void TableReadSession::togglePlayPause() {
    assertOnOwnerThread(&m_context);
    switch (m_phase.kind) {
        case PhaseKind::preparing:
            // No clip is playing yet, so only the wish changes; generation goes on either way.
            // After this the phase is paused, and the next toggle goes through resume().
            m_wantsPlaying = !m_wantsPlaying;
            if (m_wantsPlaying) {
                setPhase(Phase::preparing(readyCount(), std::int64_t(m_lines.size())));
            } else {
                setPhase(Phase::of(PhaseKind::paused));
            }
            break;
        case PhaseKind::waiting:
        case PhaseKind::playing:
            pause();
            break;
        case PhaseKind::paused:
            resume();
            break;
        case PhaseKind::finished:
            // Entry 0 is the first clip from the origin on, so a replay starts where the read
            // started and not necessarily at the top of the script.
            m_nextEntryIndex = 0;
            m_pendingResumeLine.reset();
            m_wasFinished = false;
            m_wantsPlaying = true;
            m_player->play(0);
            break;
        case PhaseKind::idle:
            break;
    }
}

// Inside a read the player just moves and m_wantsPlaying stays as it is, so a jump during a pause
// does not ask for sound. From any other state this starts play. The index is not checked here:
// callers pass one they found in the current playlist.
void TableReadSession::playEntry(std::size_t index) {
    m_pendingResumeLine.reset();
    m_wasFinished = false;
    const auto state = m_player->state();
    if (m_phase.kind != PhaseKind::finished &&
        (state == TableReadPlayer::State::playing || state == TableReadPlayer::State::paused)) {
        m_player->jump(std::ptrdiff_t(index));
    } else {
        m_nextEntryIndex = index;
        m_wantsPlaying = true;
        m_player->play(std::ptrdiff_t(index));
    }
}

void TableReadSession::stepForward() {
    assertOnOwnerThread(&m_context);
    const auto state = m_player->state();
    if (state != TableReadPlayer::State::playing && state != TableReadPlayer::State::paused) {
        return;
    }
    if (const auto current = m_player->currentIndex()) {
        // On the last entry this asks for one past the end; that case is left to jump().
        m_player->jump(std::ptrdiff_t(*current) + 1);
    } else {
        m_player->play(0);
    }
}

void TableReadSession::stepBackward() {
    assertOnOwnerThread(&m_context);
    const auto state = m_player->state();
    if (state == TableReadPlayer::State::playing || state == TableReadPlayer::State::paused) {
        if (const auto current = m_player->currentIndex()) {
            // The index is made signed before 1 is taken off: from entry 0 that gives -1, which is
            // raised to 0, where an unsigned value would wrap round to a huge index.
            m_player->jump(std::max<std::ptrdiff_t>(std::ptrdiff_t(*current) - 1, 0));
        } else {
            m_player->play(0);
        }
        return;
    }
    // After a read has finished with 5 entries the next index is 5, so this replays entry 4. The
    // check below covers an empty playlist, where index 0 does not exist.
    const std::size_t index = m_nextEntryIndex > 0 ? m_nextEntryIndex - 1 : 0;
    if (index < m_player->playlist().entries.size()) {
        playEntry(index);
    }
}

void TableReadSession::jumpToScene(qsizetype sceneIndex) {
    assertOnOwnerThread(&m_context);
    // A scene with no clip in the playlist is ignored; unlike jumpToLine(), this does not wait for
    // one to be made.
    if (const auto index = m_player->playlist().firstIndex(sceneIndex)) {
        playEntry(*index);
    }
}

void TableReadSession::jumpToLine(std::int64_t line) {
    assertOnOwnerThread(&m_context);
    if (line < 0 || line >= std::int64_t(m_lines.size()) || m_phase.kind == PhaseKind::idle) {
        return;
    }
    if (const auto entry = entryIndexForLine(line)) {
        playEntry(*entry);
        return;
    }
    // The line has no clip in the playlist yet. playablePlan() begins at the origin, so the origin
    // has to move back for a target before it, or the line could not enter the playlist.
    m_originLine = std::min(m_originLine, line);
    m_pendingResumeLine = line;
    m_wasFinished = false;
    m_wantsPlaying = true;
    m_player->stop();
    refreshPlaylist();
    if (m_phase.kind == PhaseKind::playing) {
        return;
    }
    if (m_generation) {
        // A run is there already, and if no clip is missing from this line on, a new one would
        // gain nothing. Otherwise the old run is cancelled and a new one started, since generate()
        // works out its head start from the resume target and so makes the clips needed here
        // first.
        if (pendingItems(line).empty()) {
            return;
        }
        m_generation->cancel();
    }
    startGeneration(false);
}

void TableReadSession::reload(std::vector<LineSegmenter::Segment> segments,
                              std::optional<Casting> casting) {
    assertOnOwnerThread(&m_context);
    if (m_phase.kind == PhaseKind::idle) {
        return;
    }
    if (casting) {
        m_casting = std::move(*casting);
        applyRate();
    }
    // The place is remembered as a segment because line numbers can shift in the new script.
    // Between clips it is the line that would have come next.
    std::optional<LineSegmenter::Segment> anchor;
    if (const Line* current = currentLine()) {
        anchor = current->segment;
    } else if (const auto last = lastPlayedLineIndex();
               last && *last + 1 < std::int64_t(m_lines.size())) {
        anchor = m_lines[std::size_t(*last + 1)].segment;
    }
    if (m_generation) {
        m_generation->cancel();
    }
    if (m_takeCancel) {
        m_takeCancel->cancel();
    }
    // Takes asked for on the old lines are dropped, both those still queued and, through the
    // epoch, the outcomes already on their way.
    m_takes.clear();
    ++m_regenerateEpoch;
    m_player->stop();
    m_segments = std::move(segments);

    // Several lines can share an identity, such as a repeated phrase, so each identity keeps the
    // list of old lines that have it.
    QHash<QString, std::vector<std::size_t>> byIdentity;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        byIdentity[m_lines[i].segment.identity()].push_back(i);
    }
    // Picks the candidate nearest to a given element. The strict comparison keeps the first on a
    // tie: for element 15 and candidates at 10 and 20, the one at 10 is taken. An empty list gives
    // nothing.
    const auto closest = [&](const std::vector<std::size_t>& candidates, qsizetype element,
                             const auto& elementOf) {
        std::optional<std::size_t> best;
        qsizetype bestDistance = 0;
        for (const std::size_t c : candidates) {
            const qsizetype distance = std::abs(elementOf(c) - element);
            if (!best || distance < bestDistance) {
                best = c;
                bestDistance = distance;
            }
        }
        return best;
    };
    std::vector<Line> lines;
    lines.reserve(m_segments.size());
    for (const auto& segment : m_segments) {
        const bool writer =
            segment.kind() == LineSegmenter::Kind::line && m_mine.contains(segment.character());
        Line line{segment, LineState::of(LineKind::queued), writer ? Role::writer : Role::app,
                  std::nullopt};
        const auto found = byIdentity.constFind(segment.identity());
        if (found != byIdentity.cend()) {
            const auto old = closest(*found, segment.elementIndex(), [&](std::size_t i) {
                return m_lines[i].segment.elementIndex();
            });
            // The lists in byIdentity hold at least one index, so old has a value. The state is
            // carried over as it was, and applyPlan() later sets it right against the cache; a
            // failed line stays failed until retryFailed().
            line.state = m_lines[*old].state;
            if (line.state.kind == LineKind::playing) {
                line.state = LineState::of(LineKind::ready);
            }
            // The seed goes along so that a line read with a new take keeps that take after the
            // reload.
            line.seed = m_lines[*old].seed;
        }
        lines.push_back(std::move(line));
    }
    setLines(std::move(lines));
    m_currentLineIndex.reset();
    // If the anchor no longer exists in the new script, or nothing had been played, the read goes
    // on from the top.
    m_pendingResumeLine = 0;
    if (anchor) {
        std::vector<std::size_t> same;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].segment.identity() == anchor->identity()) {
                same.push_back(i);
            }
        }
        if (const auto at = closest(same, anchor->elementIndex(), [&](std::size_t i) {
                return m_lines[i].segment.elementIndex();
            })) {
            m_pendingResumeLine = std::int64_t(*at);
        }
    }
    if (m_wantsPlaying) {
        setPhase(Phase::preparing(readyCount(), std::int64_t(m_lines.size())));
    } else {
        setPhase(Phase::of(PhaseKind::paused));
    }
    startGeneration(false);
}

void TableReadSession::noteEdit(qsizetype elementIndex) {
    assertOnOwnerThread(&m_context);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        // Just the first line of the element is marked, which is enough for resume() to see that a
        // reload is needed.
        if (m_lines[i].segment.elementIndex() == elementIndex) {
            setLineState(std::int64_t(i), LineState::of(LineKind::stale));
            break;
        }
    }
    if (m_wantsPlaying) {
        pause();
    } else if (m_phase.kind == PhaseKind::finished) {
        // Unless this is cleared, advance() would set the finished phase again; as paused, the
        // read can be resumed and so reloaded.
        m_wasFinished = false;
        setPhase(Phase::of(PhaseKind::paused));
    }
}

// --- generation ----------------------------------------------------------------------------

std::vector<LineSegmenter::Segment> TableReadSession::voicedSegments() const {
    std::vector<LineSegmenter::Segment> out;
    for (const auto& segment : m_segments) {
        // The writer's own lines are not planned, so no clip is made for them.
        if (segment.kind() == LineSegmenter::Kind::line && m_mine.contains(segment.character())) {
            continue;
        }
        out.push_back(segment);
    }
    return out;
}

// The new token replaces the old one without cancelling it, so callers must cancel a run in
// progress first or both would go on. The flag fresh is true for start() alone and makes the run
// report the started event.
void TableReadSession::startGeneration(bool fresh) {
    m_generation = std::make_shared<CancelToken>();
    generate(this, m_life, m_generation, fresh);
}

VoiceGenerator::Options TableReadSession::generatorOptions(bool shuffle, CancelFlag cancelled) {
    VoiceGenerator::Options options;
    options.shuffle = shuffle;
    std::weak_ptr<Life> life = m_life;
    // The generator may call this from any thread: the note changes on the main thread.
    options.onWaiting = [this, life, context = QPointer<QObject>(&m_context)](bool waiting) {
        if (!context) {
            return;
        }
        // The session may go between this post and the call, so this is not used before the queued
        // call has found the life flag still set.
        QMetaObject::invokeMethod(
            context,
            [this, life, waiting] {
                if (auto alive = life.lock(); alive && alive->alive) {
                    waitingChanged(waiting);
                }
            },
            Qt::QueuedConnection);
    };
    options.cancelled = std::move(cancelled);
    return options;
}

// Static, with self and life passed in, because the coroutine can still be suspended when the
// session goes: after a co_await, life must be tested before self is used. It plans, lets cached
// clips play at once, then makes the missing ones in three stages: batches to resend, the head
// start, and the rest. A stage that returns false ends the run.
QCoro::Task<void> TableReadSession::generate(TableReadSession* self, std::shared_ptr<Life> life,
                                             CancelFlag cancelled, bool fresh) {
    // The run starts from the event loop, after the command that started it has returned.
    co_await self->m_runs.nextTurn();
    if (!life->alive || self->m_runs.isEnded() || cancelled->isCancelled()) {
        co_return;
    }
    LineSeeds seeds;
    for (const auto& line : self->m_lines) {
        // Seeds set by regenerate() go into the plan so that a later run asks for the chosen takes
        // again. For equal segments the first line's seed counts, as in rebuildIndex().
        if (line.seed && !seeds.contains(line.segment)) {
            seeds.insert(line.segment, *line.seed);
        }
    }
    const PlaybackPlan plan =
        PlaybackPlanner::plan(self->voicedSegments(), self->m_casting, *self->m_provider,
                              *self->m_cache, self->m_projectId, seeds);
    if (cancelled->isCancelled()) {
        co_return;
    }
    self->applyPlan(plan);
    self->noteUncastCharacters(plan.uncastCharacters, plan.items);
    if (fresh) {
        Event event;
        event.kind = Event::Kind::started;
        event.lineCount = std::int64_t(self->m_lines.size());
        // With 6 of 8 clips in the cache the ratio is 0.75. A plan without items counts as fully
        // cached, which also avoids dividing 0 by 0.
        event.cachedRatio = plan.items.empty()
                                ? 1.0
                                : double(plan.estimate().cachedCount) / double(plan.items.size());
        event.narration = LineSegmenter::rawValue(self->m_casting.narration);
        self->sendEvent(event);
    }
    // The signals sent above run slots directly, and one of them may have ended the session.
    if (!life->alive) {
        co_return;
    }
    // Comes before any clip is made, so a read whose next lines are in the cache already can start
    // now.
    self->refreshPlaylist();
    if (!life->alive || cancelled->isCancelled()) {
        co_return;
    }
    // Read after refreshPlaylist(), because advance() may have started play and cleared the
    // target. Then the current line is the place that counts, and the origin if there is none.
    const std::int64_t s =
        self->m_pendingResumeLine.value_or(self->m_currentLineIndex.value_or(self->m_originLine));

    const auto batches = self->retryBatches();
    QHash<LineSegmenter::Segment, bool> retrySet;
    for (const auto& batch : batches) {
        for (const auto& item : batch) {
            retrySet.insert(item.segment, true);
        }
    }
    std::vector<PlanItem> head;
    {
        const auto pending = self->pendingItems(s);
        // As many missing clips as the head start lacks: with a head start of 3 and one of those
        // lines ready, the first two pending items. An item that is in a resent batch still uses
        // up its place, since it is sent before the head anyway.
        const auto k = std::size_t(std::max<std::int64_t>(self->headStartShortfall(s), 0));
        for (std::size_t i = 0; i < pending.size() && i < k; ++i) {
            if (!retrySet.contains(pending[i].segment)) {
                head.push_back(pending[i]);
            }
        }
    }
    QHash<LineSegmenter::Segment, bool> inHead;
    for (const auto& item : head) {
        inHead.insert(item.segment, true);
    }
    // The lines of resent batches are left out of the other stages too, so that no clip is
    // paid for twice.
    std::vector<PlanItem> rest;
    for (const auto& item : self->pendingItems(self->m_originLine)) {
        if (!inHead.contains(item.segment) && !retrySet.contains(item.segment)) {
            rest.push_back(item);
        }
    }
    // Lines before the origin come last, since the read does not need them unless the user jumps
    // back.
    for (const auto& item : self->pendingItems(0)) {
        const auto line = self->lineOf(item.segment);
        if (line && *line < self->m_originLine && !inHead.contains(item.segment) &&
            !retrySet.contains(item.segment)) {
            rest.push_back(item);
        }
    }
    // Outcomes carry the id of their run, so raising it shuts out those that an earlier run still
    // has queued.
    const std::int64_t runId = ++self->m_runId;

    for (const auto& batch : batches) {
        std::vector<VoiceCacheKey> keys;
        for (const auto& item : batch) {
            keys.push_back(item.key);
        }
        self->markGenerating(batch);
        // A batch is sent again with the same items in the same order, unshuffled, together with
        // its keys, so that runStage() can strike it off the list of failed batches.
        if (!co_await runStage(self, life, cancelled, runId, batch, false, keys)) {
            co_return;
        }
    }
    // Lines made since the stages were worked out (by a new take, say) are not made again.
    const auto dropMade = [self](std::vector<PlanItem>& items) {
        std::erase_if(items, [self](const PlanItem& item) {
            const auto latest = self->m_itemsBySegment.constFind(item.segment);
            return latest != self->m_itemsBySegment.cend() && latest->isCached();
        });
    };
    dropMade(head);
    self->markGenerating(head);
    if (!head.empty() && !co_await runStage(self, life, cancelled, runId, head, false, {})) {
        co_return;
    }
    // The head was marked as a whole, but the rest can be long, so only as many lines as the
    // provider works on at once are shown as generating.
    self->showGeneratingWindow();
    dropMade(rest);
    if (!rest.empty()) {
        // Order matters less once the head start is made, so this stage may be shuffled, which is
        // done when the provider sends text off the device. Nothing follows it, so its result is
        // not needed.
        co_await runStage(self, life, cancelled, runId, rest,
                          self->m_provider->sendsTextOffDevice(), {});
    }
}

// Sends one set of items through a generator of its own and waits for the end. It returns true
// only if the next stage may run; a lost session, a cancelled run or a halted result gives false.
QCoro::Task<bool> TableReadSession::runStage(TableReadSession* self, std::shared_ptr<Life> life,
                                             CancelFlag cancelled, std::int64_t runId,
                                             std::vector<PlanItem> items, bool shuffle,
                                             std::optional<std::vector<VoiceCacheKey>> batchKeys) {
    PlaybackPlan stage;
    stage.projectId = self->m_projectId;
    if (self->m_plan) {
        stage.uncastCharacters = self->m_plan->uncastCharacters;
    }
    stage.items = std::move(items);
    std::weak_ptr<Life> weak = life;
    QPointer<QObject> context = &self->m_context;
    auto onItem = [self, weak, runId, context](const PlanItem& item,
                                               const std::optional<VoiceError>& error) {
        if (!context) {
            return;
        }
        // The call is queued and runs after onItem has returned, so item and error are captured by
        // value. The run id is compared when it runs and not when it is posted, since a newer run
        // may start in between.
        QMetaObject::invokeMethod(
            context,
            [self, weak, runId, item, error] {
                const auto alive = weak.lock();
                if (alive && alive->alive && self->m_runId == runId) {
                    self->applyOutcome(item, error);
                }
            },
            Qt::QueuedConnection);
    };
    // The generation holds what it uses and reports through the context: when the session goes
    // first, it ends without the run.
    const std::optional<GenerationResult> generated = co_await self->m_runs.settle(generateHeld(
        std::make_shared<const VoiceGenerator>(self->m_provider, self->m_cache), std::move(stage),
        self->generatorOptions(shuffle, cancelled), std::move(onItem)));
    if (!life->alive || !generated) {
        co_return false;
    }
    const GenerationResult& result = *generated;
    // Outcomes are applied in turn on the event loop; let them land before the stage's result.
    co_await self->m_runs.nextTurn();
    if (!life->alive || self->m_runs.isEnded()) {
        co_return false;
    }
    // batchKeys is set for a resent batch only; the other stages pass {}, which is an empty
    // optional. The batch is struck off before the new failures are recorded, so one that failed
    // again is entered once more. After a cancel it stays on the list for the next run.
    if (batchKeys && !cancelled->isCancelled()) {
        auto& kept = self->m_failedBatchKeys;
        kept.erase(std::remove(kept.begin(), kept.end(), *batchKeys), kept.end());
    }
    // Comes before the cancel check, so that batches which failed in a cancelled run are
    // remembered too.
    self->recordFailedBatches(result.failedBatches);
    if (cancelled->isCancelled()) {
        co_return false;
    }
    self->applyGenerationResult(result);
    if (!life->alive) {
        co_return false;
    }
    if (result.halted) {
        // The generator gave up before the end, so the lines still waiting get no clip from this
        // run.
        self->markHalted(result.failures);
        co_return false;
    }
    co_return true;
}

void TableReadSession::applyPlan(const PlaybackPlan& plan) {
    m_plan = plan;
    // Starts afresh, so items of lines that are no longer planned disappear. For equal segments
    // the first item is kept, in step with rebuildIndex().
    m_itemsBySegment.clear();
    for (const auto& item : plan.items) {
        if (!m_itemsBySegment.contains(item.segment)) {
            m_itemsBySegment.insert(item.segment, item);
        }
    }
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.role == Role::writer) {
            // The writer's lines have no clip to wait for, so they count as ready from the start.
            setLineState(std::int64_t(i), LineState::of(LineKind::ready));
            continue;
        }
        const auto item = m_itemsBySegment.constFind(line.segment);
        if (item == m_itemsBySegment.cend()) {
            // A line that should be voiced but got no item has no voice assigned to it.
            setLineState(std::int64_t(i), LineState::needsVoice(line.segment.character()));
            continue;
        }
        const bool cached = item->isCached();
        switch (line.state.kind) {
            // A failed line stays failed even if a new plan covers it; retryFailed() is what puts
            // it back in the queue.
            case LineKind::failed:
                break;
            case LineKind::queued:
                if (cached) {
                    setLineState(std::int64_t(i), LineState::of(LineKind::ready));
                }
                break;
            // A clip can have left the cache since the line was marked ready, so the line is
            // queued to be made again.
            case LineKind::ready:
                if (!cached) {
                    setLineState(std::int64_t(i), LineState::of(LineKind::queued));
                }
                break;
            // These marks belong to an earlier run or plan, so the cache alone decides what the
            // line is now.
            case LineKind::generating:
            case LineKind::stale:
            case LineKind::playing:
            case LineKind::needsVoice:
                setLineState(std::int64_t(i),
                             LineState::of(cached ? LineKind::ready : LineKind::queued));
                break;
        }
    }
}

void TableReadSession::markGenerating(const std::vector<PlanItem>& items) {
    for (const auto& item : items) {
        setLineState(item.segment, LineState::of(LineKind::generating));
    }
}

// Shows as many lines in work as the provider handles at once: with a limit of 4 and 1 line
// generating, the next 3 queued lines are marked. The marks go by position and not by word from
// the generator, so in a shuffled stage they need not be the lines really being made.
void TableReadSession::showGeneratingWindow() {
    const auto generating = std::count_if(m_lines.begin(), m_lines.end(), [](const Line& l) {
        return l.state.kind == LineKind::generating;
    });
    std::int64_t free = m_provider->maxConcurrency() - generating;
    if (free < 1) {
        return;
    }
    const auto count = std::int64_t(m_lines.size());
    const auto origin = std::min(m_originLine, count);
    for (std::int64_t step = 0; step < count && free > 0; ++step) {
        // Begins at the origin and wraps round: with 10 lines and origin 8 the order is 8, 9, 0, 1
        // and so on. With no lines the loop does not run, so there is no remainder by 0.
        const std::int64_t i = (origin + step) % count;
        if (m_lines[std::size_t(i)].state.kind == LineKind::queued) {
            setLineState(i, LineState::of(LineKind::generating));
            --free;
        }
    }
}

void TableReadSession::applyOutcome(const PlanItem& item, const std::optional<VoiceError>& error) {
    if (m_phase.kind == PhaseKind::idle) {
        return;
    }
    if (!error) {
        m_itemsBySegment.insert(item.segment, item);
        setLineState(item.segment, LineState::of(LineKind::ready));
    } else if (isCancelled(*error)) {
        return;
    } else {
        m_itemsBySegment.insert(item.segment, item);
        setLineState(item.segment, LineState::failed(failureText(*error)));
    }
    // A line has just left the generating state, so another can be shown in its place. The
    // playlist comes after the states, because advance() reads them to decide whether to wait.
    showGeneratingWindow();
    refreshPlaylist();
}

void TableReadSession::applyGenerationResult(const GenerationResult& result) {
    // Goes over the whole stage once more, so that items whose single outcome was not applied are
    // stored as well.
    for (const auto& item : result.generated) {
        m_itemsBySegment.insert(item.segment, item);
    }
    bool anyFailure = false;
    std::vector<QString> unknownVoices;
    for (const auto& failure : result.failures) {
        if (isCancelled(failure.error)) {
            continue;
        }
        anyFailure = true;
        m_itemsBySegment.insert(failure.item.segment, failure.item);
        // Collected without repeats, so that twenty lines with the same missing voice name it once
        // in the signal.
        if (failure.error.kind == VoiceError::Kind::unknownVoice &&
            std::find(unknownVoices.begin(), unknownVoices.end(), failure.error.text) ==
                unknownVoices.end()) {
            unknownVoices.push_back(failure.error.text);
        }
    }
    // The stored plan is brought up to date too, not just the map by segment.
    if (m_plan) {
        for (auto& item : m_plan->items) {
            const auto latest = m_itemsBySegment.constFind(item.segment);
            if (latest != m_itemsBySegment.cend()) {
                item = *latest;
            }
        }
    }
    noteFailures(result.failures);
    if (!unknownVoices.empty()) {
        emit voicesUnavailable(unknownVoices);
    }
    const bool anyFailedLine = std::any_of(m_lines.begin(), m_lines.end(), [](const Line& l) {
        return l.state.kind == LineKind::failed;
    });
    // An old notice goes only when this stage had no real failure and no line is left failed.
    if (!anyFailure && !anyFailedLine && m_attention) {
        const bool offersRecovery = std::any_of(m_attention->actions.begin(),
                                                m_attention->actions.end(), [](const Action& a) {
                                                    return a.kind == Action::Kind::retryFailed ||
                                                           a.kind == Action::Kind::playWhatIsReady;
                                                });
        // With no lines ready, the notice about credits offers just the switch to on-device
        // voices, so its actions do not mark it and its text is compared instead. This must match
        // the opening words that noteFailures() uses.
        if (offersRecovery || m_attention->message.startsWith(QStringLiteral("Out of credits"))) {
            setAttention(std::nullopt);
        }
    }
    refreshPlaylist();
}

void TableReadSession::markHalted(const std::vector<GenerationResult::Failure>& failures) {
    // The first real error gives the text for the lines that were never tried; this word remains
    // if there were only cancellations.
    QString text = QStringLiteral("Cancelled");
    for (const auto& failure : failures) {
        if (!isCancelled(failure.error)) {
            text = failureText(failure.error);
            break;
        }
    }
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto k = m_lines[i].state.kind;
        // Failing these lines lets the read go on: firstWaitingLine() no longer finds them, so
        // advance() does not wait for clips that will not come.
        if (k == LineKind::queued || k == LineKind::generating) {
            setLineState(std::int64_t(i), LineState::failed(text));
        }
    }
    refreshPlaylist();
}

void TableReadSession::recordFailedBatches(const std::vector<std::vector<PlanItem>>& batches) {
    for (const auto& batch : batches) {
        std::vector<VoiceCacheKey> keys;
        for (const auto& item : batch) {
            keys.push_back(item.key);
        }
        // Batches are compared as ordered lists of keys, so the same group in the same order is
        // entered once.
        if (std::find(m_failedBatchKeys.begin(), m_failedBatchKeys.end(), keys) ==
            m_failedBatchKeys.end()) {
            m_failedBatchKeys.push_back(std::move(keys));
        }
    }
    constexpr std::size_t kept = 32;
    // Keeps the newest 32: with 35 lists the first 3 are erased, as new ones are added at the end.
    if (m_failedBatchKeys.size() > kept) {
        m_failedBatchKeys.erase(m_failedBatchKeys.begin(),
                                m_failedBatchKeys.end() - std::ptrdiff_t(kept));
    }
}

// Sorts the remembered batches into three groups. One with a line that no longer needs its clip,
// or can no longer be sent, is dropped for good. One that is not due yet is held in the list. The
// others are returned to be sent, and they stay listed until runStage() strikes them off.
std::vector<std::vector<PlanItem>> TableReadSession::retryBatches() {
    struct Mapped {
        PlanItem item;
        std::size_t line;
    };
    QHash<VoiceCacheKey, Mapped> byKey;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto item = m_itemsBySegment.constFind(m_lines[i].segment);
        // Cached items are left out, so a key missing from this map means that its clip exists by
        // now or its line has changed or gone.
        if (item != m_itemsBySegment.cend() && !item->isCached() && !byKey.contains(item->key)) {
            byKey.insert(item->key, Mapped{*item, i});
        }
    }
    std::vector<std::vector<VoiceCacheKey>> keptLists;
    std::vector<std::vector<PlanItem>> send;
    QHash<VoiceCacheKey, bool> chosen;
    for (const auto& keys : m_failedBatchKeys) {
        bool drop = false;
        bool hold = false;
        std::vector<PlanItem> batch;
        for (const auto& key : keys) {
            const auto found = byKey.constFind(key);
            if (found == byKey.cend()) {
                drop = true;
                break;
            }
            const Line& line = m_lines[found->line];
            // A batch is sent whole or not at all, so one line that lost its voice or became the
            // writer's own rules out the entire list.
            if (line.state.kind == LineKind::needsVoice ||
                (line.role == Role::writer && line.state.kind != LineKind::failed)) {
                drop = true;
                break;
            }
            // A line still marked failed waits for retryFailed(). A key already in a chosen batch
            // would be made twice, so the second batch waits for a later run.
            if (line.state.kind == LineKind::failed || chosen.contains(key)) {
                hold = true;
            }
            batch.push_back(found->item);
        }
        if (drop) {
            continue;
        }
        keptLists.push_back(keys);
        if (!hold) {
            // Keys are entered only once the whole batch has been accepted, so a batch that is
            // held does not block another one.
            for (const auto& key : keys) {
                chosen.insert(key, true);
            }
            send.push_back(std::move(batch));
        }
    }
    m_failedBatchKeys = std::move(keptLists);
    return send;
}

void TableReadSession::retryFailed() {
    assertOnOwnerThread(&m_context);
    bool any = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].state.kind == LineKind::failed) {
            // Besides changing the display, this releases the line: applyPlan() leaves failed
            // lines alone and retryBatches() holds their batches, while queued ones are taken up
            // again.
            setLineState(std::int64_t(i), LineState::of(LineKind::queued));
            any = true;
        }
    }
    if (!any) {
        return;
    }
    if (m_generation) {
        m_generation->cancel();
    }
    const auto state = m_player->state();
    // With no clip under way, the place is kept as a line, so that new clips in the middle of the
    // playlist do not shift it. During a clip, refreshPlaylist() finds the place through the
    // current entry.
    if (state == TableReadPlayer::State::idle || state == TableReadPlayer::State::finished) {
        if (m_currentLineIndex) {
            m_pendingResumeLine = m_currentLineIndex;
        } else if (const auto last = lastPlayedLineIndex()) {
            m_pendingResumeLine = *last + 1;
        } else {
            m_pendingResumeLine.reset();
        }
    }
    // The read leaves the finished phase but does not start by itself: finish() cleared
    // m_wantsPlaying, and it stays so until the user resumes.
    if (m_wasFinished) {
        m_wasFinished = false;
        setPhase(Phase::of(PhaseKind::paused));
    }
    startGeneration(false);
}

void TableReadSession::reroll(std::int64_t line) {
    assertOnOwnerThread(&m_context);
    // The braces make a vector with this one line number in it, not a vector of that length.
    regenerate({line});
}

void TableReadSession::regenerateScene(qsizetype sceneIndex) {
    assertOnOwnerThread(&m_context);
    std::vector<std::int64_t> lines;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].segment.sceneIndex() == sceneIndex) {
            lines.push_back(std::int64_t(i));
        }
    }
    regenerate(lines);
}

void TableReadSession::regenerate(const std::vector<std::int64_t>& indices) {
    if (m_phase.kind == PhaseKind::idle) {
        return;
    }
    TakeRequest request;
    // The request keeps the epoch of this moment; a stop() or reload() before its turn makes
    // runTakes() skip it.
    request.epoch = m_regenerateEpoch;
    for (const auto index : indices) {
        if (index < 0 || index >= std::int64_t(m_lines.size())) {
            continue;
        }
        Line& line = m_lines[std::size_t(index)];
        // Lines that are queued, failed or already being made are left out, as are the writer's
        // own.
        if (line.role != Role::app || !line.isReady()) {
            continue;
        }
        // A new take is the same line with the next seed. The base is the line's own seed, then
        // that of its casting, then 0: with a casting seed of 40, the first call asks for 41 and
        // the second for 42.
        std::int64_t seed = 0;
        if (line.seed) {
            seed = *line.seed;
        } else if (const auto assignment = m_casting.assignment(line.segment);
                   assignment && assignment->seed) {
            seed = *assignment->seed;
        }
        line.seed = seed + 1;
        // Set directly and not through setLineState(), so that the seed and the state change
        // together and listeners get one signal for both.
        line.state = LineState::of(LineKind::generating);
        rebuildIndex();
        emit lineChanged(index, line);
        request.segments.push_back(m_lines[std::size_t(index)].segment);
        request.seeds.insert(m_lines[std::size_t(index)].segment, seed + 1);
    }
    if (request.segments.empty()) {
        return;
    }
    m_takes.push_back(std::move(request));
    // One worker handles the requests in turn. If it is already running, its loop picks this one
    // up when it gets there.
    if (!m_takesRunning) {
        m_takesRunning = true;
        runTakes(this, m_life);
    }
}

QCoro::Task<void> TableReadSession::runTakes(TableReadSession* self, std::shared_ptr<Life> life) {
    co_await self->m_runs.nextTurn();
    while (life->alive && !self->m_runs.isEnded() && !self->m_takes.empty()) {
        // Copied out before it is erased, because stop() and reload() can clear m_takes while this
        // coroutine is suspended.
        const TakeRequest request = self->m_takes.front();
        self->m_takes.erase(self->m_takes.begin());
        if (request.epoch != self->m_regenerateEpoch || self->m_phase.kind == PhaseKind::idle) {
            continue;
        }
        auto cancelled = std::make_shared<CancelToken>();
        // Published so that stop(), reload() and the destructor can cancel the take in progress.
        self->m_takeCancel = cancelled;
        const PlaybackPlan plan =
            PlaybackPlanner::plan(request.segments, self->m_casting, *self->m_provider,
                                  *self->m_cache, self->m_projectId, request.seeds);
        // A take whose clip is in the cache already (a seed used before) is ready at once:
        // the generator reports only what it makes.
        const auto stillCurrent = [self, &request](const LineSegmenter::Segment& segment) {
            const auto line = self->lineOf(segment);
            if (!line) {
                return false;
            }
            const auto& seed = self->m_lines[std::size_t(*line)].seed;
            // If the line was sent for yet another take in the meantime, its seed has moved on,
            // and this older clip must not replace the newer request. A line without a seed
            // accepts the clip.
            return !seed || *seed == request.seeds.value(segment);
        };
        for (const auto& item : plan.items) {
            if (item.isCached() && stillCurrent(item.segment)) {
                self->applyOutcome(item, std::nullopt);
                if (!life->alive) {
                    co_return;
                }
            }
        }
        // With no clip missing there is nothing to send, and the next request can start.
        if (plan.uncachedItems().empty()) {
            continue;
        }
        std::weak_ptr<Life> weak = life;
        QPointer<QObject> context = &self->m_context;
        const std::int64_t epoch = request.epoch;
        // The seeds are copied into the callback because the request belongs to this round of the
        // loop, while a queued outcome may run later.
        auto onItem = [self, weak, epoch, context, seeds = request.seeds](
                          const PlanItem& item, const std::optional<VoiceError>& error) {
            if (!context) {
                return;
            }
            QMetaObject::invokeMethod(
                context,
                [self, weak, epoch, seeds, item, error] {
                    const auto alive = weak.lock();
                    if (!alive || !alive->alive || self->m_phase.kind == PhaseKind::idle ||
                        self->m_regenerateEpoch != epoch) {
                        return;
                    }
                    const auto line = self->lineOf(item.segment);
                    if (!line) {
                        return;
                    }
                    // The seed is checked again on arrival, since the line may have been given a
                    // newer take while this one was being made.
                    const auto& seed = self->m_lines[std::size_t(*line)].seed;
                    if (!seed || *seed == seeds.value(item.segment)) {
                        self->applyOutcome(item, error);
                    }
                },
                Qt::QueuedConnection);
        };
        const std::optional<GenerationResult> generated = co_await self->m_runs.settle(
            generateHeld(std::make_shared<const VoiceGenerator>(self->m_provider, self->m_cache),
                         plan, self->generatorOptions(false, cancelled), std::move(onItem)));
        // Returning here leaves m_takesRunning alone, since the session may no longer exist.
        if (!life->alive || !generated) {
            co_return;
        }
        const GenerationResult& result = *generated;
        co_await self->m_runs.nextTurn();
        if (!life->alive || self->m_runs.isEnded()) {
            co_return;
        }
        if (!cancelled->isCancelled() && self->m_phase.kind != PhaseKind::idle &&
            self->m_regenerateEpoch == epoch) {
            self->applyGenerationResult(result);
        }
    }
    // There is no suspension between the loop's last look at m_takes and this line, so on the
    // owner thread a new request cannot slip in between and be left without a worker.
    if (life->alive) {
        self->m_takesRunning = false;
    }
}

// --- attention -----------------------------------------------------------------------------

QString TableReadSession::failureText(const VoiceError& error) {
    switch (error.kind) {
        case VoiceError::Kind::unknownVoice:
            return QStringLiteral("Voice ") + error.text + QStringLiteral(" is not installed");
        case VoiceError::Kind::synthesisFailed:
            return error.text;
        case VoiceError::Kind::transport:
            return QStringLiteral("No connection (") + error.text + QLatin1Char(')');
        case VoiceError::Kind::rateLimited:
            // Two limits share one kind and differ by the text, which here holds a code and not
            // words for the user. noteFailures() makes the same distinction.
            return error.text == QLatin1String("daily_limit")
                       ? QStringLiteral("Daily voice limit reached")
                       : QStringLiteral("Cloud voices are busy");
        case VoiceError::Kind::paymentRequired:
            return QStringLiteral("Out of credits");
        case VoiceError::Kind::unauthorized:
            return QStringLiteral("Not signed in");
        case VoiceError::Kind::unavailable:
            return QStringLiteral("Cloud voices aren't available");
        case VoiceError::Kind::cancelled:
            return QStringLiteral("Cancelled");
    }
    // Reached only by a value outside the kinds listed above; the switch has no default, so a
    // compiler can point out a kind added later.
    return error.text;
}

// One shared value, so that waitingChanged() can recognise its own note by comparing.
const TableReadSession::Attention& TableReadSession::stillGeneratingNote() {
    static const Attention note{Level::note, QString::fromUtf8("Still generating\u2026"), {}};
    return note;
}

void TableReadSession::waitingChanged(bool waiting) {
    if (m_phase.kind == PhaseKind::idle) {
        return;
    }
    // The note about waiting gives way to others: it is shown only when there is no notice, and
    // removed only if it is still the one showing.
    if (waiting) {
        if (!m_attention) {
            setAttention(stillGeneratingNote());
        }
    } else if (m_attention == stillGeneratingNote()) {
        setAttention(std::nullopt);
    }
}

void TableReadSession::noteUncastCharacters(const std::vector<QString>& uncast,
                                            const std::vector<PlanItem>& items) {
    if (uncast.empty()) {
        // When every part has a voice, only a notice that offers casting is out of date; one about
        // failures stays.
        if (m_attention &&
            std::any_of(m_attention->actions.begin(), m_attention->actions.end(),
                        [](const Action& a) { return a.kind == Action::Kind::cast; })) {
            setAttention(std::nullopt);
        }
        return;
    }
    if (items.empty()) {
        // Nothing at all can be voiced, so the notice is a required one and names no character.
        // With some items planned, one uncast part is named, while three give "3 parts need a
        // voice" and an action that opens with the first.
        setAttention(Attention{Level::required,
                               QStringLiteral("No one in this scene has a voice yet"),
                               {Action::cast(std::nullopt)}});
    } else if (uncast.size() == 1) {
        setAttention(Attention{Level::attention,
                               uncast.front() + QStringLiteral(" needs a voice"),
                               {Action::cast(uncast.front())}});
    } else {
        setAttention(
            Attention{Level::attention,
                      QString::number(uncast.size()) + QStringLiteral(" parts need a voice"),
                      {Action::cast(uncast.front())}});
    }
}

// Turns the failures of a stage into a single notice. The kinds are tried in a fixed order, so
// with mixed errors the first match below decides the text and the others are not mentioned.
void TableReadSession::noteFailures(const std::vector<GenerationResult::Failure>& all) {
    std::vector<VoiceError> errors;
    for (const auto& failure : all) {
        if (!isCancelled(failure.error)) {
            errors.push_back(failure.error);
        }
    }
    if (errors.empty()) {
        return;
    }
    const std::int64_t r = readyCount();
    const auto n = std::int64_t(m_lines.size());
    const QString counts = QString::fromUtf8(" \u00B7 ") + QString::number(r) +
                           QStringLiteral(" of ") + QString::number(n) +
                           QStringLiteral(" lines ready");
    // With some lines ready the read can go on in part; with none it cannot, so the same problem
    // gets the higher level.
    const Level serious = r > 0 ? Level::attention : Level::required;
    const auto some = [&](const std::function<bool(const VoiceError&)>& test) {
        return std::any_of(errors.begin(), errors.end(), test);
    };
    const auto kind = [](VoiceError::Kind k) {
        return [k](const VoiceError& e) { return e.kind == k; };
    };
    using K = Action::Kind;
    // Takes two lists and uses the first if any line is ready, the second if not, so that playing
    // what is ready is not offered when there is nothing to play.
    const auto actions = [&](std::vector<K> ready, std::vector<K> none) {
        std::vector<Action> out;
        for (const K k : r > 0 ? ready : none) {
            out.push_back(Action::of(k));
        }
        return out;
    };
    Attention notice;
    if (some(kind(VoiceError::Kind::paymentRequired))) {
        notice = {serious, QStringLiteral("Out of credits") + counts,
                  actions({K::playWhatIsReady}, {K::useOnDevice})};
    } else if (some(kind(VoiceError::Kind::unavailable))) {
        notice = {serious, QStringLiteral("Cloud voices aren't available on this account") + counts,
                  actions({K::playWhatIsReady, K::useOnDevice}, {K::useOnDevice})};
    } else if (some([](const VoiceError& e) {
                   return e.kind == VoiceError::Kind::rateLimited &&
                          e.text == QLatin1String("daily_limit");
               })) {
        notice = {serious, QStringLiteral("Daily voice limit reached") + counts,
                  actions({K::playWhatIsReady, K::useOnDevice}, {K::useOnDevice})};
    } else if (some(kind(VoiceError::Kind::rateLimited))) {
        notice = {serious, QStringLiteral("Cloud voices are busy") + counts,
                  actions({K::retryFailed, K::playWhatIsReady}, {K::retryFailed, K::useOnDevice})};
    } else if (some(kind(VoiceError::Kind::unauthorized))) {
        notice = {Level::required,
                  QStringLiteral("Sign in to use cloud voices"),
                  {Action::of(K::useOnDevice)}};
    } else if (some(kind(VoiceError::Kind::transport))) {
        notice = {serious, QStringLiteral("Cloud voices need a connection") + counts,
                  actions({K::playWhatIsReady, K::useOnDevice}, {K::useOnDevice})};
    } else if (errors.size() == 1) {
        // What is left is a fault of single lines, such as a missing voice or a failed synthesis,
        // so the offer is to try those again.
        notice = {Level::attention,
                  QStringLiteral("1 line couldn't be generated"),
                  {Action::of(K::retryFailed)}};
    } else {
        notice = {Level::attention,
                  QString::number(errors.size()) + QStringLiteral(" lines couldn't be generated"),
                  {Action::of(K::retryFailed)}};
    }
    setAttention(notice);
}

// --- timeline ------------------------------------------------------------------------------

std::vector<TableReadSession::TimelineRow> TableReadSession::timeline() const {
    // Works in two passes. The first adds up text length and duration over lines whose clips have
    // a known length; the second lays all lines out in order and estimates the missing durations
    // from that pace.
    double characters = 0;
    double seconds = 0;
    const auto durationOf = [this](const Line& line) -> std::optional<double> {
        if (!line.isReady()) {
            return std::nullopt;
        }
        const auto item = m_itemsBySegment.constFind(line.segment);
        // A length that is not finite is treated as unknown, because one such value would spoil
        // the sums and the start of each row after it.
        if (item == m_itemsBySegment.cend() || !item->cachedDuration ||
            !std::isfinite(*item->cachedDuration)) {
            return std::nullopt;
        }
        return *item->cachedDuration;
    };
    for (const auto& line : m_lines) {
        if (const auto d = durationOf(line)) {
            characters += double(text::graphemeCount(line.segment.text()));
            seconds += *d;
        }
    }
    // With 200 characters in 10 seconds the rate is 20, so a line of 60 without a clip is given 3
    // seconds. When nothing has been measured, 15 characters per second is assumed, which also
    // keeps the rate above 0 for the division below.
    const double rate = characters > 0 && seconds > 0 ? characters / seconds : 15.0;
    std::vector<TimelineRow> rows;
    double cursor = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        double gap = 0;
        if (i > 0) {
            // The gap comes before the line: the longer break belongs to the heading that opens a
            // scene, going by the segment's kind, and the first row has none.
            gap = line.segment.kind() == LineSegmenter::Kind::heading ? m_gaps.scene : m_gaps.line;
        }
        const double duration =
            durationOf(line).value_or(double(text::graphemeCount(line.segment.text())) / rate);
        TimelineRow row{std::int64_t(i), cursor + gap, duration, line.isReady(),
                        std::int64_t(i) < m_originLine};
        // The next row builds on the end of this one, so when a real length replaces an estimate,
        // the later rows shift with it.
        cursor = row.end();
        rows.push_back(row);
    }
    return rows;
}

std::optional<double> TableReadSession::timelinePosition(double withinLine) const {
    const auto line = m_currentLineIndex ? m_currentLineIndex : lastPlayedLineIndex();
    if (!line) {
        return std::nullopt;
    }
    const auto rows = timeline();
    if (*line < 0 || *line >= std::int64_t(rows.size())) {
        return std::nullopt;
    }
    const auto& row = rows[std::size_t(*line)];
    // The time within the line is capped at the row's length, since an estimated row can be
    // shorter than its clip: a row starting at 12 with length 3 gives 15 for 4 seconds in, so the
    // position does not run into the next line.
    return row.start + std::min(withinLine, row.duration);
}

}  // namespace vivevod
