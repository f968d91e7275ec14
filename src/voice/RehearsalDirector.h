#pragma once

#include "LineAligner.h"
#include "SpeechFollower.h"
#include "TableReadSession.h"
#include "WordTiming.h"
#include "platform/RunScope.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// Runs a rehearsal over a table-read session: the session voices the other parts, the writer
// speaks their own. The director makes the session hold before any line that lies past a
// writer's line not yet spoken, listens to the writer through a speech follower, follows the
// words with a line aligner and ends the writer's line when its last word is heard, on a silence
// after the last word (tail gap), on a silence after most of the line (pause gap) or on a manual
// cue; after a cue gap the session plays the next voiced line. It reports its state, the matched
// words and every advance through callbacks, and one event when a run starts and one when it
// ends.
//
// Lives on the main thread. The session asks and notifies it there; snapshots are delivered there;
// the silence poll and the cue gap are coroutines that hold the director weakly, wait through
// the injected sleep and do nothing once their arm (or the state they expect) has moved on.
// One piece: the run's state machine, its hooks and its telemetry share every field.
class RehearsalDirector {
  public:
    enum class Patience { quick, normal, patient };
    static QString rawValue(Patience patience);
    static std::optional<Patience> patienceFromRawValue(const QString& raw);
    static double factor(Patience patience);

    struct Gaps {
        double cue = 0;    // left after the writer's line before the next voiced line
        double tail = 0;   // silence after the last word that ends the writer's line
        double pause = 0;  // silence after most of the line that ends it
        static Gaps scaled(Patience patience);
        friend bool operator==(const Gaps&, const Gaps&) = default;
    };

    struct State {
        enum class Kind { partner, mine, cueGap, idle, preparing, paused, finished };
        Kind kind = Kind::idle;
        std::int64_t line = 0;  // partner, mine, cueGap

        static State partner(std::int64_t line) { return {Kind::partner, line}; }
        static State mine(std::int64_t line) { return {Kind::mine, line}; }
        static State cueGap(std::int64_t line) { return {Kind::cueGap, line}; }
        static State of(Kind kind) { return {kind, 0}; }
        friend bool operator==(const State&, const State&) = default;
    };

    enum class Advance { lastWord, tailGap, pauseGap, manual };

    enum class ListenMode { listening, denied, unavailable, noInput, followerFailed };
    static QString rawValue(ListenMode mode);

    enum class Permission { granted, denied, notDetermined };

    struct Event {
        enum class Kind { started, finished, abandoned };
        Kind kind = Kind::started;
        std::int64_t lineCount = 0;
        std::int64_t mineCount = 0;
        QString patience;
        bool listening = false;                         // started
        ListenMode listenMode = ListenMode::listening;  // started
        double manualCueRatio = 0;                      // finished
        double fractionReached = 0;                     // abandoned
        std::int64_t lastWordCount = 0;                 // finished, abandoned
        std::int64_t tailGapCount = 0;
        std::int64_t pauseGapCount = 0;
        std::int64_t manualCount = 0;
        std::int64_t falseAdvanceCount = 0;
        double falseAdvanceRate = 0;       // finished
        std::int64_t durationSeconds = 0;  // finished, abandoned
        friend bool operator==(const Event&, const Event&) = default;
    };

    // What survives a stop for resume.
    struct ResumeState {
        QDateTime startedAt;
        bool startedEmitted = false;
        std::int64_t advanceCount = 0;
        std::int64_t manualCount = 0;
        std::int64_t lastWordCount = 0;
        std::int64_t tailGapCount = 0;
        std::int64_t pauseGapCount = 0;
        std::int64_t falseAdvanceCount = 0;
    };

    using Clock = std::function<QDateTime()>;
    // Waits a number of seconds; never fails.
    using Sleep = std::function<QCoro::Task<void>(double)>;

    // The sleep of the application: suspends on the event loop for max(0, seconds), and ends
    // with the director (RunScope).
    static Sleep systemSleep();

    RehearsalDirector(std::shared_ptr<TableReadSession> session,
                      std::shared_ptr<SpeechFollower> follower, QString language, Patience patience,
                      Clock clock, Sleep sleep);
    ~RehearsalDirector();
    RehearsalDirector(const RehearsalDirector&) = delete;
    RehearsalDirector& operator=(const RehearsalDirector&) = delete;

    void start(const std::vector<LineSegmenter::Segment>& segments,
               const std::optional<Casting>& casting, const std::set<QString>& mine,
               std::int64_t origin, Permission permission,
               const std::optional<ResumeState>& resuming = std::nullopt);
    void stop();
    ResumeState stopForResume();
    void advance();
    void back();
    void restart(std::int64_t fromLine);
    void pause();
    void resume();

    const State& state() const { return m_state; }
    bool isListening() const { return m_isListening; }
    const std::vector<WordTiming>& matchedWords() const { return m_matchedWords; }
    const Gaps& gaps() const { return m_gaps; }
    TableReadSession& session() { return *m_session; }
    Patience patience() const { return m_patience; }
    void setPatience(Patience patience);

    std::function<void(const State&)> onStateChange;
    std::function<void(const std::vector<WordTiming>&)> onMatchedWordsChange;
    std::function<void(std::int64_t, Advance)> onAdvance;
    std::function<void(const Event&)> onEvent;

  private:
    struct Life {
        bool alive = true;
    };
    using CancelFlag = std::shared_ptr<bool>;
    struct AutoAdvance {
        std::int64_t line = 0;
        QDateTime at;
    };

    void setState(const State& state);
    // From start to stop the director answers the session's holdBeforeLine and hears its
    // notifications.
    void installHooks();
    void removeHooks();
    bool shouldHold(std::int64_t beforeLine) const;
    void arm(std::int64_t line);
    std::vector<QString> contextualWords(std::int64_t forLine) const;
    void handle(const TranscriptSnapshot& snapshot, std::int64_t armId);
    void streamEnded(std::int64_t armId);
    void pollTick();
    void completeLine(Advance reason);
    void continueAfter(std::int64_t line);
    void finishRun();
    void setMatchedWords(std::vector<WordTiming> words);
    void emitStartedIfNeeded();
    void endTelemetry();
    ListenMode listenMode() const;
    void cancelTasks();
    void stopFollower();
    void sendEvent(const Event& event) const;
    Event baseEvent(Event::Kind kind) const;
    std::int64_t durationSeconds() const;
    std::optional<std::int64_t> firstWriterLineAfter(std::int64_t line) const;
    std::int64_t lineCountOfSession() const;
    static double secondsBetween(const QDateTime& from, const QDateTime& to);

    static QCoro::Task<void> poll(RehearsalDirector* self, std::shared_ptr<Life> life,
                                  CancelFlag cancelled, std::int64_t armId);
    // Waits through the injected sleep, or the director's own (systemSleep) on the event loop.
    static QCoro::Task<void> wait(RehearsalDirector* self, double seconds);
    static QCoro::Task<void> cueGap(RehearsalDirector* self, std::shared_ptr<Life> life,
                                    CancelFlag cancelled, std::int64_t line);

    State m_state;
    bool m_isListening = false;
    std::vector<WordTiming> m_matchedWords;
    Patience m_patience;
    Gaps m_gaps;
    std::shared_ptr<TableReadSession> m_session;
    std::shared_ptr<SpeechFollower> m_follower;
    QString m_language;
    Clock m_clock;
    Sleep m_sleepFor;
    std::int64_t m_passed = -1;
    std::int64_t m_runOrigin = 0;
    std::int64_t m_armId = 0;
    std::optional<LineAligner> m_aligner;
    LineAligner::State m_alignState;
    std::vector<Utf16Range> m_ranges;
    QDateTime m_armedAt;
    QDateTime m_lastChangeAt;
    QString m_lastText;
    std::optional<TranscriptStream> m_streamTask;
    CancelFlag m_pollTask;
    CancelFlag m_cueTask;
    std::optional<std::int64_t> m_resumeLine;
    bool m_hooked = false;
    std::int64_t m_advanceCount = 0;
    std::int64_t m_manualCount = 0;
    std::int64_t m_lastWordCount = 0;
    std::int64_t m_tailGapCount = 0;
    std::int64_t m_pauseGapCount = 0;
    std::int64_t m_lineCount = 0;
    std::int64_t m_mineCount = 0;
    std::optional<AutoAdvance> m_lastAutoAdvance;
    std::int64_t m_falseAdvanceCount = 0;
    Permission m_permission = Permission::granted;
    QDateTime m_startedAt;
    bool m_startedEmitted = false;
    bool m_endedTelemetry = false;
    QObject m_context;  // receives the snapshots and the session's notifications
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    // The silence poll and the cue gap (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod
