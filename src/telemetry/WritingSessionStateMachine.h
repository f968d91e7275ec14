#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vivevod {

// Turns keystrokes into writing sessions. Told of every keystroke (with the script's id and title
// and the document's word count), ticked periodically and told of sleep and quit, it opens and
// ends sessions and splits their time: up to `idleThresholdSec` after each keystroke is active,
// later time idle. A session ends by timeout (more than `sessionTimeoutSec` after its last
// keystroke; it ends at that keystroke plus the timeout), by a keystroke for another script, at
// sleep or at quit. Ended sessions wait until drainEndedSessions() takes them.
//
// Times are seconds since 1970 as doubles; totals whole milliseconds, each addition cut toward
// zero. No input or output, no timer. Any thread: one non-recursive mutex serialises every public
// operation (the clock must not call back in); every operation is constant time except the
// drain, which hands its list over.
class WritingSessionStateMachine {
  public:
    using Clock = std::function<double()>;

    static constexpr double defaultIdleThresholdSec = 60;
    static constexpr double defaultSessionTimeoutSec = 300;

    struct Session {
        QString sessionId;  // upper-case UUID text
        double startTime = 0;
        double lastKeystroke = 0;
        double lastAccrualTick = 0;
        std::int64_t activeTimeMs = 0;
        std::int64_t idleTimeMs = 0;
        std::optional<QString> scriptId;
        std::optional<QString> scriptTitle;
        std::optional<std::int64_t> wordCountStart;
        std::optional<std::int64_t> wordCountEnd;
        friend bool operator==(const Session&, const Session&) = default;
    };

    enum class EndReason { timeout, scriptChange, sleep, quit };
    static QString rawValue(EndReason reason);
    static std::optional<EndReason> endReasonFromRawValue(const QString& raw);

    struct EndedSession {
        Session session;
        double endTime = 0;
        EndReason reason = EndReason::timeout;
        std::int64_t durationMs() const;
        // End count minus start count, never below 0; none unless both are known.
        std::optional<std::int64_t> wordsWritten() const;
        friend bool operator==(const EndedSession&, const EndedSession&) = default;
    };

    WritingSessionStateMachine(double idleThresholdSec, double sessionTimeoutSec, Clock clock);

    std::optional<Session> current() const;
    void recordKeystroke(const std::optional<QString>& scriptId,
                         const std::optional<QString>& scriptTitle, std::int64_t wordCount);
    void tick();
    void systemDidSleep();
    void willTerminate();
    std::vector<EndedSession> drainEndedSessions();

    // Whole milliseconds of `seconds`, cut toward zero.
    static std::int64_t wholeMs(double seconds);

  private:
    void accountUpTo(double t);
    void endAt(double t, EndReason reason);
    void endNow(EndReason reason);

    const double m_idleThresholdSec;
    const double m_sessionTimeoutSec;
    const Clock m_clock;
    mutable std::mutex m_mutex;
    std::optional<Session> m_current;
    std::vector<EndedSession> m_ended;
};

}  // namespace vivevod
