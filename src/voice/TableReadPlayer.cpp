/*
 * Commands change the player's state at once, while a coroutine does the waiting between and
 * during clips. Each command that redirects playback raises a generation number, and a run
 * compares its own number after each suspension and quits when it is stale. A pause during a clip
 * is handled by the engine; a run that reaches its next step while paused parks on a one-shot
 * wait, which a resume or a cancellation completes. State and index are stored before their
 * callbacks are called, so a callback sees the new values.
 */
#include "TableReadPlayer.h"

#include <cmath>

namespace vivevod {

TableReadPlayer::TableReadPlayer(Playlist playlist, std::unique_ptr<AudioEngine> engine)
    : m_playlist(std::move(playlist)), m_engine(std::move(engine)) {}

// The alive flag falls first because the later steps can wake a coroutine, and it tests that flag
// before it reads anything from the player. The flag is shared, so it outlives the player.
TableReadPlayer::~TableReadPlayer() {
    m_life->alive = false;
    m_runs.end();
    m_parked.complete(false);
    m_engine->stop();
}

const PlaylistEntry* TableReadPlayer::currentEntry() const {
    if (m_currentIndex && *m_currentIndex < m_playlist.entries.size()) {
        return &m_playlist.entries[*m_currentIndex];
    }
    return nullptr;
}

void TableReadPlayer::setState(State state) {
    if (m_state == state) {
        return;
    }
    m_state = state;
    if (onStateChange) {
        onStateChange(state);
    }
}

// Setting the same index again calls nothing. The pointer handed to the callback points into the
// playlist, so it must not be kept once the playlist is replaced.
void TableReadPlayer::setCurrentIndex(std::optional<std::size_t> index) {
    if (m_currentIndex == index) {
        return;
    }
    m_currentIndex = index;
    if (onEntryChange) {
        onEntryChange(currentEntry());
    }
}

void TableReadPlayer::cancelRun() {
    // Raised before the wait is completed and the engine stopped, since either can wake the old
    // run: started at generation 4, it must already find 5.
    ++m_generation;
    m_runActive = false;
    m_parked.complete(false);  // the parked run wakes, sees it is stale and ends
    m_engine->stop();
}

void TableReadPlayer::startRun(std::size_t index) {
    ++m_generation;
    // Set here rather than in the run, which begins only on a later turn of the event loop, so
    // that a pause and resume in between does not start a second run.
    m_runActive = true;
    run(this, m_life, m_generation, index);
}

void TableReadPlayer::finish() {
    m_runActive = false;
    // The index is cleared before the state changes, so a listener told of the finish finds no
    // current entry.
    setCurrentIndex(std::nullopt);
    setState(State::finished);
}

// Gives true when the run may go on and false when it must end without touching the player again.
// It is static and takes the shared life flag so that it can test for a destroyed player before
// using the pointer.
QCoro::Task<bool> TableReadPlayer::parkIfPaused(TableReadPlayer* self, std::shared_ptr<Life> life,
                                                std::int64_t generation) {
    if (!life->alive || generation != self->m_generation) {
        co_return false;
    }
    if (self->m_state != State::paused) {
        co_return true;
    }
    co_await self->m_parked.wait();
    // The generation is tested again because the wait also ends on cancellation; the value passed
    // to complete() is not used here.
    co_return life->alive&& generation == self->m_generation;
}

QCoro::Task<void> TableReadPlayer::run(TableReadPlayer* self, std::shared_ptr<Life> life,
                                       std::int64_t generation, std::size_t start) {
    // The run starts from the event loop, after the command that started it has returned.
    co_await self->m_runs.nextTurn();
    if (!life->alive || self->m_runs.isEnded()) {
        co_return;
    }
    const auto current = [&] { return life->alive && self->m_generation == generation; };
    for (std::size_t n = start;; ++n) {
        if (!co_await parkIfPaused(self, life, generation)) {
            co_return;
        }
        // The size is read afresh on each pass, so entries added by extend() during a clip are
        // played too.
        if (n >= self->m_playlist.entries.size()) {
            self->finish();
            co_return;
        }
        // A copy, because the playlist can be replaced while the run is suspended or inside a
        // callback.
        const PlaylistEntry entry = self->m_playlist.entries[n];
        if (self->m_state == State::playing && self->shouldHoldBefore &&
            self->shouldHoldBefore(entry)) {
            if (self->onHold) {
                self->onHold(entry);
            }
            // onHold may have stopped the player or jumped elsewhere, and pausing then would
            // overwrite what that command set.
            if (!current()) {
                co_return;
            }
            self->setState(State::paused);
            if (!co_await parkIfPaused(self, life, generation)) {
                co_return;
            }
        }
        // The first entry of a run starts without its silence: a run begun at entry 3 plays it at
        // once and waits the gap only before entry 4.
        if (n > start && entry.gapBefore > 0) {
            const bool waited = co_await self->m_engine->wait(entry.gapBefore);
            if (!waited || !co_await parkIfPaused(self, life, generation)) {
                co_return;
            }
        }
        // Set after the gap, so the previous entry stays current during the silence.
        self->setCurrentIndex(n);
        if (!current()) {
            co_return;
        }
        const ClipOutcome outcome = co_await self->m_engine->play(entry.url, self->m_rate);
        // A clip cut off by a newer command ends here and is reported neither as played nor as
        // failed.
        if (!current()) {
            co_return;
        }
        switch (outcome.kind) {
            case ClipOutcome::Kind::played:
                if (self->onEntryPlayed) {
                    self->onEntryPlayed(entry);
                }
                break;
            case ClipOutcome::Kind::failed:
            case ClipOutcome::Kind::unreadable:
                // Reported, never counted as played; the read goes on with the next clip.
                if (self->onEntryFailed) {
                    self->onEntryFailed(entry, outcome);
                }
                break;
            case ClipOutcome::Kind::interrupted:
                // Only a stop or another clip interrupts; the run that did so carries on.
                self->m_runActive = false;
                co_return;
        }
        if (!current()) {
            co_return;
        }
    }
}

void TableReadPlayer::load(Playlist playlist) {
    cancelRun();
    setCurrentIndex(std::nullopt);
    setState(State::idle);
    // Replaced last, so the callbacks above still see the old playlist and the old index is never
    // applied to the new one.
    m_playlist = std::move(playlist);
}

void TableReadPlayer::play(std::optional<std::ptrdiff_t> from) {
    const auto count = std::ptrdiff_t(m_playlist.entries.size());
    if (count == 0) {
        return;
    }
    const std::ptrdiff_t start =
        from ? *from : (m_currentIndex ? std::ptrdiff_t(*m_currentIndex) : 0);
    // Checked before anything is cancelled, so a start outside the playlist leaves current
    // playback alone.
    if (start < 0 || start >= count) {
        return;
    }
    cancelRun();
    setState(State::playing);
    const auto& entry = m_playlist.entries[std::size_t(start)];
    // An entry to be held before does not become current yet; the run sets it after the hold. The
    // run asks shouldHoldBefore again, so it is called twice for this entry.
    if (!(shouldHoldBefore && shouldHoldBefore(entry))) {
        setCurrentIndex(std::size_t(start));
    }
    startRun(std::size_t(start));
}

void TableReadPlayer::pause() {
    if (m_state != State::playing) {
        return;
    }
    // The state changes first, so a run that reaches its next step finds the pause and parks.
    setState(State::paused);
    m_engine->pause();
}

void TableReadPlayer::resume() {
    if (m_state != State::paused) {
        return;
    }
    setState(State::playing);
    // Three cases: a parked run is woken, an active run has its clip resumed in the engine, and
    // with no run, as after a jump while paused, a new one starts at the current entry.
    if (m_parked.isPending()) {
        m_parked.complete(true);
    } else if (m_runActive) {
        m_engine->resume();
    } else {
        startRun(m_currentIndex.value_or(0));
    }
}

void TableReadPlayer::stop() {
    cancelRun();
    setCurrentIndex(std::nullopt);
    setState(State::idle);
}

void TableReadPlayer::togglePlayPause() {
    switch (m_state) {
        case State::playing:
            pause();
            break;
        case State::paused:
            resume();
            break;
        case State::idle:
        case State::finished:
            play();
            break;
    }
}

void TableReadPlayer::stepForward() {
    if (!m_currentIndex) {
        play(0);
    } else {
        jump(std::ptrdiff_t(*m_currentIndex) + 1);
    }
}

void TableReadPlayer::stepBackward() {
    if (!m_currentIndex) {
        play(0);
    } else {
        // At the first entry the index stays 0, so stepping back restarts that entry.
        jump(std::max<std::ptrdiff_t>(std::ptrdiff_t(*m_currentIndex) - 1, 0));
    }
}

void TableReadPlayer::jump(std::ptrdiff_t index) {
    const auto count = std::ptrdiff_t(m_playlist.entries.size());
    if (index < 0) {
        return;
    }
    if (index >= count) {
        // A clip in progress plays to its end and is reported; the run then finds no entry.
        finish();
        return;
    }
    // A playing read goes on from the new entry. A paused one stays paused without a run, and an
    // idle or finished one becomes paused, so in both cases resume() starts at the chosen entry.
    const State was = m_state;
    cancelRun();
    setCurrentIndex(std::size_t(index));
    if (was == State::playing) {
        setState(State::playing);
        startRun(std::size_t(index));
    } else if (m_state == State::idle || m_state == State::finished) {
        setState(State::paused);
    }
}

void TableReadPlayer::jumpToScene(qsizetype sceneIndex) {
    if (const auto index = m_playlist.firstIndex(sceneIndex)) {
        jump(std::ptrdiff_t(*index));
    }
}

void TableReadPlayer::seek(double time) {
    if (m_playlist.entries.empty()) {
        return;
    }
    // The result is dereferenced, hence the check for an empty playlist above. The entry found
    // plays from its beginning, not from the exact time.
    jump(std::ptrdiff_t(*m_playlist.index(time)));
}

void TableReadPlayer::extend(Playlist playlist, bool autoplay) {
    // The number of entries up to and including the current one: 3 when the index is 2, 0 when no
    // entry is current. Testing the size first keeps the comparison below within the new list.
    const std::size_t keep = m_currentIndex ? *m_currentIndex + 1 : 0;
    if (playlist.entries.size() < keep ||
        (m_currentIndex &&
         playlist.entries[*m_currentIndex] != m_playlist.entries[*m_currentIndex])) {
        load(std::move(playlist));
        return;
    }
    // A clip in progress is not disturbed, since the run works on its own copy of the entry.
    m_playlist = std::move(playlist);
    if (autoplay && m_state == State::finished && keep < m_playlist.entries.size()) {
        play(std::ptrdiff_t(keep));
    }
}

void TableReadPlayer::setRate(double rate) {
    m_rate = rate;
    m_engine->setRate(rate);
}

void TableReadPlayer::setVolume(double volume) {
    // Not a number is handled first because clamp would let it through. A volume of 1.7 becomes
    // 1.0.
    const double kept = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    if (kept == m_volume) {
        return;
    }
    m_volume = kept;
    m_engine->setVolume(kept);
}

std::optional<double> TableReadPlayer::currentTimeInEntry() const {
    if (m_state != State::playing && m_state != State::paused) {
        return std::nullopt;
    }
    return m_engine->currentTime();
}

std::optional<WordTiming> TableReadPlayer::currentWord() const {
    // While paused there is no current word, although currentTimeInEntry() still asks the engine
    // for a position.
    const PlaylistEntry* entry = m_state == State::playing ? currentEntry() : nullptr;
    if (entry == nullptr) {
        return std::nullopt;
    }
    const auto time = m_engine->currentTime();
    if (!time) {
        return std::nullopt;
    }
    return entry->word(*time);
}

}  // namespace vivevod
