#pragma once

#include "PendingWritingSession.h"
#include "WritingSessionOutbox.h"
#include "WritingSessionStateMachine.h"
#include "editor/view/WritingSessionSink.h"
#include "platform/RunScope.h"
#include "window/WindowLinks.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vivevod {

class SleepWatcher;
class TelemetryClient;
class UserDefaults;

// The application's driver of writing sessions (WritingSessionTracker::shared()). The document
// windows tell it which script is current (its opaque project id and title; the most recently
// reported one counts for every window) and the editors report every edit with the document's
// word count; edits of a document without a file are not tracked. Every 5 s it ticks the state
// machine, queues the sessions that ended, writes a checkpoint of the running one (at most every
// 20 s) and, at most every 30 s, starts an upload pass to "/v1/me/writing-sessions".
//
// Each queued record keeps the account it was written under and is uploaded only while that
// account is signed in: a session written signed out is reported to analytics but never queued,
// and another account's sign-in uploads none of the queue. A checkpoint left by a crash is queued
// at the next start with end reason "recovered", under the account it was written for.
//
// Each ended session is reported as "writing_session:ended" (ordinary) and
// "engagement:writing_session" (required), carrying times, the end reason, the platform and the
// signed-in flag, never the script's id, title or text; five active minutes fire the
// one-time "activation:first_session_completed".
//
// Main thread; one upload pass at a time.
class WritingSessionTracker : public QObject,
                              public WritingSessionSink,
                              public WritingSessionScript {
    Q_OBJECT
  public:
    struct Environment {
        // The folder of the outbox ("Vivevod/WritingSessions" under the application data).
        QString directory;
        int maxEntries = 500;
        std::function<double()> clock;                       // the wall clock when unset
        std::function<std::optional<QString>()> currentUid;  // the hosted authentication's
        std::function<QCoro::Task<bool>(PendingWritingSession)> upload;  // the API's
        TelemetryClient* telemetry = nullptr;  // TelemetryClient::shared()
        UserDefaults* defaults = nullptr;      // the standard defaults
        QString appVersion;                    // "?" when empty
        int tickMs = 5000;
        bool watchSleep = true;  // logind's PrepareForSleep
        // The bus logind speaks on: the system bus when unset (tests start a private one).
        std::optional<QDBusConnection> sleepBus;
    };

    static constexpr double checkpointIntervalSec = 20;
    static constexpr double flushCadenceSec = 30;
    static constexpr const char* platformName = "linux";

    explicit WritingSessionTracker(Environment environment, QObject* parent = nullptr);
    ~WritingSessionTracker() override;
    static WritingSessionTracker& shared();
    // "Vivevod/WritingSessions" in the application data folder (the temporary folder without one).
    static QString defaultDirectory();

    // Once: the sleep and quit observers, the tick, the recovered checkpoint, a first upload pass.
    void start();
    bool started() const { return m_didStart; }

    void setCurrentScript(const std::optional<QString>& scriptId,
                          const std::optional<QString>& title) override;
    void recordKeystroke(qint64 wordCount) override;
    void handleSleep();
    void handleWillTerminate();
    // One tick's work (the timer runs it).
    void tick();

    WritingSessionStateMachine& machine() { return m_machine; }
    WritingSessionOutbox& outbox() { return m_outbox; }
    bool uploadInFlight() const { return m_flushInFlight; }

  signals:
    void uploadPassFinished();

  private:
    double now() const;
    std::optional<QString> uid() const;
    void queueEndedSessions();
    void checkpoint();
    void timedUpload();
    void startUploadPass();
    QCoro::Task<> runUploadPass();
    void report(const WritingSessionStateMachine::EndedSession& ended, bool signedIn);
    PendingWritingSession recordOf(const WritingSessionStateMachine::EndedSession& ended,
                                   const QString& uid) const;

    Environment m_env;
    WritingSessionStateMachine m_machine;
    WritingSessionOutbox m_outbox;
    QTimer m_tick;
    bool m_didStart = false;
    std::optional<double> m_lastCheckpointWrite;
    bool m_flushInFlight = false;
    double m_nextFlushAllowed = 0;
    std::optional<QString> m_currentScriptId;
    std::optional<QString> m_currentScriptTitle;
    SleepWatcher* m_sleep = nullptr;
    // The upload pass waiting on the service (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod
