#pragma once

#include "AudioEngine.h"
#include "Casting.h"
#include "PlaybackPlan.h"
#include "Playlist.h"
#include "TableReadPlayer.h"
#include "VoiceCache.h"
#include "VoiceError.h"
#include "VoiceGenerator.h"
#include "VoiceProvider.h"
#include "platform/RunScope.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// Runs one table read at a time: keeps a line per spoken segment with its state, has the missing
// clips made in the order playback needs them (the head start from where playback begins, then
// the rest of the read, then what lies before the start), hands the unbroken run of ready clips
// to its player, waits when the next clip is not made yet (a stall) and reports everything
// through signals: phase, line states, the current line, a notice for the writer and telemetry
// events. Any number of listeners may hear them, in the order they connected; the one question
// the session asks (whether to hold before a line) has one answerer, holdBeforeLine.
//
// Lives on the main thread (its commands check it in debug builds); commands are synchronous and
// signals are emitted there, directly. A listener may destroy the session while it hears one
// (a window closing the read on a phase change): the runs check after each notification they
// send that the session still exists. Generation runs and new takes run as coroutines beside
// it; each checks on every step that the session still exists and that its run (or take epoch)
// is still current, so late work changes nothing, and all of them end in the session's
// destructor (RunScope).
class TableReadSession : public QObject {
    Q_OBJECT
  public:
    struct Phase {
        enum class Kind { preparing, waiting, idle, playing, paused, finished };
        Kind kind = Kind::idle;
        std::int64_t ready = 0;      // preparing: lines ready
        std::int64_t total = 0;      // preparing: lines in all
        std::int64_t lineIndex = 0;  // waiting: the line whose clip is awaited

