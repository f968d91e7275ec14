#include "CoordinationTestSupport.h"
#include "docsync/DocumentSyncCoordinator.h"
#include "docsync/MainThreadBlockade.h"
#include "docsync/SyncFirstSends.h"
#include "support/TestRegistry.h"

#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

using namespace vivevod;
using namespace vivevod::coordinationtest;

namespace {

// An engine whose answers the test decides; it answers from a thread of its own, as the real one
// does from its worker.
class ScriptedSnapshotEngine final : public SnapshotEnqueueing {
  public:
    enum class Mode { succeed, fail, hang };
    std::atomic<Mode> enqueueMode{Mode::succeed};
    std::atomic<Mode> drainMode{Mode::succeed};
    std::atomic<int> enqueues{0};
    std::atomic<int> drains{0};
    std::atomic<bool> coalesced{false};

    ~ScriptedSnapshotEngine() override {
        const std::lock_guard lock(m_mutex);
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }
    void enqueue(QString, QByteArray, bool coalesce, std::optional<QString>,
                 std::function<void(std::optional<QString>)> done) override {
        ++enqueues;
        coalesced = coalesce;
        const Mode mode = enqueueMode;
        if (mode == Mode::hang) {
            return;
        }
        const std::lock_guard lock(m_mutex);
        m_threads.emplace_back([mode, done] {
            done(mode == Mode::fail ? std::optional<QString>(QStringLiteral("disk full"))
                                    : std::nullopt);
        });
    }
    void drainAndRecord(std::function<void()> done) override {
        ++drains;
        if (drainMode == Mode::hang) {
            return;
        }
        const std::lock_guard lock(m_mutex);
        if (waitingAfterDrain) {
            waiting = *waitingAfterDrain;
        }
        m_threads.emplace_back([done] { done(); });
    }
    // What the outbox holds, as the test scripts it: `waiting` until a drain, then
    // `waitingAfterDrain` when the test gives one.
    void waitingSends(std::function<void(WaitingSends)> done) override {
        ++looks;
        const std::lock_guard lock(m_mutex);
        m_threads.emplace_back([done, answer = waiting] { done(answer); });
    }
    void script(WaitingSends now, std::optional<WaitingSends> afterDrain = std::nullopt) {
        const std::lock_guard lock(m_mutex);
        waiting = now;
        waitingAfterDrain = afterDrain;
    }
    std::atomic<int> looks{0};

  private:
    WaitingSends waiting;
    std::optional<WaitingSends> waitingAfterDrain;
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

// A coordinator with every gate open, a scripted engine and a clock the test moves.
struct CoordinatorRig {
    DocumentSyncCoordinator coordinator;
    std::shared_ptr<ScriptedSnapshotEngine> engine = std::make_shared<ScriptedSnapshotEngine>();
    SyncSignals syncSignals;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    IdentityResolution::Kind resolution = IdentityResolution::Kind::unchanged;
    SyncPreference preference = SyncPreference::off;
    double waited = 0;  // seconds of the injected bounded waits that ran out
    int waitsOutsideBlockade = 0;
    int enqueuePosts = 0;
    int drainingPosts = 0;
    QStringList bound;
    bool bindFails = false;

    CoordinatorRig() {
        coordinator.isSyncConfigured = [] { return true; };
        coordinator.isSignedIn = [] { return true; };
        coordinator.corroborate = [this](const QString&, const QString&) {
            return IdentityResolution{resolution, QStringLiteral("P2")};
        };
        coordinator.preference = [this] { return preference; };
        coordinator.resolveEnvironment = [] { return SyncEnvironment::dev; };
        coordinator.now = [this] { return clock; };
        coordinator.syncSignals = &syncSignals;
        coordinator.boundedWait.wait = [this](std::unique_lock<std::mutex>&,
                                              std::condition_variable&,
                                              const std::function<bool()>& done, double seconds) {
            if (!MainThreadBlockade::shared().isBlocked()) {
                ++waitsOutsideBlockade;
            }
            if (done()) {
                return true;
            }
            waited += seconds;
            return done();
        };
        coordinator.autoBind = [this](QString url, std::shared_ptr<const HeldFolder>)
            -> QCoro::Task<std::expected<SyncBindOutcome, AutoBindFailure>> {
            bound.append(url);
            if (bindFails) {
                co_return std::unexpected(AutoBindFailure{QStringLiteral("offline"), false});
            }
            // The binding written into the file, as the binder writes it.
            if (auto file = readProjectAt(url); file && !file->metadata.sync) {
                file->metadata.sync = bindingTo(QStringLiteral("new-doc"));
                writeBytes(url, *file->encode());
            }
            co_return SyncBindOutcome{SyncBindOutcome::Kind::bound, QStringLiteral("new-doc"), {}};
        };
        coordinator.setEngine(engine);
        QObject::connect(&syncSignals, &SyncSignals::didEnqueueSnapshot, &syncSignals,
                         [this] { ++enqueuePosts; });
        QObject::connect(&syncSignals, &SyncSignals::checkpointDrainingDidChange, &syncSignals,
                         [this] { ++drainingPosts; });
    }

    void save(const std::optional<SyncBinding>& binding, SyncCheckpointTrigger trigger,
              const QString& url = QStringLiteral("/tmp/x.fol"), bool benchmark = false) {
        FileMetadata metadata;
        metadata.sync = binding;
        coordinator.documentDidSave(url, metadata, "bytes", benchmark, trigger, {});
    }
    // Saves and waits until the enqueue's answer is recorded.
    void saveAndRecord(const std::optional<SyncBinding>& binding, SyncCheckpointTrigger trigger) {
        QSignalSpy recorded(&coordinator, &DocumentSyncCoordinator::enqueueRecorded);
        save(binding, trigger);
        QVERIFY(recorded.wait(2000));
    }
};

using SkipKind = SyncSkipReason::Kind;

}  // namespace

class DocumentSyncCoordinatorTest : public QObject {
    Q_OBJECT

  private slots:
    void skipOrder_data() {
        QTest::addColumn<bool>("benchmark");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QString>("docId");
        QTest::addColumn<int>("environment");  // -1 none, 0 dev, 1 prod
        QTest::addColumn<int>("expected");
        QTest::newRow("benchmark wins")
            << true << false << false << false << "" << -1 << int(SkipKind::benchmarkDocument);
        QTest::newRow("not configured before signed out")
            << false << false << false << true << "d" << 0 << int(SkipKind::syncNotConfigured);
        QTest::newRow("signed out")
            << false << true << false << true << "d" << 0 << int(SkipKind::notSignedIn);
        QTest::newRow("no engine")
            << false << true << true << false << "d" << 0 << int(SkipKind::noEngine);
        QTest::newRow("no binding")
            << false << true << true << true << "-" << 0 << int(SkipKind::unbound);
        QTest::newRow("empty id") << false << true << true << true << "" << 0
                                  << int(SkipKind::unbound);
        QTest::newRow("no environment is production")
            << false << true << true << true << "d" << -1 << int(SkipKind::wrongEnvironment);
    }
    void skipOrder() {
        QFETCH(bool, benchmark);
        QFETCH(bool, configured);
        QFETCH(bool, signedIn);
        QFETCH(bool, engine);
        QFETCH(QString, docId);
        QFETCH(int, environment);
        QFETCH(int, expected);
        CoordinatorRig rig;
        rig.coordinator.isSyncConfigured = [configured] { return configured; };
        rig.coordinator.isSignedIn = [signedIn] { return signedIn; };
        if (!engine) {
            rig.coordinator.setEngine(nullptr);
        }
        std::optional<SyncBinding> binding;
        if (docId != QLatin1String("-")) {
            binding = bindingTo(docId, 0,
                                environment < 0
                                    ? std::nullopt
                                    : std::optional(environment == 0 ? SyncEnvironment::dev
                                                                     : SyncEnvironment::prod));
        }
        rig.save(binding, SyncCheckpointTrigger::explicitSave, QStringLiteral("/tmp/x.fol"),
                 benchmark);
        QCOMPARE(int(rig.coordinator.lastDecision()->reason.kind), expected);
        if (expected == int(SkipKind::wrongEnvironment)) {
            QCOMPARE(rig.coordinator.lastDecision()->reason.boundEnv, SyncEnvironment::prod);
        }
        QCOMPARE(rig.engine->enqueues.load(), 0);
    }

    // A copied file's claim is held and nothing uploads; a corroborated save clears it, posts,
    // and an explicit save drains at once (the draining flag goes up and down again).
    void claimsAndExplicitCheckpoint() {
        CoordinatorRig rig;
        rig.resolution = IdentityResolution::Kind::duplicate;
        rig.saveAndRecord(bindingTo(QStringLiteral("doc-1")), SyncCheckpointTrigger::explicitSave);
        QCOMPARE(rig.coordinator.lastDecision()->reason.kind, SkipKind::claimNotCorroborated);
        QCOMPARE(rig.coordinator.unresolvedClaims().size(), 1u);
        QCOMPARE(rig.coordinator.unresolvedClaims().begin()->second.resolution.newProjectId,
                 QStringLiteral("P2"));
        QCOMPARE(rig.engine->enqueues.load(), 0);
        QCOMPARE(rig.enqueuePosts, 0);

        rig.resolution = IdentityResolution::Kind::unchanged;
        rig.saveAndRecord(bindingTo(QStringLiteral("doc-1")), SyncCheckpointTrigger::explicitSave);
        QCOMPARE(*rig.coordinator.lastDecision(),
                 SyncSaveDecision::enqueued(QStringLiteral("doc-1")));
        QVERIFY(rig.coordinator.unresolvedClaims().empty());
        QCOMPARE(rig.enqueuePosts, 1);
        QVERIFY(!rig.engine->coalesced);
        QCOMPARE(rig.engine->drains.load(), 1);
        QTRY_VERIFY(!rig.coordinator.isCheckpointDraining());
        QCOMPARE(rig.drainingPosts, 2);
    }

    // A refused enqueue is its own decision, never reported as enqueued, and is queued again at
    // the next checkpoint, which then sends it.
    void failedEnqueueIsRetriedAtTheNextCheckpoint() {
        CoordinatorRig rig;
        rig.engine->enqueueMode = ScriptedSnapshotEngine::Mode::fail;
        QTest::ignoreMessage(QtCriticalMsg, "snapshot not queued for doc-1: disk full");
        rig.saveAndRecord(bindingTo(QStringLiteral("doc-1")), SyncCheckpointTrigger::explicitSave);
        QCOMPARE(*rig.coordinator.lastDecision(),
                 SyncSaveDecision::failed(QStringLiteral("doc-1"), QStringLiteral("disk full")));
        QCOMPARE(rig.enqueuePosts, 0);
        QCOMPARE(rig.engine->drains.load(), 0);
        QCOMPARE(rig.coordinator.failedEnqueues(), std::set<QString>{QStringLiteral("doc-1")});

        rig.engine->enqueueMode = ScriptedSnapshotEngine::Mode::succeed;
        QSignalSpy recorded(&rig.coordinator, &DocumentSyncCoordinator::enqueueRecorded);
        rig.coordinator.checkpointIfPending(SyncCheckpointTrigger::appBackground, 0, true);
        QVERIFY(recorded.wait(2000));
        QCOMPARE(rig.engine->enqueues.load(), 2);
        QCOMPARE(*rig.coordinator.lastDecision(),
                 SyncSaveDecision::enqueued(QStringLiteral("doc-1")));
        QVERIFY(rig.coordinator.failedEnqueues().empty());
        QCOMPARE(rig.engine->drains.load(), 1);
    }

    // The first autosave drains at once; later ones wait for 30 quiet seconds until the
    // document's last checkpoint is 300 s old.
    void autosaveCheckpoints() {
        CoordinatorRig rig;
        rig.coordinator.idleWindow = 0.05;
        const SyncBinding binding = bindingTo(QStringLiteral("doc-1"));
        rig.saveAndRecord(binding, SyncCheckpointTrigger::autosave);
        QVERIFY(rig.engine->coalesced);
        QCOMPARE(rig.engine->drains.load(), 1);
        rig.clock = rig.clock.addSecs(10);
        rig.coordinator.idleWindow = 60;
        rig.saveAndRecord(binding, SyncCheckpointTrigger::autosave);
        QCOMPARE(rig.engine->drains.load(), 1);
        QVERIFY(rig.coordinator.isIdleCheckpointScheduled());
        rig.clock = rig.clock.addSecs(289);
        rig.saveAndRecord(binding, SyncCheckpointTrigger::autosave);
        QCOMPARE(rig.engine->drains.load(), 1);
        rig.clock = rig.clock.addSecs(1);
        rig.saveAndRecord(binding, SyncCheckpointTrigger::autosave);
        QCOMPARE(rig.engine->drains.load(), 2);
        QVERIFY(!rig.coordinator.isIdleCheckpointScheduled());
        // Quiet after an autosave: the idle timer drains.
        rig.coordinator.idleWindow = 0.05;
        rig.clock = rig.clock.addSecs(10);
        rig.saveAndRecord(binding, SyncCheckpointTrigger::autosave);
        QCOMPARE(rig.engine->drains.load(), 2);
        QTRY_COMPARE(rig.engine->drains.load(), 3);
    }

    // With an enqueue that never answers and a drain that never ends, quitting waits 1.5 s
    // for the enqueue and 1.5 s for the drain (on the injected clock), inside the blockade.
    void quitFlushIsBounded() {
        CoordinatorRig rig;
        rig.saveAndRecord(bindingTo(QStringLiteral("doc-0")), SyncCheckpointTrigger::autosave);
        rig.engine->drainMode = ScriptedSnapshotEngine::Mode::hang;
        rig.engine->enqueueMode = ScriptedSnapshotEngine::Mode::hang;
        rig.coordinator.setEngine(rig.engine);
        // One more queued snapshot that a later autosave left pending, and one still in flight.
        rig.coordinator.pendingCheckpoints().insert(QStringLiteral("doc-0"));
        rig.save(bindingTo(QStringLiteral("doc-1")), SyncCheckpointTrigger::autosave);
        QTRY_COMPARE(rig.engine->enqueues.load(), 2);
        QTest::ignoreMessage(QtCriticalMsg, "quit flush: enqueue did not finish within budget");
        QElapsedTimer real;
        real.start();
        rig.coordinator.flushForQuit();
        QCOMPARE(rig.waited, 3.0);
        QVERIFY(real.elapsed() < 1000);
        QCOMPARE(rig.waitsOutsideBlockade, 0);
        QVERIFY(!MainThreadBlockade::shared().isBlocked());

        CoordinatorRig idle;
        idle.coordinator.setEngine(nullptr);
        idle.coordinator.flushForQuit();
        QCOMPARE(idle.waited, 0.0);
    }

    // Automatic binding: only an unbound file while the preference is on, never an opted-out
    // one, once per launch, and after a failure not again within 60 s.
    // What an earlier run left in the outbox is sent once the engine is attached, with no save;
    // what a drain leaves waiting is looked at again after a pause that doubles with each failed
    // send of the version due first, never past the longest, and never before that version's
    // own back-off is over (a far-off time from the outbox is not waited for either).
    void waitingVersionsAreSentWithBackoff_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<int>("dueInSeconds");  // -1: every first version is being sent
        QTest::addColumn<int>("pauseSeconds");  // -1: nothing scheduled
        QTest::newRow("sent: nothing waits") << qint64(0) << qint64(0) << 0 << -1;
        QTest::newRow("queued since, not tried") << qint64(2) << qint64(0) << 0 << 1;
        QTest::newRow("first failure") << qint64(1) << qint64(1) << 2 << 5;
        QTest::newRow("third failure") << qint64(1) << qint64(3) << 6 << 20;
        QTest::newRow("its own back-off is longer") << qint64(1) << qint64(2) << 30 << 30;
        QTest::newRow("many failures") << qint64(1) << qint64(12) << 100 << 300;
        QTest::newRow("a time far off") << qint64(1) << qint64(1) << 100'000'000 << 300;
        QTest::newRow("being sent") << qint64(1) << qint64(0) << -1 << 5;
    }
    void waitingVersionsAreSentWithBackoff() {
        QFETCH(qint64, count);
        QFETCH(qint64, failed);
        QFETCH(int, dueInSeconds);
        QFETCH(int, pauseSeconds);
        CoordinatorRig rig;
        QTRY_VERIFY(!rig.coordinator.isSendScheduled());
        QCOMPARE(rig.engine->drains.load(), 0);  // nothing waited

        const auto engine = std::make_shared<ScriptedSnapshotEngine>();
        WaitingSends after{count, std::nullopt, failed};
        if (dueInSeconds >= 0) {
            after.nextAttemptAt = rig.clock.addSecs(dueInSeconds);
        }
        engine->script({3, rig.clock.addSecs(-60), 4}, after);
        rig.coordinator.setEngine(engine);
        QTRY_COMPARE(engine->drains.load(), 1);
        QTRY_COMPARE(engine->looks.load(), 2);
        if (pauseSeconds < 0) {
            QTest::qWait(50);
            QVERIFY(!rig.coordinator.isSendScheduled());
        } else {
            QTRY_VERIFY(rig.coordinator.isSendScheduled());
            // What is left of the pause (a loaded machine may have used some of it; a coarse
            // timer may run up to 5% long).
            const int left = rig.coordinator.scheduledSendIn();
            QVERIFY2(left <= pauseSeconds * 1050 + 50 && left > pauseSeconds * 1000 - 1000,
                     qPrintable(QString::number(left)));
        }
        QCOMPARE(engine->drains.load(), 1);
    }

    // Offline, nothing is sent on its own; the network coming back sends what waits at once.
    void networkComingBackSendsWhatWaits() {
        CoordinatorRig rig;
        bool online = false;
        rig.coordinator.isOnline = [&online] { return online; };
        const auto engine = std::make_shared<ScriptedSnapshotEngine>();
        engine->script({1, rig.clock.addSecs(-1), 2}, WaitingSends{});
        rig.coordinator.setEngine(engine);
        QTest::qWait(50);
        QCOMPARE(engine->looks.load(), 0);
        QCOMPARE(engine->drains.load(), 0);

        online = true;
        rig.coordinator.reachabilityDidChange();
        QTRY_COMPARE(engine->drains.load(), 1);
        QTRY_COMPARE(engine->looks.load(), 2);
        QVERIFY(!rig.coordinator.isSendScheduled());

        // Gone again while a send was scheduled: it does not happen.
        engine->script({1, rig.clock.addSecs(30), 1});
        rig.coordinator.sendWaiting();
        QTRY_VERIFY(rig.coordinator.isSendScheduled());
        online = false;
        rig.coordinator.reachabilityDidChange();
        QVERIFY(!rig.coordinator.isSendScheduled());
        QCOMPARE(engine->drains.load(), 1);
    }

