/*
 * Splits the time between keystrokes into active and idle and turns it into finished sessions. At
 * most one session is open at a time; each keystroke, tick, sleep or quit reads the clock under
 * the lock, charges the time since the last accrual through accountUpTo(), and may then close the
 * session through endAt(). Those two helpers take no lock and rely on their caller holding it,
 * while endNow() takes it itself. Accounting must come before ending, because endAt() copies the
 * session with the totals it has at that moment.
 */
#include "WritingSessionStateMachine.h"

#include <QUuid>

#include <algorithm>

namespace vivevod {

QString WritingSessionStateMachine::rawValue(EndReason reason) {
    switch (reason) {
        case EndReason::timeout:
            return QStringLiteral("timeout");
        case EndReason::scriptChange:
            return QStringLiteral("scriptChange");
        case EndReason::sleep:
            return QStringLiteral("sleep");
        case EndReason::quit:
            return QStringLiteral("quit");
    }
    return {};
}

// Compares against rawValue() so that both directions share one spelling. A new reason needs an
// entry in this list as well as in the switch. The match is case-sensitive.
std::optional<WritingSessionStateMachine::EndReason>
WritingSessionStateMachine::endReasonFromRawValue(const QString& raw) {
    for (const EndReason reason :
         {EndReason::timeout, EndReason::scriptChange, EndReason::sleep, EndReason::quit}) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

std::int64_t WritingSessionStateMachine::wholeMs(double seconds) {
    return std::int64_t(seconds * 1000.0);
}

// Cut once over the whole span, while the active and idle totals are cut at each addition, so
// their sum can come out lower than this.
std::int64_t WritingSessionStateMachine::EndedSession::durationMs() const {
    return wholeMs(endTime - session.startTime);
}

std::optional<std::int64_t> WritingSessionStateMachine::EndedSession::wordsWritten() const {
    if (!session.wordCountStart || !session.wordCountEnd) {
        return std::nullopt;
    }
    // Deleting more than was written gives 0: a start of 500 and an end of 480 is not -20.
    return std::max<std::int64_t>(0, *session.wordCountEnd - *session.wordCountStart);
}

WritingSessionStateMachine::WritingSessionStateMachine(double idleThresholdSec,
                                                       double sessionTimeoutSec, Clock clock)
    : m_idleThresholdSec(idleThresholdSec),
      m_sessionTimeoutSec(sessionTimeoutSec),
      m_clock(std::move(clock)) {}

std::optional<WritingSessionStateMachine::Session> WritingSessionStateMachine::current() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

// Cuts the stretch since the last accrual at the moment the idle threshold was passed. With a
// threshold of 60, a keystroke at 0, an accrual at 50 and t = 80, gapBefore is 50, so 10 seconds
// become active and 20 idle.
void WritingSessionStateMachine::accountUpTo(double t) {
    if (!m_current) {
        return;
    }
    Session& s = *m_current;
    const double sinceTick = t - s.lastAccrualTick;
    // A clock that stood still or stepped back adds nothing and leaves the accrual mark where it
    // was, so no stretch is charged twice.
    if (sinceTick <= 0) {
        return;
    }
    const double sinceKey = t - s.lastKeystroke;
    const double gapBefore = sinceKey - sinceTick;
    if (gapBefore > m_idleThresholdSec) {
        s.idleTimeMs += wholeMs(sinceTick);
    } else if (sinceKey > m_idleThresholdSec) {
        const double activePart = std::max(0.0, m_idleThresholdSec - gapBefore);
        s.activeTimeMs += wholeMs(activePart);
        s.idleTimeMs += wholeMs(sinceTick - activePart);
    } else {
        s.activeTimeMs += wholeMs(sinceTick);
    }
    s.lastAccrualTick = t;
}

void WritingSessionStateMachine::endAt(double t, EndReason reason) {
    if (!m_current) {
        return;
    }
    m_ended.push_back(EndedSession{*m_current, t, reason});
    m_current.reset();
}

void WritingSessionStateMachine::recordKeystroke(const std::optional<QString>& scriptId,
                                                 const std::optional<QString>& scriptTitle,
                                                 std::int64_t wordCount) {
    std::lock_guard lock(m_mutex);
    const double now = m_clock();
    // The timeout is tested before the script change, so a late keystroke for another script still
    // ends the old session as a timeout. With a timeout of 300, a keystroke at 0 and the next at
    // 1000, the session ends at 300 and the 700 seconds after that belong to no session.
    if (m_current && now - m_current->lastKeystroke > m_sessionTimeoutSec) {
        const double end = m_current->lastKeystroke + m_sessionTimeoutSec;
        accountUpTo(end);
        endAt(end, EndReason::timeout);
    }
    // Two missing ids compare equal, so keystrokes without a script share a session. The old
    // session is charged up to this keystroke and the new one starts at the same instant.
    if (m_current && m_current->scriptId != scriptId) {
        accountUpTo(now);
        endAt(now, EndReason::scriptChange);
    }
    if (!m_current) {
        Session session;
        session.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        session.startTime = session.lastKeystroke = session.lastAccrualTick = now;
        session.scriptId = scriptId;
        session.scriptTitle = scriptTitle;
        // The first count serves as start and end, so a session of a single keystroke reports 0
        // words.
        session.wordCountStart = session.wordCountEnd = wordCount;
        m_current = std::move(session);
        return;
    }
    // Must run before lastKeystroke moves; otherwise the gap before this keystroke would be
    // measured from now and counted as active throughout.
    accountUpTo(now);
    Session& s = *m_current;
    s.lastKeystroke = now;
    // accountUpTo() leaves the mark alone when the clock stepped back; setting it here keeps it
    // level with the keystroke.
    s.lastAccrualTick = now;
    s.wordCountEnd = wordCount;
    // A keystroke without a title keeps the last known one.
    if (scriptTitle && s.scriptTitle != scriptTitle) {
        s.scriptTitle = scriptTitle;
    }
}

void WritingSessionStateMachine::tick() {
    std::lock_guard lock(m_mutex);
    const double now = m_clock();
    if (!m_current) {
        return;
    }
    // Strictly greater: at exactly the timeout the session is still open.
    if (now - m_current->lastKeystroke > m_sessionTimeoutSec) {
        const double end = m_current->lastKeystroke + m_sessionTimeoutSec;
        accountUpTo(end);
        endAt(end, EndReason::timeout);
    } else {
        accountUpTo(now);
    }
}

void WritingSessionStateMachine::endNow(EndReason reason) {
    std::lock_guard lock(m_mutex);
    const double now = m_clock();
    if (m_current) {
        accountUpTo(now);
        endAt(now, reason);
    }
}

void WritingSessionStateMachine::systemDidSleep() {
    endNow(EndReason::sleep);
}

void WritingSessionStateMachine::willTerminate() {
    endNow(EndReason::quit);
}

std::vector<WritingSessionStateMachine::EndedSession>
WritingSessionStateMachine::drainEndedSessions() {
    std::lock_guard lock(m_mutex);
    std::vector<EndedSession> taken;
    // The swap empties the list under the lock, so each ended session is handed out once.
    taken.swap(m_ended);
    return taken;
}

}  // namespace vivevod
