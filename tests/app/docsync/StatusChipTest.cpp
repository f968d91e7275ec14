/*
 * Tests for the sync status chip: the texts and tap targets of its presentations, and the state
 * the model picks from its inputs. A World holds each input as a plain value, and its inputs()
 * wraps them in callbacks the model reads during a refresh. The row tests go through shown(),
 * which runs a fresh model until it has a presentation and returns it. The last two tests keep one
 * model running and count its refreshes, to show that requests are merged, that they are served on
 * a later turn of the event loop and that stop() ends them.
 */
#include "docsync/SyncStatusChipModel.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorSignals.h"
#include "platform/AuthSignals.h"
#include "platform/SyncSignals.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <functional>
#include <thread>

using namespace vivevod;
using ChipKind = SyncStatusChipKind::Case;
using ChipAttention = SyncStatusChipAttention::Case;
using SessionKind = SyncSessionState::Kind;

namespace {

// The fixed present for the labels and for each model, so that an age such as "1 hour ago" does
// not depend on when the test runs.
const QDateTime kChipNow(QDate(2025, 3, 3), QTime(12, 0), QTimeZone::utc());

// An outbox whose answers the test sets; it counts the questions.
class ScriptedProbe final : public SyncStatusProbing {
  public:
    std::int64_t pending = 0;
    bool failed = false;
    bool missing = false;
    bool corrupted = false;
    bool awaiting = false;
    bool retrying = false;
    // Only pendingUploadCount raises this. The other questions leave no trace, so a count of 0
    // says that the number of pending uploads was not asked for.
    int asked = 0;
    // The document id is ignored here and in the other answers: the script holds for whichever
    // document the model asks about. Each coroutine finishes without suspending.
    QCoro::Task<std::int64_t> pendingUploadCount(QString) override {
        ++asked;
        co_return pending;
    }
    QCoro::Task<bool> hasFailedUploads() override { co_return failed; }
    QCoro::Task<bool> isRemoteMissing(QString) override { co_return missing; }
    QCoro::Task<bool> isOutboxCorrupted() override { co_return corrupted; }
    QCoro::Task<bool> isAwaitingRemoteVersion(QString) override { co_return awaiting; }
    QCoro::Task<bool> isWaitingToRetry(QString) override { co_return retrying; }
};

// One world the chip reads.
struct World {
    // The defaults describe a document at rest: session ready, sync on, signed in, online, nothing
    // queued. A bound document then shows "Synced", as the row "14 never committed" checks, so a
    // row needs to set only what departs from this.
    SessionKind state = SessionKind::ready;
    SyncPreference preference = SyncPreference::on;
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    // When false the model gets a null probe, which is the "no engine" case.
    bool withProbe = true;
    bool online = true;
    bool draining = false;
    std::optional<QDateTime> committed;
    bool claim = false;
    bool optedOut = false;
    bool unsavedIntent = false;
    bool signedIn = true;
    bool unsynced = false;
    std::optional<SyncEnvironment> wrongEnv;
    // Lets a test show that the session was not consulted at all, which the label alone could not
    // tell.
    int stateReads = 0;

    // The callbacks hold a pointer to this World, so it has to outlive the model. In return, a
    // value changed between two refreshes is seen by the next one without building the inputs
    // again.
    SyncStatusChipModel::Inputs inputs() {
        SyncStatusChipModel::Inputs in;
        in.sessionState = [this] {
            ++stateReads;
            return SyncSessionState::of(state);
        };
        in.preference = [this] { return preference; };
        in.probe = [this]() -> std::shared_ptr<SyncStatusProbing> {
            return withProbe ? probe : nullptr;
        };
        in.isOnline = [this] { return online; };
        in.isActivelyDraining = [this] { return draining; };
        // Nothing to start: whether the machine is online comes from the World, not from the
        // network.
        in.startReachability = [] {};
        in.lastCommittedAt = [this](const QString&) { return committed; };
        in.hasUnresolvedClaim = [this](const QString&) { return claim; };
        in.isOptedOut = [this](const QString&) { return optedOut; };
        in.unsavedOptOutIntent = [this] { return unsavedIntent; };
        in.isSignedIn = [this] { return signedIn; };
        in.hasUnsyncedLocalChanges = [this] { return unsynced; };
        in.wrongEnvironment = [this] { return wrongEnv; };
        in.now = [] { return kChipNow; };
        return in;
    }
};

// Every call builds its own model, so no presentation carries over from an earlier call. The
// default url stands for a saved file, and passing nullopt for it means a document never saved.
// Only the World keeps state between calls, such as its counters.
SyncStatusChipPresentation shown(World& world, std::optional<QString> docId,
                                 std::optional<QString> url = QStringLiteral("/tmp/Pilot.fol")) {
    // Declared before the model, which holds a pointer to it, so that it is destroyed after the
    // model.
    SyncSignals syncSignals;
    SyncStatusChipModel model(world.inputs(), &syncSignals);
    model.setDocId(docId);
    model.setDocumentURL(url);
    model.run();
    // QTRY_VERIFY returns without a value when it times out, which does not compile in a function
    // that returns one. The lambda gives it a void body to leave. After a timeout the caller gets
    // a default presentation.
    [&] { QTRY_VERIFY(model.presentation().has_value()); }();
    model.stop();
    return model.presentation().value_or(SyncStatusChipPresentation{});
}

}  // namespace

