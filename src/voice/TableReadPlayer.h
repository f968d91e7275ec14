#pragma once

#include "AudioEngine.h"
#include "Playlist.h"
#include "platform/RunScope.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

// Plays a playlist clip by clip through an audio engine: waits each entry's silence, can hold
// before an entry until told to go on, reports the current and the finished entries, and follows
// pause, resume, steps, jumps, seeks and a playlist that grows while it plays.
//
// Lives on the main thread; every command is synchronous and every callback is called there.
// Playing is done by a run (a coroutine) started by play, resume and jumps; each run carries the
// generation it was started at and ends at its next step once a newer run or a cancellation
// raised the generation. Destroying the player ends its run there and then (RunScope).
class TableReadPlayer {
  public:
    enum class State { idle, playing, paused, finished };

    TableReadPlayer(Playlist playlist, std::unique_ptr<AudioEngine> engine);
    ~TableReadPlayer();
    TableReadPlayer(const TableReadPlayer&) = delete;
    TableReadPlayer& operator=(const TableReadPlayer&) = delete;

    const Playlist& playlist() const { return m_playlist; }
    State state() const { return m_state; }
    std::optional<std::size_t> currentIndex() const { return m_currentIndex; }
    const PlaylistEntry* currentEntry() const;
    double rate() const { return m_rate; }
    double volume() const { return m_volume; }
    AudioEngine& engine() { return *m_engine; }

    void load(Playlist playlist);
    void play(std::optional<std::ptrdiff_t> from = std::nullopt);
    void pause();
    void resume();
    void stop();
    void togglePlayPause();
    void stepForward();
    void stepBackward();
    void jump(std::ptrdiff_t index);
    void jumpToScene(qsizetype sceneIndex);
    void seek(double time);
    // Takes a longer playlist without interrupting playback when it keeps the entries up to the
    // current one; otherwise loads it (which stops playback).
    void extend(Playlist playlist, bool autoplay = false);
    // The engine plays every later clip at this rate; no bounds are applied.
    void setRate(double rate);
    // Kept within 0...1 (not a number gives 0).
    void setVolume(double volume);

    // The position within the current clip while playing or paused.
    std::optional<double> currentTimeInEntry() const;
    // The word being spoken while playing.
    std::optional<WordTiming> currentWord() const;

    std::function<void(const PlaylistEntry*)> onEntryChange;  // null: no entry is current
    std::function<void(State)> onStateChange;
    std::function<void(const PlaylistEntry&)> onEntryPlayed;
    // A clip that could not be opened or played through; the read goes on with the next entry.
    std::function<void(const PlaylistEntry&, const ClipOutcome&)> onEntryFailed;
    std::function<bool(const PlaylistEntry&)> shouldHoldBefore;
    std::function<void(const PlaylistEntry&)> onHold;

  private:
    struct Life {
        bool alive = true;
    };

    void setState(State state);
    void setCurrentIndex(std::optional<std::size_t> index);
    void cancelRun();
    void startRun(std::size_t index);
    void finish();
    static QCoro::Task<void> run(TableReadPlayer* self, std::shared_ptr<Life> life,
                                 std::int64_t generation, std::size_t start);
    static QCoro::Task<bool> parkIfPaused(TableReadPlayer* self, std::shared_ptr<Life> life,
                                          std::int64_t generation);

    Playlist m_playlist;
    State m_state = State::idle;
    std::optional<std::size_t> m_currentIndex;
    double m_rate = 1.0;
    double m_volume = 1.0;
    std::unique_ptr<AudioEngine> m_engine;
    bool m_runActive = false;
    std::int64_t m_generation = 0;
    OneShot<bool> m_parked;
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    RunScope m_runs;
};

}  // namespace vivevod
