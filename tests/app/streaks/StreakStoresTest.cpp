/*
 * Tests the stores that load writing statistics and streak settings, and the start window's card
 * that shows them, against a fake backend. A test usually puts figures for an account on the
 * service, signs that account in and follows the store from loading to loaded. Timing matters as
 * much as values: delays and faults make answers arrive after a reset, an account switch or a
 * newer save, and such answers must be dropped. The backend environment is shared by the class and
 * reset before each test, while the stores are local to a test and ask uid() who is signed in.
 */
#include "AuthCoordinator.h"
#include "BackendHttp.h"
#include "StreaksTestSupport.h"
#include "documents/StartupStreakWidget.h"
#include "platform/UserDefaults.h"
#include "streaks/StatsStreakSource.h"
#include "streaks/StreakStateStore.h"
#include "streaks/WritingStatsStore.h"
#include "support/TestRegistry.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// The cast picks the 64-bit integer form of JSONValue, the one used for whole numbers in the other
// replies here.
JSONValue::Array days(std::initializer_list<int> list) {
    JSONValue::Array out;
    for (const int d : list) {
        out.emplace_back(std::int64_t(d));
    }
    return out;
}

}  // namespace

class StreakStoresTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendTestEnvironment> m_env;
    // Stands in for the signed-in account while m_useOverride is set. The separate flag is needed
    // because an empty optional is itself an answer, namely that nobody is signed in.
    std::optional<QString> m_override;
    bool m_useOverride = false;

    // The fields are read on each call, not when the store is built, so a test can switch accounts
    // under a store that is already at work. The function holds this and must not outlive the test
    // object.
    std::function<std::optional<QString>()> uid() {
        return [this] { return m_useOverride ? m_override : signedInUid(); };
    }

  private slots:
    void initTestCase() { m_env = std::make_unique<BackendTestEnvironment>(); }
    void cleanupTestCase() { m_env.reset(); }
    // Runs before each test. Clearing the flag is enough to undo an account switch, since
    // m_override is ignored without it.
    void init() {
        m_env->reset();
        m_useOverride = false;
    }

    void statsLoadOncePerAccount() {
        JSONObject stats;
        // These figures arrive in loose forms: 2.9 is cut to 2 rather than rounded to 3, true
        // counts as 1, and the missing lastWritingDate becomes an empty string.
        stats[QStringLiteral("currentStreak")] = JSONValue(2.9);
        stats[QStringLiteral("totalActiveTimeMs")] = JSONValue(std::int64_t(5400000));
        stats[QStringLiteral("totalSessions")] = JSONValue(true);
        m_env->production.setWritingStats(QStringLiteral("w1"), stats);
        QVERIFY(m_env->signIn({QStringLiteral("w1"), std::nullopt}));
        WritingStatsStore store(uid());
        store.refreshForCurrentUser();
        // Checked before the event loop runs, so the store must enter loading within the call
        // itself.
        QCOMPARE(store.state().kind, WritingStatsStore::Kind::loading);
        QTRY_COMPARE(store.state().kind, WritingStatsStore::Kind::loaded);
        QCOMPARE(store.state().stats.currentStreak, 2);
        QCOMPARE(store.state().stats.totalActiveTimeMs, 5400000);
        QCOMPARE(store.state().stats.totalSessions, 1);
        QCOMPARE(store.state().stats.lastWritingDate, QString());
        const auto requests = m_env->production.requestsTo("/v1/me/writing-sessions/stats");
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests[0].query, QStringLiteral("days=1100"));
        // A second refresh for the same account must not send anything. The short wait lets a
        // stray request reach the service before the count is taken.
        store.refreshForCurrentUser();
        QTest::qWait(50);
        QCOMPARE(m_env->production.requestsTo("/v1/me/writing-sessions/stats").size(),
                 std::size_t(1));
        // Signing out during a load: the late answer is ignored.
        FakeBackendService::Fault slow;
        slow.delay = std::chrono::milliseconds(300);
        m_env->production.setFault("/v1/me/writing-sessions/stats", slow);
        // Calls load() directly, because a refresh would be skipped for an account that is already
        // loaded. The answer is held for 300 ms and the check comes after 400 ms, so it has
        // arrived by then and must have been ignored.
        store.load(QStringLiteral("w1"));
        store.reset();
        QTest::qWait(400);
        QCOMPARE(store.state().kind, WritingStatsStore::Kind::idle);
    }

    // The start window's streak card shows the service's figures for the signed-in writer.
    void theStartWindowCardShowsTheStats() {
        JSONObject stats;
        stats[QStringLiteral("currentStreak")] = JSONValue(std::int64_t(7));
        stats[QStringLiteral("longestStreak")] = JSONValue(std::int64_t(12));
        stats[QStringLiteral("totalActiveTimeMs")] = JSONValue(std::int64_t(9000000));
        m_env->production.setWritingStats(QStringLiteral("w2"), stats);
        QVERIFY(m_env->signIn({QStringLiteral("w2"), std::nullopt}));
        AuthCoordinator auth;
        auth.start();
        QTRY_VERIFY(auth.state().isSignedIn());
        // The test never asks this store to load. The figures can only get there through the
        // source and the card. The objects are declared in order of use, so the card is destroyed
        // before the things it was given.
        WritingStatsStore store(uid());
        StatsStreakSource source(auth, store);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("d.json"));
        StartupStreakWidget card(Theme::light(), &source, {}, defaults);
        card.resize(320, 260);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QVERIFY(card.signedIn());
        QTRY_COMPARE(card.streakValue(), std::optional<std::int64_t>(7));
        QVERIFY(card.recordText().contains(QStringLiteral("12")));
        // Leaves a picture of the card in the temporary folder for looking at; nothing is checked
        // against it.
        card.grab().save(QDir::temp().filePath("vivevod-streak-card.png"));
    }

    // Decoding never fails as a whole: a field of the wrong type falls back to its default while
    // the good ones are kept.
    void streakStateDecoding() {
        JSONObject reply;
        reply[QStringLiteral("currentStreak")] = JSONValue(std::int64_t(4));
        // A number written as a string is not converted, so "2" gives 0 credits.
        reply[QStringLiteral("freezeCredits")] = JSONValue(QStringLiteral("2"));
        // One bad entry rejects the whole list: 1 and 1.5 give no schedule at all, not a schedule
        // with day 1.
        reply[QStringLiteral("scheduleDays")] =
            JSONValue(JSONValue::Array{JSONValue(std::int64_t(1)), JSONValue(1.5)});
        reply[QStringLiteral("perfectStreakSince")] = JSONValue(QStringLiteral("2025-03-04"));
        const auto state = StreakStateStore::State::fromJson(JSONValue(reply));
        QCOMPARE(state.currentStreak, 4);
        QCOMPARE(state.freezeCredits, 0);
        QVERIFY(!state.scheduleDays);
        QCOMPARE(state.perfectStreakSince, std::optional<QString>(QStringLiteral("2025-03-04")));
        // A reply that is not an object, or no reply, gives the default state.
        QCOMPARE(StreakStateStore::State::fromJson(JSONValue(JSONValue::Array{})),
                 StreakStateStore::State());
        QCOMPARE(StreakStateStore::State::fromJson(std::nullopt), StreakStateStore::State());
    }

    void streakLoadAndSave() {
        // With nobody signed in, load() must stay idle and send no request.
        StreakStateStore signedOut(uid());
        signedOut.load();
        QCOMPARE(signedOut.state().kind, StreakStateStore::Kind::idle);
        QVERIFY(m_env->production.requestsTo("/v1/me/streaks").empty());

        JSONObject state;
        state[QStringLiteral("currentStreak")] = JSONValue(std::int64_t(3));
        m_env->production.setStreakState(QStringLiteral("w3"), state);
        QVERIFY(m_env->signIn({QStringLiteral("w3"), std::nullopt}));
        StreakStateStore store(uid());
        store.load();
        QCOMPARE(store.state().kind, StreakStateStore::Kind::loading);
        QTRY_COMPARE(store.state().kind, StreakStateStore::Kind::loaded);
        QCOMPARE(store.state().state.currentStreak, 3);
        // An empty choice of days is refused, and the store must not be left in its saving state.
        QVERIFY(!QCoro::waitFor(store.save({})));
        QVERIFY(!store.saving());
        // The days may come in any order: 5, 1, 3 is stored as 1, 3, 5, and the weekly goal of 3
        // is the number of days chosen. Both the service's copy and the store's own state are
        // checked.
        QVERIFY(QCoro::waitFor(store.save({5, 1, 3})));
        const JSONObject saved = m_env->production.streakState(QStringLiteral("w3"));
        QCOMPARE(*saved.at(QStringLiteral("goalDaysPerWeek")).asInt(), 3);
        QCOMPARE(saved.at(QStringLiteral("scheduleDays")), JSONValue(days({1, 3, 5})));
        QCOMPARE(store.state().state.scheduleDays, std::optional(std::vector<int>{1, 3, 5}));
        // A refresh of a loaded store never shows loading.
        store.load();
        QCOMPARE(store.state().kind, StreakStateStore::Kind::loaded);
        // A failed save turns the state into the error.
        FakeBackendService::Fault broken;
        broken.status = 500;
        broken.body = "down";
        m_env->production.setFault("/v1/me/streaks", broken);
        QVERIFY(!QCoro::waitFor(store.save({2})));
        QCOMPARE(store.state().kind, StreakStateStore::Kind::error);
        // Only the start of the message is fixed: method, path and status. What follows is left
        // open.
        QVERIFY(store.state().error.startsWith(
            QStringLiteral("PATCH /v1/me/streaks failed: HTTP 500")));
    }

    // A save whose answer comes after another account signed in is not shown.
    void aSaveAnswerForAnotherAccountIsDropped() {
        QVERIFY(m_env->signIn({QStringLiteral("w4"), std::nullopt}));
        StreakStateStore store(uid());
        store.load();
        QTRY_COMPARE(store.state().kind, StreakStateStore::Kind::loaded);
        FakeBackendService::Fault slow;
        slow.delay = std::chrono::milliseconds(300);
        m_env->production.setFault("/v1/me/streaks", slow);
        // The save is under way before anyone waits for the task, which leaves 300 ms to switch
        // accounts while its answer is held back.
        auto saving = store.save({0, 6});
        QVERIFY(store.saving());
        m_useOverride = true;
        m_override = QStringLiteral("someone-else");
        // The service accepts the save, yet the result is false, because the account that asked is
        // no longer the current one. The days stay unset, as this account had none before.
        QVERIFY(!QCoro::waitFor(std::move(saving)));
        QVERIFY(!store.saving());
        QVERIFY(!store.state().state.scheduleDays);
    }

    // A refresh that was sent before a save and is answered after it, from the days as they
    // were, does not put those days back over the saved ones.
    void aRefreshAnsweredAfterASaveIsDropped() {
        JSONObject before;
        before[QStringLiteral("scheduleDays")] = JSONValue(days({1, 2, 3}));
        m_env->production.setStreakState(QStringLiteral("w5"), before);
        QVERIFY(m_env->signIn({QStringLiteral("w5"), std::nullopt}));
        StreakStateStore store(uid());
        store.load();
        QTRY_COMPARE(store.state().kind, StreakStateStore::Kind::loaded);
        FakeBackendService::Fault slow;
        slow.delay = std::chrono::milliseconds(300);
        m_env->production.setFault("/v1/me/streaks", slow, {{}, 1});  // the refresh only
        // Created after the first load has finished, so it counts just the two answers still to
        // come: the refresh and the save.
        QSignalSpy answered(&backend_http::networkAccess(), &QNetworkAccessManager::finished);
        store.load();
        // The first load and the refresh make two requests. Waiting for the second ensures that
        // the refresh was sent before the save.
        QTRY_COMPARE(m_env->production.requestsTo("/v1/me/streaks").size(), std::size_t(2));
        QVERIFY(QCoro::waitFor(store.save({4, 5})));
        QCOMPARE(store.state().state.scheduleDays, std::optional(std::vector<int>{4, 5}));
        // The service read the old days for the refresh before the save reached it.
        m_env->production.setStreakState(QStringLiteral("w5"), before);
        // Both answers must be in before the last check, which would otherwise pass simply because
        // the refresh was still pending. The extra turn of the event loop lets the store deal with
        // the late one.
        QTRY_COMPARE(answered.size(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(store.state().state.scheduleDays, std::optional(std::vector<int>{4, 5}));
    }
};

VIVEVOD_REGISTER_TEST(StreakStoresTest);
#include "StreakStoresTest.moc"