// The status chip: its presentation's texts, and the model's choice for a bound document, row by
// row, and for an unbound one.
class StatusChipTest : public QObject {
    Q_OBJECT
  private slots:
    // Ages are cut down to whole units, not rounded. 119 minutes is 1 hour and 59 minutes, so "1
    // hour"; 2879 minutes is 47 hours and 59 minutes, so "1 day", and one minute more makes it 2.
    // A commit dated ten minutes ahead of the clock reads as just now.
    void syncedLabels_data() {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("label");
        QTest::newRow("59 s") << qint64(59) << "Synced just now";
        QTest::newRow("60 s") << qint64(60) << "Synced 1 minute ago";
        QTest::newRow("5 min") << qint64(300) << "Synced 5 minutes ago";
        QTest::newRow("119 min") << qint64(119 * 60) << "Synced 1 hour ago";
        QTest::newRow("120 min") << qint64(120 * 60) << "Synced 2 hours ago";
        QTest::newRow("2879 min") << qint64(2879 * 60) << "Synced 1 day ago";
        QTest::newRow("2880 min") << qint64(2880 * 60) << "Synced 2 days ago";
        QTest::newRow("future") << qint64(-600) << "Synced just now";
    }
    void syncedLabels() {
        QFETCH(qint64, age);
        QFETCH(QString, label);
        QCOMPARE(SyncStatusChipKind::synced(kChipNow.addSecs(-age)).label(kChipNow), label);
        // A synced state without a date gets the bare word, with no age made up for it.
        QCOMPARE(SyncStatusChipKind::synced(std::nullopt).label(kChipNow),
                 QStringLiteral("Synced"));
    }

    // The tap target depends on the attention as well as the kind. The two synced dates compared
    // below are both less than a minute old and so carry the same label; the presentations must
    // differ by the date itself.
    void presentationsAndTapTargets() {
        const auto locked = SyncStatusChipPresentation::make(
            SyncStatusChipKind::of(ChipKind::locked), std::nullopt, kChipNow);
        QCOMPARE(locked.label, QStringLiteral("Locked"));
        QCOMPARE(locked.tapTarget(), SyncStatusChipTapTarget::lockedLibrary);
        const auto failed = SyncStatusChipPresentation::make(
            SyncStatusChipKind::of(ChipKind::needsAttention),
            SyncStatusChipAttention::of(ChipAttention::sessionFailed), kChipNow);
        QCOMPARE(failed.tapTarget(), SyncStatusChipTapTarget::sessionFailed);
        QCOMPARE(SyncStatusChipPresentation::fixed(ChipKind::off).tapTarget(),
                 SyncStatusChipTapTarget::general);
        QCOMPARE(SyncStatusChipPresentation::fixed(ChipKind::notSyncingYet).systemImage,
                 QStringLiteral("icloud"));
        // Off and not syncing share one icon, so the label is all that tells them apart, as the
        // next check requires.
        QCOMPARE(SyncStatusChipPresentation::fixed(ChipKind::off).systemImage,
                 SyncStatusChipPresentation::fixed(ChipKind::notSyncing).systemImage);
        QVERIFY(SyncStatusChipPresentation::fixed(ChipKind::off).label !=
                SyncStatusChipPresentation::fixed(ChipKind::notSyncing).label);
        // Dates and environments tell presentations apart.
        QVERIFY(
            SyncStatusChipPresentation::make(SyncStatusChipKind::synced(kChipNow), {}, kChipNow) !=
            SyncStatusChipPresentation::make(SyncStatusChipKind::synced(kChipNow.addSecs(-1)), {},
                                             kChipNow));
        QVERIFY(SyncStatusChipAttention::wrongEnvironment(SyncEnvironment::dev) !=
                SyncStatusChipAttention::wrongEnvironment(SyncEnvironment::prod));
    }

    // A bound document with sync on: the first matching row wins.
    void boundRows_data() {
        // The setup column holds a std::function. Each lambda is wrapped in F because its own type
        // would not match the column's, which QTest checks as the value is added.
        QTest::addColumn<std::function<void(World&)>>("setup");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("attention");  // -1: none
        QTest::addColumn<QString>("label");
        using F = std::function<void(World&)>;
        // The number in a row's name is its rank. Many rows also set a condition of a lower rank,
        // so that they test the order and not just the state: here the failed uploads of row 9
        // must not show through a locked session.
        QTest::newRow("1 locked") << F([](World& w) {
            w.state = SessionKind::locked;
            w.probe->failed = true;
        }) << int(ChipKind::locked)
                                  << -1 << "Locked";
        QTest::newRow("1 unlocking") << F([](World& w) { w.state = SessionKind::unlocking; })
                                     << int(ChipKind::locked) << -1 << "Locked";
        QTest::newRow("1 revoked") << F([](World& w) { w.state = SessionKind::accessRevoked; })
                                   << int(ChipKind::locked) << -1 << "Locked";
        QTest::newRow("2 failed") << F([](World& w) { w.state = SessionKind::failed; })
                                  << int(ChipKind::needsAttention)
                                  << int(ChipAttention::sessionFailed) << "Needs attention";
        QTest::newRow("3 signed out") << F([](World& w) { w.state = SessionKind::signedOut; })
                                      << int(ChipKind::off) << -1 << "Off";
        QTest::newRow("3 not enrolled") << F([](World& w) { w.state = SessionKind::notEnrolled; })
                                        << int(ChipKind::off) << -1 << "Off";
        // A session that is being prepared already reads as syncing, though nothing is queued in
        // this row.
        QTest::newRow("4 preparing") << F([](World& w) { w.state = SessionKind::preparing; })
                                     << int(ChipKind::syncing) << -1 << "Syncing";
        // The unresolved claim alone would give pausedIdentity, as in row 6. The wrong environment
        // has to win over it.
        QTest::newRow("5 wrong environment") << F([](World& w) {
            w.wrongEnv = SyncEnvironment::dev;
            w.claim = true;
        }) << int(ChipKind::needsAttention) << int(ChipAttention::wrongEnvironment)
                                             << "Needs attention";
        // The claim hides the missing remote document, which would give row 7.
        QTest::newRow("6 paused") << F([](World& w) {
            w.claim = true;
            w.probe->missing = true;
        }) << int(ChipKind::needsAttention)
                                  << int(ChipAttention::pausedIdentity) << "Needs attention";
        QTest::newRow("7 remote missing") << F([](World& w) {
            w.probe->missing = true;
            w.probe->failed = true;
        }) << int(ChipKind::needsAttention)
                                          << int(ChipAttention::remoteMissing) << "Needs attention";
        QTest::newRow("8 corrupted") << F([](World& w) {
            w.probe->corrupted = true;
            w.probe->failed = true;
        }) << int(ChipKind::needsAttention)
                                     << int(ChipAttention::outboxCorrupted) << "Needs attention";
        // Two uploads are queued as well. The failure wins, or the chip would say "Not up to date
        // yet", as in row 12.
        QTest::newRow("9 failed uploads") << F([](World& w) {
            w.probe->failed = true;
            w.probe->pending = 2;
        }) << int(ChipKind::needsAttention)
                                          << int(ChipAttention::failedUploads) << "Needs attention";
        QTest::newRow("10 offline") << F([](World& w) {
            w.probe->pending = 1;
            w.online = false;
        }) << int(ChipKind::waitingForNetwork)
                                    << -1 << "Waiting for network";
        // Offline comes before a waiting newer version, which could not be fetched without a
        // network anyway.
        QTest::newRow("10 offline, a newer version waiting") << F([](World& w) {
            w.probe->pending = 1;
            w.probe->awaiting = true;
            w.online = false;
        }) << int(ChipKind::waitingForNetwork) << -1 << "Waiting for network";
        // A newer version from another computer that has not come through: never "Synced".
        QTest::newRow("11 a newer version waiting") << F([](World& w) {
            w.probe->awaiting = true;
            w.committed = kChipNow.addSecs(-90);
        }) << int(ChipKind::remoteVersionWaiting) << -1
                                                    << "Newer version waiting";
        // Sending the queued edits does not hide the waiting version, so this ranks above draining
        // although both rows carry the number 11.
        QTest::newRow("11 a newer version waiting, edits queued") << F([](World& w) {
            w.probe->awaiting = true;
            w.probe->pending = 1;
            w.draining = true;
        }) << int(ChipKind::remoteVersionWaiting) << -1 << "Newer version waiting";
        QTest::newRow("11 draining") << F([](World& w) {
            w.probe->pending = 1;
            w.draining = true;
        }) << int(ChipKind::syncing) << -1
                                     << "Syncing";
        // While a send is running the earlier failure is not shown. The same outbox without
        // draining gives "Can't reach sync" in the next row.
        QTest::newRow("11 draining again after a failed send") << F([](World& w) {
            w.probe->pending = 1;
            w.probe->retrying = true;
            w.draining = true;
        }) << int(ChipKind::syncing) << -1 << "Syncing";
        // Its last send failed: it is tried again on its own, not "in a moment".
        QTest::newRow("12 queued, its send failed") << F([](World& w) {
            w.probe->pending = 1;
            w.probe->retrying = true;
        }) << int(ChipKind::serviceUnreachable) << -1
                                                    << "Can't reach sync";
        QTest::newRow("12 queued") << F([](World& w) { w.probe->pending = 1; })
                                   << int(ChipKind::locallyAhead) << -1 << "Not up to date yet";
        QTest::newRow("13 unsynced") << F([](World& w) { w.unsynced = true; })
                                     << int(ChipKind::locallyAhead) << -1 << "Not up to date yet";
        // The unsaved state of sync comes from the World and not from the probe, so it has to show
        // even when there is no outbox to ask.
        QTest::newRow("13 unsynced, no engine") << F([](World& w) {
            w.unsynced = true;
            w.withProbe = false;
        }) << int(ChipKind::locallyAhead) << -1 << "Not up to date yet";
        // 90 * 60 seconds is 90 minutes, cut down to 1 hour.
        QTest::newRow("14 synced") << F([](World& w) { w.committed = kChipNow.addSecs(-90 * 60); })
                                   << int(ChipKind::synced) << -1 << "Synced 1 hour ago";
        QTest::newRow("14 never committed")
            << F([](World&) {}) << int(ChipKind::synced) << -1 << "Synced";
    }
    void boundRows() {
        QFETCH(std::function<void(World&)>, setup);
        QFETCH(int, kind);
        QFETCH(int, attention);
        QFETCH(QString, label);
        World world;
        setup(world);
        const SyncStatusChipPresentation p = shown(world, QStringLiteral("doc-1"));
        QCOMPARE(int(p.kind.kase), kind);
        // Maps a missing attention to -1, the value the data rows use for none.
        QCOMPARE(p.attention ? int(p.attention->kase) : -1, attention);
        QCOMPARE(p.label, label);
        // The outbox is asked only for a ready session whose file holds no unresolved claim.
        if (world.state != SessionKind::ready || world.claim || !world.withProbe) {
            QCOMPARE(world.probe->asked, 0);
        }
    }

