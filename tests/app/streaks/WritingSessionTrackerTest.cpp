#include "StreaksTestSupport.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "platform/UserDefaults.h"
#include "project/FolFile.h"
#include "streaks/SleepWatcher.h"
#include "streaks/WritingSessionTracker.h"
#include "support/CiSkip.h"
#include "support/EndWithTest.h"
#include "support/SessionWorld.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// A project with a single action element holding the text, and with the given project id in its
// metadata, which is the id the tracker is expected to report as scriptId.
FolFile project(const QString& projectId, const QString& text) {
    ScriptElement action;
    action.type = ElementType::action;
    action.content = text;
    CompleteScriptData current;
    current.script.elements = {action};
    FileMetadata metadata;
    metadata.projectId = projectId;
    return FolFile(1, current, {}, metadata);
}

// A message bus of the test's own (dbus-daemon --session), never one of the machine's buses.
struct PrivateBus {
    QTemporaryDir runtime;
    QProcess daemon;
    QString address;

    // Starts the daemon and reads its address from the first line it prints. Returns false if it
    // doesn't start or print within 5 seconds for each step, or if the line is empty.
    bool start(const QString& program) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The daemon gets a runtime directory of its own and no inherited session bus address,
        // which keeps it apart from the desktop's bus.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        daemon.setProcessEnvironment(environment);
        vivevod::test::endWithTest(daemon);
        // --nofork keeps the daemon as this QProcess's own child, so that kill() reaches it;
        // --print-address=1 writes the address to standard output, where it is read below.
        daemon.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) {
            return false;
        }
        address = QString::fromUtf8(daemon.readLine().trimmed());
        return !address.isEmpty();
    }
    ~PrivateBus() {
        daemon.kill();
        // Waiting after the kill lets the process end before the QProcess and the runtime
        // directory are destroyed.
        daemon.waitForFinished(3000);
    }
};

// Sends logind's PrepareForSleep from `from`, and waits until the bus has taken it.
bool announceSleep(QDBusConnection& from, bool starting) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    // The signal's one argument: true before the machine sleeps, false after it wakes.
    signal << starting;
    if (!from.send(signal)) {
        return false;
    }
    // A round trip on the same connection. The bus handles one sender's messages in order, so a
    // reply to GetId means the signal before it has been taken. It doesn't mean that a listener
    // has handled it yet, so callers still wait for the effect.
    const QDBusMessage ping = from.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    return ping.type() == QDBusMessage::ReplyMessage;
}

// Save panels that answer with paths in one folder, in turn.
struct FolderPanels : DocumentPanels {
    QDir folder;
    int asked = 0;
    std::optional<QString> chooseFileToOpen(const QStringList&) override { return std::nullopt; }
    std::optional<QString> chooseSaveLocation(const QString& suggestedName,
                                              const QStringList&) override {
        // The running number goes in front of the suggested name, so the first answer is like
        // "1-Secret Title.fountain" and the second like "2-Secret Title.pdf". The numbers also
        // show the order in which the panels were asked.
        return folder.filePath(QStringLiteral("%1-").arg(++asked) + suggestedName);
    }
};

}  // namespace

class WritingSessionTrackerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;
    // One directory for all the tests. Each test names its own folder in it, so outboxes don't
    // mix; two trackers given the same folder name stand for two runs of the application.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<InMemoryTelemetrySink> m_sink;
    // The tracker's clock, in seconds: 30 added here shows up as 30000 in activeTimeMs. It isn't
    // set back between tests, which therefore use only differences.
    double m_now = 1.75e9;

    // Makes a tracker that does nothing by itself in a test: sleep isn't watched and the tick
    // interval is an hour. Its clock reads m_now at each call, so a change to m_now counts at
    // once. It holds a plain pointer to m_defaults, which must outlive it.
    std::unique_ptr<WritingSessionTracker> tracker(const QString& folder) {
        WritingSessionTracker::Environment env;
        env.directory = m_dir.filePath(folder);
        env.clock = [this] { return m_now; };
        env.currentUid = signedInUid;
        env.defaults = m_defaults.get();
        env.appVersion = QStringLiteral("3.0");
        env.watchSleep = false;
        env.tickMs = 3600000;  // the test ticks by hand
        return std::make_unique<WritingSessionTracker>(env);
    }

    // Returns copies in the order of capture, so back() on the result is the latest event of that
    // name.
    std::vector<InMemoryTelemetrySink::Captured> eventsNamed(const QString& name) const {
        std::vector<InMemoryTelemetrySink::Captured> found;
        for (const auto& e : m_sink->events()) {
            if (e.event == name) {
                found.push_back(e);
            }
        }
        return found;
    }

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    void cleanupTestCase() {
        // The client is shared by the whole process and was handed this object's defaults by
        // pointer, so it is detached while they still exist.
        TelemetryClient::shared().unconfigure();
        m_env.reset();
    }
    // A new sink for each test makes event counts start from zero. The client is configured last
    // because it is handed both the new sink and the new defaults.
    void init() {
        m_env->reset();
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("d.json")));
        m_sink = std::make_shared<InMemoryTelemetrySink>();
        TelemetryClient::shared().configure(m_sink, QStringLiteral("INSTALL"), true,
                                            m_defaults.get());
    }

    // Typing, saving and exporting in a document window: the session reaches the service under
    // the writer's account, named by the project's id and titled with the file's name (as the
    // Privacy pane says); no path and no text go out in it, and no analytics event carries the
    // title, the project's id, a path or any text.
    void typingInADocumentWindowReachesTheService() {
        QVERIFY(m_env->signIn({QStringLiteral("writer-1"), std::nullopt}));
        auto sessions = tracker(QStringLiteral("typing"));
        // Title, typed text and project id are three different marker words, so a leak found below
        // can be traced to its source.
        const QString path = m_dir.filePath(QStringLiteral("Secret Title.fol"));
        {
            // The block closes the file, which writes out its buffer before the document is loaded
            // from it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(*project(QStringLiteral("PROJECT-7"), QStringLiteral("Hello")).encode());
        }
        FolderPanels panels;
        panels.folder = QDir(m_dir.path());
        DocumentSession::Links links;
        // The same tracker fills both links, the one for the session and the one for the script.
        links.writingSession = sessions.get();
        links.writingScript = sessions.get();
        links.panels = &panels;
        links.telemetry = &TelemetryClient::shared();
        testsupport::SessionWorld world;
        ContentView view(world.environment(), links);
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.session().loadDocument(path, false);
        QCoreApplication::processEvents();
        EditorCanvas* canvas = view.editorHost()->editor();
        canvas->setFocus();
        QTest::keyClicks(canvas, QStringLiteral("zebra words"));
        QTRY_VERIFY(sessions->machine().current().has_value());
        view.session().saveDocument(false);
        QTRY_VERIFY(!view.session().controller().isDirty());
        view.session().exportFountain();
        view.session().exportPDF(QByteArray("%PDF-1.4 zebra"));
        // Only the two exports asked for a place: the save went to the path the document was
        // loaded from.
        QCOMPARE(panels.asked, 2);
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("1-Secret Title.fountain"))));
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("2-Secret Title.pdf"))));
        QCOMPARE(eventsNamed("file:save").size(), std::size_t(1));
        QCOMPARE(eventsNamed("export:fountain_export").size(), std::size_t(1));
        m_now += 400;  // the writer stopped: the next tick ends the session by timeout
        sessions->tick();
        QTRY_COMPARE(m_env->production.writingSessions(QStringLiteral("writer-1")).size(),
                     std::size_t(1));
        const JSONObject sent = m_env->production.writingSessions(QStringLiteral("writer-1"))[0];
        QCOMPARE(*sent.at(QStringLiteral("scriptId")).asString(), QStringLiteral("PROJECT-7"));
        QCOMPARE(*sent.at(QStringLiteral("scriptTitle")).asString(),
                 QStringLiteral("Secret Title"));
        QCOMPARE(*sent.at(QStringLiteral("endReason")).asString(), QStringLiteral("timeout"));
        QCOMPARE(*sent.at(QStringLiteral("platform")).asString(), QStringLiteral("linux"));
        QVERIFY(!sent.contains(QStringLiteral("uid")));
        // Looks at the raw bytes of each request and not at the parsed record, so a path or text
        // in an unexpected field would be found too.
        for (const auto& request : m_env->production.requestsTo("/v1/me/writing-sessions")) {
            QVERIFY(!request.body.contains(m_dir.path().toUtf8()));
            QVERIFY(!request.body.contains(".fol"));
            QVERIFY(!request.body.contains("zebra"));
        }
        QTRY_VERIFY(sessions->outbox().pending().empty());
        QCOMPARE(eventsNamed("writing_session:ended").size(), std::size_t(1));
        QCOMPARE(eventsNamed("engagement:writing_session").size(), std::size_t(1));
        // Goes through every captured event, not just those about sessions, since saving and
        // exporting report to the same sink.
        for (const auto& event : m_sink->events()) {
            for (const auto& [key, value] : event.properties) {
                QVERIFY2(!value.contains(QStringLiteral("Secret")) && !value.contains("zebra") &&
                             !value.contains(m_dir.path()) && !value.contains("PROJECT-7"),
                         qPrintable(key));
            }
        }
        const auto ended = eventsNamed("writing_session:ended")[0].properties;
        QCOMPARE(ended.at("signed_in"), QStringLiteral("true"));
        QCOMPARE(ended.at("end_reason"), QStringLiteral("timeout"));
        QVERIFY(
            !eventsNamed("engagement:writing_session")[0].properties.contains("word_count_end"));
    }

    // A session cut short (the process killed) is recovered at the next start and uploaded for
    // its own account only.
    void aCrashedSessionIsUploadedForItsAccountOnly() {
        QVERIFY(m_env->signIn({QStringLiteral("writer-a"), std::nullopt}));
        {
            auto first = tracker(QStringLiteral("crash"));
            first->setCurrentScript(QStringLiteral("P-1"), QStringLiteral("Draft"));
            first->recordKeystroke(10);
            // These numbers come back in the recovered record: 30 seconds between the keystrokes
            // are 30000 ms of active time, and 25 less 10 gives 15 words written.
            m_now += 30;
            first->recordKeystroke(25);
            first->tick();  // writes the checkpoint
            QVERIFY(QFile::exists(first->outbox().checkpointPath()));
            // The process dies here: no quit step runs.
        }
        m_env->reset();
        QVERIFY(m_env->signIn({QStringLiteral("writer-b"), std::nullopt}));
        auto second = tracker(QStringLiteral("crash"));
        // Starting on the same folder turns the checkpoint left behind into a pending record with
        // the reason "recovered". The record belongs to writer-a, so with writer-b signed in it
        // stays pending and not even a request is made.
        second->start();
        QTRY_VERIFY(!second->uploadInFlight());
        QCOMPARE(second->outbox().pending().size(), std::size_t(1));
        QCOMPARE(second->outbox().pending()[0].endReason, QStringLiteral("recovered"));
        QVERIFY(m_env->production.writingSessions(QStringLiteral("writer-b")).empty());
        QVERIFY(m_env->production.requestsTo("/v1/me/writing-sessions").empty());

        m_env->reset();
        QVERIFY(m_env->signIn({QStringLiteral("writer-a"), std::nullopt}));
        m_now += 31;
        second->tick();
        QTRY_COMPARE(m_env->production.writingSessions(QStringLiteral("writer-a")).size(),
                     std::size_t(1));
        const JSONObject sent = m_env->production.writingSessions(QStringLiteral("writer-a"))[0];
        QCOMPARE(*sent.at(QStringLiteral("endReason")).asString(), QStringLiteral("recovered"));
        QCOMPARE(*sent.at(QStringLiteral("activeTimeMs")).asInt(), 30000);
        QCOMPARE(*sent.at(QStringLiteral("wordsWritten")).asInt(), 15);
        QTRY_VERIFY(second->outbox().pending().empty());
    }

    // The application quits while the service holds an upload's answer: the tracker and its
    // outbox go at once, the late answer touches neither, and the record stays queued on disk
    // for the next start.
    void aTrackerClosedDuringAnUploadKeepsItsRecord() {
        QVERIFY(m_env->signIn({QStringLiteral("writer-c"), std::nullopt}));
        {
            auto first = tracker(QStringLiteral("closing"));
            first->setCurrentScript(QStringLiteral("P-4"), QStringLiteral("Draft"));
            first->recordKeystroke(10);
            m_now += 30;
            first->recordKeystroke(20);
            first->tick();
        }
        FakeBackendService::Fault held;
        held.delay = std::chrono::milliseconds(300);
        // The answer is held for 300 ms, which leaves time to destroy the tracker between the
        // request and the answer.
        m_env->production.setFault("/v1/me/writing-sessions", held);
        auto second = tracker(QStringLiteral("closing"));
        QSignalSpy finished(second.get(), &WritingSessionTracker::uploadPassFinished);
        second->start();
        // Waits until the request has reached the service, so the tracker is destroyed in the
        // middle of an upload and not before it.
        QTRY_COMPARE(m_env->production.requestsTo("/v1/me/writing-sessions").size(),
                     std::size_t(1));
        QVERIFY(second->uploadInFlight());
        second.reset();
        QCOMPARE(finished.size(), 0);
        // The service did store the session, but the tracker was gone before it could learn that.
        // The record therefore exists at the service and on disk at once.
        QTRY_COMPARE(m_env->production.writingSessions(QStringLiteral("writer-c")).size(),
                     std::size_t(1));
        QTest::qWait(100);  // the answer reaches the client
        // A fresh outbox on the same folder shows what is really on disk, apart from anything the
        // closed tracker held in memory.
        const WritingSessionOutbox outbox(m_dir.filePath(QStringLiteral("closing")), 10);
        QCOMPARE(outbox.pending().size(), std::size_t(1));
        QCOMPARE(outbox.pending()[0].endReason, QStringLiteral("recovered"));
    }

    void signedOutSessionsAreReportedNotQueued() {
        auto sessions = tracker(QStringLiteral("signedout"));
        sessions->recordKeystroke(5);  // no script yet: nothing
        QVERIFY(!sessions->machine().current());
        sessions->setCurrentScript(QStringLiteral("P-2"), QStringLiteral("T"));
        sessions->recordKeystroke(5);
        // A gap of 301 seconds is enough for the next keystroke to end the old session by itself,
        // with no tick, and to open a new one.
        m_now += 301;
        sessions->recordKeystroke(6);  // ends the first by timeout, opens another
        QVERIFY(sessions->outbox().pending().empty());
        const auto ended = eventsNamed("writing_session:ended");
        QCOMPARE(ended.size(), std::size_t(1));
        QCOMPARE(ended[0].properties.at("signed_in"), QStringLiteral("false"));
        QCOMPARE(
            eventsNamed("engagement:writing_session")[0].properties.at("is_required_telemetry"),
            QStringLiteral("true"));
        // Moving to another script ends the session that the previous keystroke opened, with the
        // reason "scriptChange". Still signed out, it shows up only as an event.
        sessions->setCurrentScript(QStringLiteral("P-3"), QStringLiteral("U"));
        sessions->recordKeystroke(6);
        QCOMPARE(eventsNamed("writing_session:ended").back().properties.at("end_reason"),
                 QStringLiteral("scriptChange"));
    }

    // On a bus of the test's own: the machine going to sleep (logind's PrepareForSleep, true)
    // ends the open session with "sleep"; the wake-up (false) and the same signal from anyone
    // but the owner of logind's name are not sleeps.
    void logindSleepEndsTheSession() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) {
            VIVEVOD_SKIP_UNLESS_CI("dbus-daemon is not installed");
        }
        PrivateBus bus;
        QVERIFY(bus.start(program));
        // Three separate connections under names of their own, so that the bus sees three senders.
        // Only the first then owns logind's service name, which is what sets it apart from the
        // impostor.
        QDBusConnection logind =
            QDBusConnection::connectToBus(bus.address, QStringLiteral("sleep-logind"));
        QDBusConnection impostor =
            QDBusConnection::connectToBus(bus.address, QStringLiteral("sleep-impostor"));
        QDBusConnection client =
            QDBusConnection::connectToBus(bus.address, QStringLiteral("sleep-client"));
        QVERIFY(logind.isConnected() && impostor.isConnected() && client.isConnected());
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        {
            SleepWatcher watcher(client, nullptr);
            QVERIFY(watcher.isWatching());
            QSignalSpy sleeps(&watcher, &SleepWatcher::willSleep);
            // The signals that must not count go first. After the real one arrives, another 100 ms
            // gives a stray one time to show, and the count must still be 1.
            QVERIFY(announceSleep(impostor, true));
            QVERIFY(announceSleep(logind, false));
            QVERIFY(announceSleep(logind, true));
            QTRY_COMPARE(sleeps.count(), 1);
            QTest::qWait(100);
            QCOMPARE(sleeps.count(), 1);
        }

        WritingSessionTracker::Environment env;
        env.directory = m_dir.filePath(QStringLiteral("sleep"));
        env.clock = [this] { return m_now; };
        env.currentUid = signedInUid;
        env.defaults = m_defaults.get();
        env.tickMs = 3600000;
        // The tracker listens on the private bus. This environment is built here and not by
        // tracker(), which turns sleep watching off.
        env.sleepBus = client;
        WritingSessionTracker sessions(env);
        sessions.start();
        sessions.setCurrentScript(QStringLiteral("P-9"), QStringLiteral("Night"));
        sessions.recordKeystroke(10);
        m_now += 20;
        sessions.recordKeystroke(14);
        QVERIFY(announceSleep(impostor, true));
        QTest::qWait(100);
        QVERIFY(sessions.machine().current());
        QVERIFY(announceSleep(logind, true));
        QTRY_VERIFY(!sessions.machine().current());
        const auto ended = eventsNamed("writing_session:ended");
        QCOMPARE(ended.size(), std::size_t(1));
        QCOMPARE(ended[0].properties.at("end_reason"), QStringLiteral("sleep"));

        // Qt keeps connections by name for the whole process, so these names are released for
        // later use.
        QDBusConnection::disconnectFromBus(QStringLiteral("sleep-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("sleep-impostor"));
        QDBusConnection::disconnectFromBus(QStringLiteral("sleep-logind"));
    }

    // Six keystrokes, a minute apart, make 300 seconds from first to last, and the counts 100 to
    // 105 make 5 words written. The later sessions, one ended by a gap of 400 seconds and one by
    // quitting, must not fire the event again.
    void fiveActiveMinutesFireTheActivationOnce() {
        auto sessions = tracker(QStringLiteral("activation"));
        sessions->setCurrentScript(QStringLiteral("P-4"), std::nullopt);
        for (int minute = 0; minute <= 5; ++minute) {
            sessions->recordKeystroke(100 + minute);
            m_now += 60;
        }
        sessions->handleSleep();
        QCOMPARE(eventsNamed("activation:first_session_completed").size(), std::size_t(1));
        QCOMPARE(
            eventsNamed("activation:first_session_completed")[0].properties.at("words_written"),
            QStringLiteral("5"));
        sessions->recordKeystroke(1);
        m_now += 400;
        sessions->recordKeystroke(1);
        sessions->handleWillTerminate();
        QCOMPARE(eventsNamed("activation:first_session_completed").size(), std::size_t(1));
    }
};

VIVEVOD_REGISTER_TEST(WritingSessionTrackerTest);
#include "WritingSessionTrackerTest.moc"