    void autoBind() {
        CoordinatorRig rig;
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.fol"));
        const QString b = dir.filePath(QStringLiteral("b.fol"));
        const FolFile saved = titledProject(QStringLiteral("A"));
        QVERIFY(writeBytes(a, *saved.encode()));
        QVERIFY(writeBytes(b, *titledProject(QStringLiteral("B")).encode()));
        rig.save(std::nullopt, SyncCheckpointTrigger::explicitSave, a);
        QVERIFY(rig.bound.isEmpty());
        rig.preference = SyncPreference::on;
        rig.save(bindingTo(QString()), SyncCheckpointTrigger::explicitSave, a);
        QVERIFY(rig.bound.isEmpty());
        rig.coordinator.isOptedOutOfSync = [](const QString& url) {
            return url.endsWith(QLatin1String("kept.fol"));
        };
        rig.save(std::nullopt, SyncCheckpointTrigger::explicitSave, dir.filePath("kept.fol"));
        QVERIFY(rig.bound.isEmpty());
        rig.save(std::nullopt, SyncCheckpointTrigger::explicitSave, a);
        QTRY_COMPARE(rig.bound.size(), 1);
        QTRY_VERIFY(rig.coordinator.autoBindInFlight().empty());
        QCOMPARE(rig.coordinator.lastAutoBindResult()->docId, QStringLiteral("new-doc"));
        // The text the save wrote goes as the new document's version, at once.
        QTRY_COMPARE(*rig.coordinator.lastDecision(),
                     SyncSaveDecision::enqueued(QStringLiteral("new-doc")));
        QCOMPARE(rig.engine->enqueues.load(), 1);
        QCOMPARE(rig.engine->drains.load(), 1);
        rig.save(std::nullopt, SyncCheckpointTrigger::explicitSave, a);
        QCoreApplication::processEvents();
        QCOMPARE(rig.bound.size(), 1);

        rig.bindFails = true;
        QTest::ignoreMessage(QtCriticalMsg, "auto-bind failed for b.fol: offline");
        rig.save(std::nullopt, SyncCheckpointTrigger::explicitSave, b);
        QTRY_VERIFY(rig.coordinator.autoBindInFlight().empty());
        QVERIFY(!rig.coordinator.lastAutoBindResult()->bound);
        // Within the back-off of a first failed send (one to two seconds), a save binds nothing.
        rig.bindFails = false;
        rig.clock = rig.clock.addMSecs(900);
        rig.save(std::nullopt, SyncCheckpointTrigger::explicitSave, b);
        QCOMPARE(rig.bound.size(), 2);
        rig.clock = rig.clock.addMSecs(1100);
        rig.save(std::nullopt, SyncCheckpointTrigger::explicitSave, b);
        QTRY_COMPARE(rig.bound.size(), 3);
        QTRY_COMPARE(rig.engine->enqueues.load(), 2);
    }