    // The steps build on one another, as each keeps what the earlier ones set. Signing out wins
    // over the opt-out intent of an unsaved document, but an opt-out stored for a saved file wins
    // over being signed out.
    void unboundAndOffDocuments() {
        World world;
        QCOMPARE(shown(world, std::nullopt, std::nullopt).label, QStringLiteral("Not syncing yet"));
        world.unsavedIntent = true;
        QCOMPARE(shown(world, std::nullopt, std::nullopt).label, QStringLiteral("Not syncing"));
        world.signedIn = false;
        QCOMPARE(shown(world, std::nullopt, std::nullopt).label, QStringLiteral("Off"));
        world.optedOut = true;
        QCOMPARE(shown(world, std::nullopt).label, QStringLiteral("Not syncing"));
        // Clears the flags set so far and also brings stateReads back to 0 for the check at the
        // end.
        world = World{};
        world.preference = SyncPreference::unchosen;
        QCOMPARE(shown(world, std::nullopt).label, QStringLiteral("Off"));
        // A bound document with sync off does not read the session.
        world.preference = SyncPreference::off;
        QCOMPARE(shown(world, QStringLiteral("doc-1")).label, QStringLiteral("Off"));
        // The count covers both calls since the reset, so the unbound document with no preference
        // chosen did not read the session either.
        QCOMPARE(world.stateReads, 0);
    }