        static Phase preparing(std::int64_t ready, std::int64_t total) {
            return {Kind::preparing, ready, total, 0};
        }
        static Phase waiting(std::int64_t line) { return {Kind::waiting, 0, 0, line}; }
        static Phase of(Kind kind) { return {kind, 0, 0, 0}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    struct LineState {
        enum class Kind { failed, needsVoice, queued, generating, ready, stale, playing };
        Kind kind = Kind::queued;
        QString text;  // failed: the short reason; needsVoice: the character

        static LineState failed(QString reason) { return {Kind::failed, std::move(reason)}; }
        static LineState needsVoice(QString character) {
            return {Kind::needsVoice, std::move(character)};
        }
        static LineState of(Kind kind) { return {kind, {}}; }
        friend bool operator==(const LineState&, const LineState&) = default;
    };

    enum class Role { app, writer };

    struct Line {
        LineSegmenter::Segment segment;
        LineState state;
        Role role = Role::app;
        std::optional<std::int64_t> seed;  // the take number of the line's clip

        bool isPlayable() const {
            return role == Role::app && state.kind != LineState::Kind::failed &&
                   state.kind != LineState::Kind::needsVoice;
        }
        bool isReady() const {
            return state.kind == LineState::Kind::ready || state.kind == LineState::Kind::playing;
        }
        friend bool operator==(const Line&, const Line&) = default;
    };

    struct Event {
        enum class Kind { started, firstAudio, stall, finished, abandoned };
        Kind kind = Kind::started;
        QString tier;
        std::int64_t lineCount = 0;          // started
        double cachedRatio = 0;              // started
        QString narration;                   // started
        std::int64_t msFromStart = 0;        // firstAudio
        std::int64_t linesReadyAtStart = 0;  // firstAudio
        std::int64_t lineIndex = 0;          // stall
        std::int64_t msWaited = 0;           // stall
        double fractionPlayed = 0;           // finished, abandoned
        std::int64_t stalls = 0;             // finished, abandoned
        friend bool operator==(const Event&, const Event&) = default;
    };

    struct Attention {
        enum class Level { note, attention, required };
        struct Action {
            enum class Kind {
                cast,
                nextScene,
                retryFailed,
                useOnDevice,
                playWhatIsReady,
                openSpokenContentSettings,
                pickAPart,
                turnOnListening,
                useManualCues,
                readWholeScript,
            };
            Kind kind = Kind::cast;
            std::optional<QString> character;  // cast
            QString label;                     // nextScene

            static Action cast(std::optional<QString> character) {
                return {Kind::cast, std::move(character), {}};
            }
            static Action of(Kind kind) { return {kind, std::nullopt, {}}; }
            friend bool operator==(const Action&, const Action&) = default;
        };
        Level level = Level::note;
        QString message;
        std::vector<Action> actions;
        friend bool operator==(const Attention&, const Attention&) = default;
    };

    struct TimelineRow {
        std::int64_t line = 0;
        double start = 0;
        double duration = 0;
        bool isReady = false;
        bool isBeforeOrigin = false;
        double end() const { return start + duration; }
        friend bool operator==(const TimelineRow&, const TimelineRow&) = default;
    };

    using Clock = std::function<QDateTime()>;

    TableReadSession(std::shared_ptr<VoiceProvider> provider, std::shared_ptr<VoiceCache> cache,
                     QString projectId, std::unique_ptr<AudioEngine> engine, Casting casting,
                     std::int64_t headStart, Playlist::Gaps gaps, Clock now);
    ~TableReadSession() override;

    const Phase& phase() const { return m_phase; }
    const std::vector<Line>& lines() const { return m_lines; }
    const std::optional<Attention>& attention() const { return m_attention; }
    const std::optional<PlaybackPlan>& plan() const { return m_plan; }
    std::int64_t originLine() const { return m_originLine; }
    TableReadPlayer& player() { return *m_player; }
    const Casting& casting() const { return m_casting; }

    void start(std::vector<LineSegmenter::Segment> segments, std::optional<Casting> casting,
               std::int64_t origin, std::set<QString> mine);
    void stop();
    void pause();
    void resume();
    void togglePlayPause();
    void stepForward();
    void stepBackward();
    void jumpToLine(std::int64_t line);
    void jumpToScene(qsizetype sceneIndex);
    void reload(std::vector<LineSegmenter::Segment> segments, std::optional<Casting> casting);
    void noteEdit(qsizetype elementIndex);
    void retryFailed();
    void reroll(std::int64_t line);
    void regenerateScene(qsizetype sceneIndex);
    // Every planned clip with its latest cache state, for saving the read as audio.
    Playlist exportPlaylist() const;

    const Line* currentLine() const;
    std::int64_t readyCount() const;
    double fractionPlayed() const;
    std::optional<std::int64_t> positionLineIndex() const;
    bool isWaiting() const { return m_phase.kind == Phase::Kind::waiting; }
    std::vector<TimelineRow> timeline() const;
    std::optional<double> timelinePosition(double withinLine) const;

    // The short reason of a failed line.
    static QString failureText(const VoiceError& error);
    static const Attention& stillGeneratingNote();

    // Asked before the player goes on to a line: true holds the read before it (it pauses and
    // heldBeforeLine follows). One answerer (a rehearsal); none: the read never holds.
    std::function<bool(std::int64_t)> holdBeforeLine;

  signals:
    void phaseChanged(const vivevod::TableReadSession::Phase& phase);
    void lineChanged(std::int64_t index, const vivevod::TableReadSession::Line& line);
    // null: no line is current.
    void currentLineChanged(const vivevod::TableReadSession::Line* line);
    void attentionChanged(const std::optional<vivevod::TableReadSession::Attention>& attention);
    // Telemetry: a read started, its first audio, a stall, the read finished or abandoned.
    void eventReported(const vivevod::TableReadSession::Event& event);
    // Voices the provider does not have (their ids), found while making clips.
    void voicesUnavailable(const std::vector<QString>& voiceIds);
    // The read paused before this line because holdBeforeLine asked it to.
    void heldBeforeLine(std::int64_t line);
    // The clip of this line played to its end.
    void linePlayed(std::int64_t line);

  private:
    struct Life {
        bool alive = true;
    };
    // One generation run or new take: cancelled by setting the flag.
    using CancelFlag = std::shared_ptr<CancelToken>;

    void setPhase(const Phase& phase);
    void setLineState(std::int64_t index, const LineState& state);
    void setLineState(const LineSegmenter::Segment& segment, const LineState& state);
    void setAttention(const std::optional<Attention>& attention);
    void setLines(std::vector<Line> lines);
    void rebuildIndex();
    std::optional<std::int64_t> lineOf(const LineSegmenter::Segment& segment) const;
    void sendEvent(Event event);
    QString tier() const;
    void applyRate();

    // Hand-off of clips to the player.
    void advance();
    void refreshPlaylist();
    std::optional<std::size_t> entryIndexForLine(std::int64_t line) const;
    PlaybackPlan playablePlan() const;
    std::vector<PlanItem> pendingItems(std::int64_t fromLine) const;
    std::int64_t headStartShortfall(std::int64_t fromLine) const;
    std::optional<std::int64_t> firstWaitingLine(std::int64_t from) const;
    void beginWaiting(std::int64_t line);
    void endWaiting(bool reportStall);
    void finish();
    std::optional<std::int64_t> lastPlayedLineIndex() const;
    void playEntry(std::size_t index);

    // Player hooks.
    void playerEntryChanged(const PlaylistEntry* entry);
    void playerStateChanged(TableReadPlayer::State state);
    void playerEntryPlayed(const PlaylistEntry& entry);
    void playerEntryFailed(const PlaylistEntry& entry, const ClipOutcome& outcome);
    bool playerShouldHold(const PlaylistEntry& entry) const;
    void playerHeld(const PlaylistEntry& entry);

    // Generation.
    void startGeneration(bool fresh);
    static QCoro::Task<void> generate(TableReadSession* self, std::shared_ptr<Life> life,
                                      CancelFlag cancelled, bool fresh);
    // Runs one stage; false when the run ends here.
    static QCoro::Task<bool> runStage(TableReadSession* self, std::shared_ptr<Life> life,
                                      CancelFlag cancelled, std::int64_t runId,
                                      std::vector<PlanItem> items, bool shuffle,
                                      std::optional<std::vector<VoiceCacheKey>> batchKeys);
    std::vector<LineSegmenter::Segment> voicedSegments() const;
    void applyPlan(const PlaybackPlan& plan);
    void markGenerating(const std::vector<PlanItem>& items);
    void showGeneratingWindow();
    void applyOutcome(const PlanItem& item, const std::optional<VoiceError>& error);
    void applyGenerationResult(const GenerationResult& result);
    void markHalted(const std::vector<GenerationResult::Failure>& failures);
    void recordFailedBatches(const std::vector<std::vector<PlanItem>>& batches);
    std::vector<std::vector<PlanItem>> retryBatches();
    void regenerate(const std::vector<std::int64_t>& lines);
    static QCoro::Task<void> runTakes(TableReadSession* self, std::shared_ptr<Life> life);
    VoiceGenerator::Options generatorOptions(bool shuffle, CancelFlag cancelled);
    void noteUncastCharacters(const std::vector<QString>& uncast,
                              const std::vector<PlanItem>& items);
    void noteFailures(const std::vector<GenerationResult::Failure>& failures);
    void waitingChanged(bool waiting);

    Phase m_phase;
    std::vector<Line> m_lines;
    std::optional<Attention> m_attention;
    std::optional<PlaybackPlan> m_plan;
    std::int64_t m_originLine = 0;
    std::unique_ptr<TableReadPlayer> m_player;
    Casting m_casting;
    std::shared_ptr<VoiceProvider> m_provider;
    std::shared_ptr<VoiceCache> m_cache;
    QString m_projectId;
    std::int64_t m_headStart = 0;
    Playlist::Gaps m_gaps;
    Clock m_now;
    std::vector<LineSegmenter::Segment> m_segments;
    std::set<QString> m_mine;
    CancelFlag m_generation;  // the latest run; stays stored after the run ended
    std::int64_t m_runId = 0;
    bool m_wantsPlaying = false;
    std::size_t m_nextEntryIndex = 0;
    std::optional<std::int64_t> m_pendingResumeLine;
    std::optional<QDateTime> m_startedAt;
    bool m_firstAudioReported = false;
    std::int64_t m_stallCount = 0;
    std::optional<QDateTime> m_waitingSince;
    std::optional<std::int64_t> m_currentLineIndex;
    QHash<LineSegmenter::Segment, PlanItem> m_itemsBySegment;
    QHash<LineSegmenter::Segment, std::int64_t> m_indexBySegment;
    std::optional<std::int64_t> m_lastStallLine;
    bool m_wasFinished = false;
    // New takes run one after another: requests wait in this queue for the one worker.
    struct TakeRequest {
        std::vector<LineSegmenter::Segment> segments;
        LineSeeds seeds;
        std::int64_t epoch = 0;
    };
    std::vector<TakeRequest> m_takes;
    bool m_takesRunning = false;
    CancelFlag m_takeCancel;
    std::int64_t m_regenerateEpoch = 0;
    std::vector<std::vector<VoiceCacheKey>> m_failedBatchKeys;
    QObject m_context;  // owner of deferred outcome calls
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    // The generation runs and the new takes (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod
