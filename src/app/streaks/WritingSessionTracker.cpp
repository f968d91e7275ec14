/*
 * Turns edits, timer ticks, sleep and quit into calls on a session state machine, then moves the
 * sessions it ends into an outbox and on to the service. Each of those entry points finishes in
 * queueEndedSessions(), which attaches the signed-in account, reports to telemetry and asks for an
 * upload pass. A checkpoint of the open session covers the time before it ends. start() must run
 * once before ticks, sleep or quit are noticed, and m_flushInFlight keeps upload passes from
 * overlapping.
 */
#include "streaks/WritingSessionTracker.h"

#include "ActivationLatch.h"
#include "CloudFunctions.h"
#include "TelemetryClient.h"
#include "platform/UserDefaults.h"
#include "streaks/CurrentAccount.h"
#include "streaks/SleepWatcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <algorithm>

namespace vivevod {
namespace {

// Seconds since the epoch with a millisecond fraction: 1500 ms gives 1.5. The intervals in this
// class are in seconds as well, while the durations in a record are in milliseconds.
double wallClock() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Takes the record by value so that it lives in the coroutine across the wait. Every kind of
// failure comes back as false, without its cause.
QCoro::Task<bool> uploadToService(PendingWritingSession record) {
    const auto result = co_await CloudFunctions::postWritingSession(record.postBody());
    co_return result.has_value();
}

}  // namespace

QString WritingSessionTracker::defaultDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    return QDir(base).filePath(QStringLiteral("Vivevod/WritingSessions"));
}

// The initialisers read m_env, not the parameter, which has been moved from; this works because
// m_env is declared before m_machine and m_outbox. The machine needs its clock before the body
// runs, so the fallback clock is chosen there and stored again below for now().
WritingSessionTracker::WritingSessionTracker(Environment environment, QObject* parent)
    : QObject(parent),
      m_env(std::move(environment)),
      m_machine(WritingSessionStateMachine::defaultIdleThresholdSec,
                WritingSessionStateMachine::defaultSessionTimeoutSec,
                m_env.clock ? m_env.clock : std::function<double()>(wallClock)),
      m_outbox(m_env.directory.isEmpty() ? defaultDirectory() : m_env.directory, m_env.maxEntries) {
    if (!m_env.clock) {
        m_env.clock = wallClock;
    }
    if (!m_env.currentUid) {
        m_env.currentUid = currentAccountUid;
    }
    if (!m_env.upload) {
        m_env.upload = uploadToService;
    }
    if (!m_env.telemetry) {
        m_env.telemetry = &TelemetryClient::shared();
    }
    if (!m_env.defaults) {
        m_env.defaults = &UserDefaults::standard();
    }
    if (m_env.appVersion.isEmpty()) {
        m_env.appVersion = QCoreApplication::applicationVersion();
    }
    if (m_env.appVersion.isEmpty()) {
        m_env.appVersion = QStringLiteral("?");
    }
    m_tick.setInterval(m_env.tickMs);
    connect(&m_tick, &QTimer::timeout, this, &WritingSessionTracker::tick);
}

// Ends the runs in the destructor's body, before the outbox and the other members are destroyed,
// since an upload pass may still be waiting on them.
WritingSessionTracker::~WritingSessionTracker() {
    m_runs.end();
}

WritingSessionTracker& WritingSessionTracker::shared() {
    // Parented to the application object, which deletes it. The first call must come after that
    // object exists, and the reference is good only as long as it does. The caller still has to
    // call start().
    static WritingSessionTracker* tracker =
        new WritingSessionTracker(Environment(), QCoreApplication::instance());
    return *tracker;
}

double WritingSessionTracker::now() const {
    return m_env.clock();
}

std::optional<QString> WritingSessionTracker::uid() const {
    return m_env.currentUid();
}

void WritingSessionTracker::start() {
    // A second run would connect the observers again, and each sleep or quit would then be handled
    // twice.
    if (m_didStart) {
        return;
    }
    m_didStart = true;
    if (m_env.watchSleep) {
        m_sleep = m_env.sleepBus ? new SleepWatcher(*m_env.sleepBus, this) : new SleepWatcher(this);
        connect(m_sleep, &SleepWatcher::willSleep, this, &WritingSessionTracker::handleSleep);
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this,
                &WritingSessionTracker::handleWillTerminate);
    }
    m_tick.start();
    // The recovered session is queued before the first upload pass so that this pass can already
    // include it.
    if (std::optional<PendingWritingSession> recovered = m_outbox.recoverCheckpoint()) {
        m_outbox.enqueue(*recovered);
    }
    startUploadPass();
}

void WritingSessionTracker::setCurrentScript(const std::optional<QString>& scriptId,
                                             const std::optional<QString>& title) {
    m_currentScriptId = scriptId;
    // A title without an id is dropped, so no title outlives its script.
    m_currentScriptTitle = scriptId ? title : std::nullopt;
}

void WritingSessionTracker::recordKeystroke(qint64 wordCount) {
    if (!m_currentScriptId) {
        return;
    }
    m_machine.recordKeystroke(m_currentScriptId, m_currentScriptTitle, wordCount);
    // Drained right after the edit, so a session the machine ended on this call is queued now and
    // not at the next tick.
    queueEndedSessions();
}

void WritingSessionTracker::handleSleep() {
    m_machine.systemDidSleep();
    queueEndedSessions();
}

void WritingSessionTracker::handleWillTerminate() {
    m_machine.willTerminate();
    queueEndedSessions();
}

// The order matters. Ended sessions are queued first, which clears the old checkpoint and its
// time, so a session still open can be checkpointed in this same tick.
void WritingSessionTracker::tick() {
    m_machine.tick();
    queueEndedSessions();
    checkpoint();
    timedUpload();
}

PendingWritingSession WritingSessionTracker::recordOf(
    const WritingSessionStateMachine::EndedSession& ended, const QString& account) const {
    const WritingSessionStateMachine::Session& s = ended.session;
    PendingWritingSession record;
    record.sessionId = s.sessionId;
    record.startTime = s.startTime;
    record.endTime = ended.endTime;
    record.durationMs = ended.durationMs();
    record.activeTimeMs = s.activeTimeMs;
    record.idleTimeMs = s.idleTimeMs;
    record.wordsWritten = ended.wordsWritten();
    record.wordCountStart = s.wordCountStart;
    record.wordCountEnd = s.wordCountEnd;
    record.scriptId = s.scriptId;
    record.scriptTitle = s.scriptTitle;
    record.platform = QString::fromLatin1(platformName);
    record.appVersion = m_env.appVersion;
    record.endReason = WritingSessionStateMachine::rawValue(ended.reason);
    // Fixes the owner at queueing time; runUploadPass() compares it with the account signed in
    // when the record is sent.
    record.uid = account;
    return record;
}

void WritingSessionTracker::queueEndedSessions() {
    // Draining empties the machine's list, so each ended session is handled once, whichever caller
    // gets here first.
    const std::vector<WritingSessionStateMachine::EndedSession> ended =
        m_machine.drainEndedSessions();
    if (ended.empty()) {
        return;
    }
    const std::optional<QString> account = uid();
    if (!account) {
        for (const auto& session : ended) {
            report(session, false);
        }
        return;
    }
    for (const auto& session : ended) {
        m_outbox.enqueue(recordOf(session, *account));
        report(session, true);
    }
    // Cleared only after the records are queued, so at no point is a session in neither place.
    // Resetting the time lets the next session's first checkpoint skip the 20 s wait.
    m_outbox.clearCheckpoint();
    m_lastCheckpointWrite.reset();
    startUploadPass();
}

void WritingSessionTracker::checkpoint() {
    const std::optional<QString> account = uid();
    const std::optional<WritingSessionStateMachine::Session> open = m_machine.current();
    if (!account || !open) {
        return;
    }
    const double at = now();
    // Measured from the last write: after one at 100 s, a tick at 115 s is skipped and one at 120
    // s writes again.
    if (m_lastCheckpointWrite && at - *m_lastCheckpointWrite < checkpointIntervalSec) {
        return;
    }
    m_lastCheckpointWrite = at;
    // Treats the open session as if it had ended at its last accrual, not now. The quit reason
    // only fills the required field and is replaced by "recovered" below.
    WritingSessionStateMachine::EndedSession asEnded{*open, open->lastAccrualTick,
                                                     WritingSessionStateMachine::EndReason::quit};
    PendingWritingSession record = recordOf(asEnded, *account);
    // Keeps a checkpoint's duration from being negative, which would happen if the last accrual
    // lay before the start: -40 becomes 0.
    record.durationMs = std::max<std::int64_t>(0, record.durationMs);
    record.endReason = QStringLiteral("recovered");
    m_outbox.writeCheckpoint(record);
}

void WritingSessionTracker::timedUpload() {
    const double at = now();
    if (at < m_nextFlushAllowed) {
        return;
    }
    // The limit moves on even if startUploadPass() declines. A try at 1000 s allows the next at
    // 1030 s. Passes asked for by start() or by an ended session neither wait for this limit nor
    // move it.
    m_nextFlushAllowed = at + flushCadenceSec;
    startUploadPass();
}

void WritingSessionTracker::startUploadPass() {
    // A request made during a running pass is dropped, not remembered; a later tick asks again.
    if (m_flushInFlight || !uid()) {
        return;
    }
    // Set before the call, because the coroutine starts at once and may finish without suspending.
    // Setting it afterwards would overwrite the cleared flag and block every later pass.
    m_flushInFlight = true;
    runUploadPass();
}

QCoro::Task<> WritingSessionTracker::runUploadPass() {
    auto upload = m_env.upload;
    auto currentUid = m_env.currentUid;
    RunScope* runs = &m_runs;
    // Only the records of the account signed in now are sent; the rest wait for theirs. Each
    // upload is awaited through the tracker's runs, so a tracker that goes ends the pass (the
    // records not yet delivered stay queued) before its outbox goes.
    co_await m_outbox.flush(
        [upload, currentUid, runs](PendingWritingSession record) -> QCoro::Task<bool> {
            if (runs->isEnded()) {
                co_return false;
            }
            // Asked again for each record, so a sign-out or a change of account during the pass
            // stops the remaining uploads. A record without an account matches nobody.
            const std::optional<QString> account = currentUid();
            if (!account || !record.uid || *record.uid != *account) {
                co_return false;
            }
            const std::optional<bool> delivered = co_await runs->settle(upload(std::move(record)));
            co_return delivered.value_or(false);
        });
    if (m_runs.isEnded()) {
        co_return;
    }
    // Cleared before the signal, so a listener may start another pass straight away.
    m_flushInFlight = false;
    emit uploadPassFinished();
}

void WritingSessionTracker::report(const WritingSessionStateMachine::EndedSession& ended,
                                   bool signedIn) {
    const WritingSessionStateMachine::Session& s = ended.session;
    QVariantMap properties{
        {QStringLiteral("duration_ms"), qint64(ended.durationMs())},
        {QStringLiteral("active_ms"), qint64(s.activeTimeMs)},
        {QStringLiteral("idle_ms"), qint64(s.idleTimeMs)},
        {QStringLiteral("end_reason"), WritingSessionStateMachine::rawValue(ended.reason)},
        {QStringLiteral("platform"), QStringLiteral("linux-native")},
        {QStringLiteral("app_version"), m_env.appVersion},
        {QStringLiteral("signed_in"), signedIn},
    };
    // Copied before the word counts are added, so the required event carries times and flags but
    // no word figures.
    const QVariantMap engagement = properties;
    if (s.wordCountStart) {
        properties.insert(QStringLiteral("word_count_start"), qint64(*s.wordCountStart));
    }
    if (s.wordCountEnd) {
        properties.insert(QStringLiteral("word_count_end"), qint64(*s.wordCountEnd));
    }
    if (const std::optional<std::int64_t> words = ended.wordsWritten()) {
        properties.insert(QStringLiteral("words_written"), qint64(*words));
    }
    m_env.telemetry->capture(TelemetryEvent::writingSessionEnded, properties);
    m_env.telemetry->captureRequired(TelemetryEvent::writingSessionEngagement, engagement);
    // 300000 ms is five minutes of active time, not of total duration. Every later session this
    // long calls the latch again, and the latch key holds the event to one. An unknown word count
    // is sent as 0.
    if (s.activeTimeMs >= 300000) {
        ActivationLatch::fireOnce(
            QStringLiteral("vivevod.activation.firstSessionCompleted"),
            TelemetryEvent::activationFirstSessionCompleted,
            {{QStringLiteral("active_ms"), qint64(s.activeTimeMs)},
             {QStringLiteral("words_written"), qint64(ended.wordsWritten().value_or(0))}},
            *m_env.defaults, *m_env.telemetry);
    }
}

}  // namespace vivevod