    // Ten signals during one refresh cause exactly one more; a new document clears the
    // presentation until the next refresh.
    void burstsCoalesce() {
        World world;
        SyncSignals syncSignals;
        SyncStatusChipModel model(world.inputs(), &syncSignals);
        model.setDocId(QStringLiteral("doc-1"));
        model.run();
        QTRY_COMPARE(model.refreshCount(), 1);
        // The loop and the two nudges run without returning to the event loop. These twelve
        // requests must end as one refresh, taking the count from 1 to 2.
        for (int i = 0; i < 10; ++i) {
            emit syncSignals.didEnqueueSnapshot();
        }
        model.nudge();
        model.nudge();
        QTRY_COMPARE(model.refreshCount(), 2);
        // The wait above ends as soon as the count is 2 and would miss a third refresh that comes
        // later. This pause gives one time to appear.
        QTest::qWait(50);
        QCOMPARE(model.refreshCount(), 2);
        model.setDocId(QStringLiteral("doc-2"));
        // The old document's state must be gone at once, not at the next refresh. The new
        // presentation then comes without a nudge: setting the document asks for the refresh.
        QVERIFY(!model.presentation());
        QTRY_VERIFY(model.presentation());
        // Stopped: signals and nudges do nothing.
        model.stop();
        const int before = model.refreshCount();
        emit syncSignals.commitLedgerDidChange();
        model.nudge();
        QTest::qWait(30);
        QCOMPARE(model.refreshCount(), before);
    }

    // Every sync signal (emitted on a worker thread as well as on the main one), a sign-in, a
    // sign-out and a document's dirty state refresh a running model on a later turn of the main
    // thread; a stopped one follows none of them.
    void signalsRefreshOnTheMainThread() {
        World world;
        SyncSignals syncSignals;
        SyncStatusChipModel model(world.inputs(), &syncSignals);
        QThread* mainThread = QThread::currentThread();
        QList<bool> refreshedOnMain;
        connect(&model, &SyncStatusChipModel::refreshed, &model,
                [&] { refreshedOnMain << (QThread::currentThread() == mainThread); });
        model.setDocId(QStringLiteral("doc-1"));
        model.run();
        QTRY_COMPARE(model.refreshCount(), 1);
        EditorController controller;
        // One entry per way to cause a refresh, kept in a list so that the same changes can be
        // replayed once the model is stopped.
        std::vector<std::function<void()>> changes = {
            [] {
                emit AuthSignals::shared().signedInDidChange(QStringLiteral("uid-1"), QString());
            },
            [] { emit AuthSignals::shared().signedOut(); },
            [&] { emit EditorSignals::shared().dirtyStateDidChange(&controller); },
        };
        for (const SyncStatusChipModel::SyncSignal signal :
             SyncStatusChipModel::observedSignals()) {
            // Each observed signal gets two entries, one emitted on this thread and one on a
            // worker. The signal is captured by value because the loop variable is gone by the
            // time the entry runs.
            changes.push_back([&syncSignals, signal] { emit(syncSignals.*signal)(); });
            changes.push_back([&syncSignals, signal] {
                // The join makes sure the emission is over before the count is checked.
                std::thread([&syncSignals, signal] { emit(syncSignals.*signal)(); }).join();
            });
        }
        int expected = 1;
        for (const auto& change : changes) {
            change();
            // No event loop has run since the change, so a refresh made directly inside the signal
            // would show here. The wait that follows lets the event loop run and expects exactly
            // one more.
            QCOMPARE(model.refreshCount(), expected);  // not inside the signal
            ++expected;
            QTRY_COMPARE(model.refreshCount(), expected);
        }
        // From here the whole list is replayed without any refresh. One pause after the last
        // change is enough to catch a refresh left in the queue by any of them.
        model.stop();
        for (const auto& change : changes) {
            change();
        }
        QTest::qWait(30);
        QCOMPARE(model.refreshCount(), expected);
        QVERIFY(!refreshedOnMain.contains(false));
    }
};

VIVEVOD_REGISTER_TEST(StatusChipTest);
#include "StatusChipTest.moc"