    // A list entry read back holds only what a save could have written: a number past any
    // count or date reads as none, a count past its bound as the bound, so that neither
    // converts out of range nor overflows when the next failure is counted.
    void firstSendEntriesReadNoNumberBeyondItsRange() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        const QString scope = QStringLiteral("writer-1");
        const QString huge = dir.filePath(QStringLiteral("huge.fol"));
        const QString most = dir.filePath(QStringLiteral("most.fol"));
        JSONValue::Object hugeEntry{{QStringLiteral("failures"), JSONValue(1e300)},
                                    {QStringLiteral("firstFailedAt"), JSONValue(1e19)},
                                    {QStringLiteral("retryAt"), JSONValue(-1e300)}};
        JSONValue::Object mostEntry{
            {QStringLiteral("failures"), JSONValue(std::numeric_limits<std::int64_t>::max())}};
        defaults.setValue(SyncFirstSends::key(scope),
                          JSONValue(JSONValue::Object{{huge, JSONValue(std::move(hugeEntry))},
                                                      {most, JSONValue(std::move(mostEntry))}}));
        const SyncFirstSends list(&defaults, scope);
        const SyncFirstSends::Entry& read = list.entries().at(huge);
        QCOMPARE(read.failures, 0);
        QVERIFY(!read.firstFailedAt);
        QVERIFY(!read.retryAt);
        QCOMPARE(list.entries().at(most).failures, SyncFirstSends::maxFailures);
    }

    // A file to be bound and sent is kept until its version is queued: a run whose queueing
    // failed leaves it, and the next run binds it (again) and sends it once sync is ready. A
    // kept file that is gone, or that the writer has since kept off sync, is let go unbound.
    void filesToSendAreKeptUntilQueued() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        const QString scope = QStringLiteral("writer-1");
        const auto pending = [&defaults, &scope] {
            std::vector<QString> paths;
            const SyncFirstSends list(&defaults, scope);
            for (const auto& [path, entry] : list.entries()) {
                paths.push_back(path);
            }
            return paths;
        };
        const QString a = dir.filePath(QStringLiteral("a.fol"));
        const QString kept = dir.filePath(QStringLiteral("kept.fol"));
        QVERIFY(writeBytes(a, *titledProject(QStringLiteral("A")).encode()));
        QVERIFY(writeBytes(kept, *titledProject(QStringLiteral("Kept")).encode()));
        const auto keptFiles = [a, kept] { return std::vector<QString>{a, kept}; };
        {
            CoordinatorRig run;
            run.coordinator.defaults = &defaults;
            run.coordinator.accountScope = [scope] { return std::optional(scope); };
            run.coordinator.keptFiles = keptFiles;
            run.preference = SyncPreference::on;
            run.engine->enqueueMode = ScriptedSnapshotEngine::Mode::fail;
            QTest::ignoreMessage(QtCriticalMsg, "snapshot not queued for new-doc: disk full");
            run.save(std::nullopt, SyncCheckpointTrigger::explicitSave, a);
            QTRY_COMPARE(run.coordinator.lastDecision()->kind,
                         SyncSaveDecision::Kind::enqueueFailed);
            QCOMPARE(pending(), std::vector<QString>{a});
        }
        SyncFirstSends(&defaults, scope).put(kept, {});
        SyncFirstSends(&defaults, scope).put(dir.filePath(QStringLiteral("gone.fol")), {});

        CoordinatorRig next;
        next.coordinator.defaults = &defaults;
        next.coordinator.accountScope = [scope] { return std::optional(scope); };
        next.coordinator.keptFiles = keptFiles;
        next.preference = SyncPreference::on;
        next.coordinator.isOptedOutOfSync = [](const QString& url) {
            return url.endsWith(QLatin1String("kept.fol"));
        };
        next.coordinator.setEngine(next.engine);
        QTRY_VERIFY(pending().empty());
        QCOMPARE(next.bound, QStringList{a});
        QCOMPARE(*next.coordinator.lastDecision(),
                 SyncSaveDecision::enqueued(QStringLiteral("new-doc")));
        QCOMPARE(next.engine->enqueues.load(), 1);
    }

    // The files to bind and send are each account's: a launch binds only the signed-in
    // account's, and the one list every account used to share is moved, once, into the list of
    // the account that reads it first.
    void filesToSendAreEachAccounts() {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        const QString a = dir.filePath(QStringLiteral("a.fol"));
        const QString b = dir.filePath(QStringLiteral("b.fol"));
        QVERIFY(writeBytes(a, *titledProject(QStringLiteral("A")).encode()));
        QVERIFY(writeBytes(b, *titledProject(QStringLiteral("B")).encode()));
        SyncFirstSends(&defaults, QStringLiteral("writer-2")).put(b, {});
        defaults.setStringArray(QString::fromLatin1(SyncFirstSends::legacyKey), {a});

        CoordinatorRig run;
        QString scope = QStringLiteral("writer-1");
        run.coordinator.defaults = &defaults;
        run.coordinator.accountScope = [&scope] { return std::optional(scope); };
        run.coordinator.keptFiles = [a, b] { return std::vector<QString>{a, b}; };
        run.preference = SyncPreference::on;
        run.coordinator.setEngine(run.engine);
        QTRY_COMPARE(run.bound, QStringList{a});
        QTRY_VERIFY(!defaults.objectForKey(SyncFirstSends::key(QStringLiteral("writer-1"))));
        QVERIFY(!defaults.objectForKey(QString::fromLatin1(SyncFirstSends::legacyKey)));

        scope = QStringLiteral("writer-2");
        run.coordinator.sendWaiting();
        QTRY_COMPARE(run.bound, (QStringList{a, b}));
        QTRY_VERIFY(!defaults.objectForKey(SyncFirstSends::key(QStringLiteral("writer-2"))));
    }

    // A long list of files to send that are gone is let go in one write, however long; one
    // longer than any run leaves keeps only its start, the rest kept aside as far as the aside
    // list goes, and the log says how many went where.
    void aLongListOfFilesToSendIsWrittenOnce_data() {
        QTest::addColumn<int>("entries");
        QTest::newRow("one") << 1;
        QTest::newRow("a thousand") << 1000;
        QTest::newRow("five thousand") << 5000;
        QTest::newRow("ten thousand and one") << 10001;
    }
    void aLongListOfFilesToSendIsWrittenOnce() {
        QFETCH(int, entries);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        std::vector<QString> gone;
        for (int i = 0; i < entries; ++i) {
            gone.push_back(dir.filePath(QStringLiteral("Script %1.fol").arg(i)));
        }
        defaults.setStringArray(QString::fromLatin1(SyncFirstSends::legacyKey), gone);
        int writes = 0;
        QObject::connect(&defaults, &UserDefaults::changed, &defaults,
                         [&writes](const QString&) { ++writes; });

        CoordinatorRig run;
        const QString scope = QStringLiteral("writer-1");
        run.coordinator.defaults = &defaults;
        run.coordinator.accountScope = [scope] { return std::optional(scope); };
        run.preference = SyncPreference::on;
        const std::size_t beyondList = std::size_t(std::max<int>(0, entries - 1000));
        const std::size_t keptAside = std::min<std::size_t>(beyondList, 1000);
        if (beyondList > 0) {
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("the list of scripts to bind holds %1 "
                                                           "more than 1000: %2 kept aside, %3 "
                                                           "dropped")
                                                .arg(beyondList)
                                                .arg(keptAside)
                                                .arg(beyondList - keptAside)));
        }
        run.coordinator.sendWaiting();
        QVERIFY(!defaults.objectForKey(SyncFirstSends::key(scope)));
        const auto aside = defaults.objectForKey(SyncFirstSends::setAsideKey(scope));
        QCOMPARE(aside && aside->asObject() ? aside->asObject()->size() : 0, keptAside);
        QVERIFY(run.bound.isEmpty());
        // The older list moved in (its key removed, the account's written, and what it held
        // beyond the list's length kept aside), then one write for every file let go.
        const int beyond = std::size_t(entries) > SyncFirstSends::maxEntries ? 1 : 0;
        QCOMPARE(writes, 3 + beyond);
        run.coordinator.sendWaiting();
        QCOMPARE(writes, 3 + beyond);
    }

    // Closing any window or the application going inactive drains what is pending, without
    // waiting; quitting runs the bounded flush.
    void applicationObserversCheckpoint() {
        CoordinatorRig rig;
        rig.coordinator.installApplicationObservers();
        rig.coordinator.pendingCheckpoints().insert(QStringLiteral("doc-1"));
        QWidget window;
        window.show();
        window.close();
        QCOMPARE(rig.engine->drains.load(), 1);
        rig.coordinator.pendingCheckpoints().insert(QStringLiteral("doc-1"));
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(rig.engine->drains.load(), 2);
        QCOMPARE(rig.waited, 0.0);
        rig.engine->drainMode = ScriptedSnapshotEngine::Mode::hang;
        rig.coordinator.pendingCheckpoints().insert(QStringLiteral("doc-1"));
        // A private signal: raised through the meta-object, as quitting does.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(rig.engine->drains.load(), 3);
        QCOMPARE(rig.waited, 1.5);
    }
};

VIVEVOD_REGISTER_TEST(DocumentSyncCoordinatorTest);

#include "DocumentSyncCoordinatorTest.moc"
