/*
 * Runs rehearsals through RehearsalDirector without microphone or speakers, on a clock the test
 * controls. make connects a director to a TableReadSession with a fake audio engine, a scripted
 * speech follower and FakeTime; say feeds in recognised words, pass moves the clock, and callbacks
 * fill the vectors that the tests compare. ANNA is the writer, whose lines the director waits for,
 * and BEN the partner, whose lines the session plays. A test calls make before start, and cleanup
 * takes the pieces apart. QCOMPARE follows steps that are done when the call returns, QTRY_COMPARE
 * those that need the event loop.
 */
#include "FakeAudioEngine.h"
#include "RehearsalDirector.h"
#include "ScriptedSpeechFollower.h"
#include "TestClips.h"
#include "ToneProvider.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <coroutine>

using namespace vivevod;
using vivevod::test::FakeAudioEngine;
using Director = RehearsalDirector;
using DirectorState = Director::State;
using DirectorKind = Director::State::Kind;
using Advance = Director::Advance;
using DirectorEventKind = Director::Event::Kind;
using Patience = Director::Patience;

// Lets the enum travel through QTest data columns and QFETCH. The macro belongs at global scope,
// hence the fully qualified names.
Q_DECLARE_METATYPE(vivevod::RehearsalDirector::Patience)
Q_DECLARE_METATYPE(vivevod::RehearsalDirector::ListenMode)

namespace {

// QCOMPARE wants the same type on both sides, so a plain 3 wouldn't compare with a std::int64_t
// count; 3_i does.
constexpr std::int64_t operator""_i(unsigned long long v) {
    return std::int64_t(v);
}

// Time that moves only when the test says so; sleepers wake when it reaches their end.
class FakeTime {
  public:
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);

    struct Waiter {
        QDateTime until;
        std::coroutine_handle<> handle;
    };
    std::vector<Waiter> waiters;

    struct Awaiter {
        FakeTime* time;
        QDateTime until;
        // Even a sleep of zero seconds suspends, and its sleeper waits for the next wakeDue or
        // wakeAll.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { time->waiters.push_back({until, h}); }
        void await_resume() const noexcept {}
    };

    // A static coroutine that takes the clock as a parameter: parameters are copied into the
    // coroutine frame, whereas the captures of a coroutine lambda would be gone once the lambda
    // object is destroyed. The lambda in sleeper is no coroutine, it just calls this one.
    static QCoro::Task<void> sleep(FakeTime* time, double seconds) {
        co_await Awaiter{time, time->now.addMSecs(std::llround(seconds * 1000))};
    }
    Director::Sleep sleeper() {
        return [this](double seconds) { return sleep(this, seconds); };
    }

    // Moves the time on in steps of 10 ms, waking the due sleepers and letting the event loop
    // run after each step.
    void pass(double seconds) {
        const auto end = now.addMSecs(std::llround(seconds * 1000));
        while (now < end) {
            // Small steps matter because a woken sleeper may go to sleep again, and its new end is
            // counted from now. One jump of 3 s would wake it once, 3 s late, instead of letting
            // it run through its intervals. The minimum keeps the last step from passing the end.
            now = std::min(now.addMSecs(10), end);
            wakeDue();
            QCoreApplication::processEvents();
        }
    }
    void wakeDue() {
        std::vector<std::coroutine_handle<>> due;
        std::erase_if(waiters, [&](const Waiter& w) {
            if (w.until <= now) {
                due.push_back(w.handle);
                return true;
            }
            return false;
        });
        // Resumed after the erase has finished, since a sleeper that sleeps again appends to
        // waiters, which must not happen while erase_if walks through it.
        for (auto h : due) {
            h.resume();
        }
    }
    void wakeAll() {
        while (!waiters.empty()) {
            // Takes the whole list away before resuming, for the same reason as in wakeDue, and
            // loops because resumed sleepers may register anew. The clock stays where it is, so
            // they wake before their time.
            auto all = std::exchange(waiters, {});
            for (auto& w : all) {
                w.handle.resume();
            }
        }
    }
};

LineSegmenter::Segment dialogueLine(qsizetype element, QString who, QString text) {
    return LineSegmenter::Segment(0, element, LineSegmenter::Kind::line, std::move(who), {},
                                  std::move(text), {});
}

TranscriptSnapshot heard(const QString& text) {
    return {text, {}, false};
}

}  // namespace

class RehearsalDirectorTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_serial = 0;
    // Declared before the session and the director, whose clock and sleep functions refer to it,
    // so that it is destroyed after them.
    FakeTime m_time;
    std::shared_ptr<TableReadSession> m_session;
    std::shared_ptr<ScriptedSpeechFollower> m_follower;
    std::unique_ptr<Director> m_director;
    std::vector<Director::Event> m_events;
    std::vector<std::pair<std::int64_t, Advance>> m_advances;
    std::vector<std::vector<WordTiming>> m_matched;
    std::vector<std::int64_t> m_appPlayed;  // the application's own hook keeps working

    // Builds a fresh cache, session, follower and director and then empties the records. A second
    // call within a test starts over in the same way. Without a follower m_follower is null, so
    // say can't be used. Session and director read the fake clock, while the cache gets the real
    // one.
    void make(Patience patience = Patience::normal, bool withFollower = true) {
        Casting casting;
        for (const auto* name : {"ANNA", "BEN"}) {
            casting.characters[name] = VoiceAssignment{"system", "v", {}, {}};
        }
        // The tests don't end clips by hand, so the engine has to do it for a partner's line to
        // finish.
        auto engine = std::make_unique<FakeAudioEngine>();
        engine->autoEnd = true;
        auto cache = VoiceCache::forRoot(m_dir.filePath(QString::number(++m_serial)),
                                         [] { return QDateTime::currentDateTimeUtc(); });
        m_session = std::make_shared<TableReadSession>(
            std::make_shared<test::ToneProvider>(), cache, "p", std::move(engine), casting, 3,
            Playlist::Gaps::defaults(), [this] { return m_time.now; });
        QObject::connect(m_session.get(), &TableReadSession::linePlayed, this,
                         [this](std::int64_t l) { m_appPlayed.push_back(l); });
        m_follower = withFollower ? std::make_shared<ScriptedSpeechFollower>() : nullptr;
        m_director = std::make_unique<Director>(
            m_session, m_follower, "en-US", patience, [this] { return m_time.now; },
            m_time.sleeper());
        m_events.clear();
        m_advances.clear();
        m_matched.clear();
        m_appPlayed.clear();
        m_director->onEvent = [this](const Director::Event& e) { m_events.push_back(e); };
        m_director->onAdvance = [this](std::int64_t l, Advance a) { m_advances.push_back({l, a}); };
        m_director->onMatchedWordsChange = [this](const auto& w) { m_matched.push_back(w); };
    }

    void start(const std::vector<LineSegmenter::Segment>& segments, std::int64_t origin = 0,
               Director::Permission permission = Director::Permission::granted) {
        m_director->start(segments, std::nullopt, {"ANNA"}, origin, permission);
    }

    // Text is everything heard so far in the current line, not just the new words, as a
    // recogniser's growing snapshots are. The follower must have been armed, as there is no stream
    // to write to before. The QVERIFY leaves only this helper when it fails, not the calling test.
    void say(const QString& text) {
        QVERIFY(m_follower->continuation);
        m_follower->continuation->yield(heard(text));
        QCoreApplication::processEvents();
        // A second round for work that was queued while the first one ran.
        QCoreApplication::processEvents();
    }

    std::vector<DirectorEventKind> eventKinds() const {
        std::vector<DirectorEventKind> out;
        for (const auto& e : m_events) {
            out.push_back(e.kind);
        }
        return out;
    }

    // A, B, A, B, A: the writer speaks lines 0, 2 and 4.
    static std::vector<LineSegmenter::Segment> dialogue() {
        return {dialogueLine(0, "ANNA", "I never said that about you."),
                dialogueLine(1, "BEN", "You did."), dialogueLine(2, "ANNA", "Maybe once."),
                dialogueLine(3, "BEN", "Twice."), dialogueLine(4, "ANNA", "Fine.")};
    }

  private slots:
    // The director goes first, while its session still exists; the sleepers left over are then
    // woken so that their coroutines can run on. wakeAll returns once nobody sleeps, so a
    // coroutine that kept going back to sleep would hold it up.
    void cleanup() {
        m_director.reset();
        m_time.wakeAll();
        m_session.reset();
    }

    void holdsBeforeTheWritersLinesAndArmsThem() {
        make();
        start(dialogue());
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::preparing));
        // Nothing has been passed: the session may not play line 1 past the writer's line 0.
        QVERIFY(!m_session->holdBeforeLine(0));
        QVERIFY(m_session->holdBeforeLine(1));
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        // The session isn't finished or idle at the writer's line but paused, which lets it carry
        // on from there later.
        QCOMPARE(m_session->phase().kind, TableReadSession::Phase::Kind::paused);
        // The words of this line and of the writer's next, each once.
        QCOMPARE(m_follower->arms.size(), std::size_t(1));
        QCOMPARE(m_follower->arms[0], (std::vector<QString>{"I", "never", "said", "that", "about",
                                                            "you.", "Maybe", "once."}));
        QCOMPARE(eventKinds(), std::vector<DirectorEventKind>{DirectorEventKind::started});
        QCOMPARE(m_events[0].mineCount, 3_i);
        QCOMPARE(m_events[0].listenMode, Director::ListenMode::listening);

        // Heard words are reported with their ranges in the line.
        say("i never said");
        // Matching ignores case. The third word, said, begins at 8: one letter and a space, then
        // five letters and a space.
        QCOMPARE(m_director->matchedWords().size(), std::size_t(3));
        QCOMPARE(m_director->matchedWords()[2].location, 8_i);
        QCOMPARE(m_director->matchedWords()[2].length, 4_i);

        // The last word ends the line; after the cue gap the partner's line plays.
        const auto first = *m_follower->continuation;
        say("i never said that about you");
        // The text heard has no full stop, but still matches the last word of the line, so the
        // line ends at once without a wait for silence.
        QCOMPARE(m_advances,
                 (std::vector<std::pair<std::int64_t, Advance>>{{0, Advance::lastWord}}));
        QCOMPARE(m_director->state(), DirectorState::cueGap(1));
        QCOMPARE(m_follower->stopCount, 1_i);
        // Together the two steps make 1.0 s: the normal cue gap is longer than 0.8 s and over by
        // 1.0 s.
        m_time.pass(0.8);
        QCOMPARE(m_director->state(), DirectorState::cueGap(1));
        m_time.pass(0.2);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(2));
        QVERIFY(std::find(m_appPlayed.begin(), m_appPlayed.end(), 1) != m_appPlayed.end());
        QVERIFY(m_director->matchedWords().empty());

        // A late snapshot of the finished stream changes nothing.
        first.yield(heard("maybe once"));
        QCoreApplication::processEvents();
        QVERIFY(m_director->matchedWords().empty());
        QCOMPARE(m_director->state(), DirectorState::mine(2));
    }

    // Silence after the second-to-last word of a long line.
    void tailGap_data() {
        QTest::addColumn<Patience>("patience");
        QTest::addColumn<bool>("ends");
        // Six of seven words are heard, followed by 1.3 s of silence. That is enough for the quick
        // setting, while the normal one is still waiting.
        QTest::newRow("quick") << Patience::quick << true;
        QTest::newRow("normal") << Patience::normal << false;
    }
    void tailGap() {
        QFETCH(Patience, patience);
        QFETCH(bool, ends);
        make(patience);
        start({dialogueLine(0, "ANNA", "one two three four five six seven"),
               dialogueLine(1, "BEN", "Yes.")});
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        say("one two three four five six");
        m_time.pass(1.3);
        if (ends) {
            QCOMPARE(m_advances,
                     (std::vector<std::pair<std::int64_t, Advance>>{{0, Advance::tailGap}}));
        } else {
            QVERIFY(m_advances.empty());
            QCOMPARE(m_director->state(), DirectorState::mine(0));
            // Now 2.1 s of silence in all, which ends the line for the normal setting too, and by
            // the same rule.
            m_time.pass(0.8);
            QCOMPARE(m_advances.size(), std::size_t(1));
            QCOMPARE(m_advances[0].second, Advance::tailGap);
        }
    }

    // 60 % of a ten-word line and a silence longer than the pause gap; the last word is never
    // required. A new word resets the silence.
    void pauseGap() {
        make();
        start({dialogueLine(0, "ANNA", "a1 b2 c3 d4 e5 f6 g7 h8 i9 j10"),
               dialogueLine(1, "BEN", "Yes.")});
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        // Five of ten words are below the 60 %, so even 3.0 s of silence don't end the line. The
        // sixth word reaches the share and restarts the silence: without the restart the 3.0 s
        // already passed would end the line immediately. From there 2.4 s are too short and 2.6 s
        // are enough.
        say("a1 b2 c3 d4 e5");
        m_time.pass(3.0);
        QVERIFY(m_advances.empty());  // 50 %: not enough
        say("a1 b2 c3 d4 e5 f6");
        m_time.pass(2.4);
        QVERIFY(m_advances.empty());
        m_time.pass(0.2);
        QCOMPARE(m_advances,
                 (std::vector<std::pair<std::int64_t, Advance>>{{0, Advance::pauseGap}}));
        // Patience changed during the run applies to the next cue gap.
        m_director->setPatience(Patience::patient);
        QCOMPARE(m_director->gaps(), Director::Gaps::scaled(Patience::patient));
    }

    // Coming back to a line that advanced on its own within 2 s counts a false advance; a
    // manual advance or a later return counts none.
    void falseAdvances_data() {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<double>("after");
        QTest::addColumn<int>("counted");
        // After 1.5 s the cue gap is over and the partner's turn has begun, yet the return still
        // counts: the 2 s run from the advance, whatever the state is by then. The next row lies
        // just beyond them.
        QTest::newRow("automatic, soon") << false << 1.5 << 1;
        QTest::newRow("automatic, late") << false << 2.1 << 0;
        QTest::newRow("manual, soon") << true << 0.5 << 0;
    }
    void falseAdvances() {
        QFETCH(bool, manual);
        QFETCH(double, after);
        QFETCH(int, counted);
        make();
        start(dialogue());
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        if (manual) {
            m_director->advance();
        } else {
            say("i never said that about you");
        }
        QCOMPARE(m_director->state(), DirectorState::cueGap(1));
        m_time.pass(after);
        m_director->restart(0);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        m_director->stop();
        // A restart during a run opens no new one. There is one started event, and the advance
        // made before the restart is still counted when stop closes the run.
        QCOMPARE(eventKinds(), (std::vector<DirectorEventKind>{DirectorEventKind::started,
                                                               DirectorEventKind::abandoned}));
        QCOMPARE(m_events[1].falseAdvanceCount, std::int64_t(counted));
        QCOMPARE(m_events[1].manualCount, manual ? 1_i : 0_i);
        QCOMPARE(m_events[1].lastWordCount, manual ? 0_i : 1_i);
    }

    // One started and one closing event per run, whichever way it ends.
    void eventsOfARun() {
        make();
        start(dialogue());
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        m_time.pass(3.4);
        m_director->advance();  // manual
        m_time.pass(1.0);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(2));
        say("maybe once");  // last word
        m_time.pass(1.0);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(4));
        m_director->advance();
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::finished));
        QCOMPARE(eventKinds(), (std::vector<DirectorEventKind>{DirectorEventKind::started,
                                                               DirectorEventKind::finished}));
        const auto& done = m_events[1];
        QCOMPARE(done.manualCount, 2_i);
        QCOMPARE(done.lastWordCount, 1_i);
        QCOMPARE(done.manualCueRatio, 2.0 / 3.0);
        QCOMPARE(done.falseAdvanceRate, 0.0);
        // Counts the fake clock alone, 3.4 + 1.0 + 1.0 s, so the real time spent in QTRY_COMPARE
        // has no influence. The fraction is dropped.
        QCOMPARE(done.durationSeconds, 5_i);  // 5.4 s
        // Stopping a finished run changes the state to idle but sends no second closing event.
        m_director->stop();
        m_director->stop();
        QCOMPARE(m_events.size(), std::size_t(2));
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::idle));
        QVERIFY(!m_session->holdBeforeLine);  // the hold handed back
        // The session read on its own is no longer the director's; the application still hears
        // it.
        m_appPlayed.clear();
        // ANNA's lines are left out by the session itself here, so it plays 1 and 3 without
        // pausing for anyone.
        m_session->start(dialogue(), std::nullopt, 0, {"ANNA"});
        QTRY_COMPARE(m_session->phase().kind, TableReadSession::Phase::Kind::finished);
        QCOMPARE(m_appPlayed, (std::vector<std::int64_t>{1, 3}));
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::idle));
        QCOMPARE(m_events.size(), std::size_t(2));

        // Stopping twice mid-run closes it once; a new start closes the last run first.
        make();
        start(dialogue(), 2);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(2));
        start(dialogue());
        // The old run is closed inside start, while the started event of the new one comes later,
        // when it has been prepared. That is why there are two events here and four at the end.
        QCOMPARE(eventKinds(), (std::vector<DirectorEventKind>{DirectorEventKind::started,
                                                               DirectorEventKind::abandoned}));
        QCOMPARE(m_events[1].fractionReached, 0.0);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        m_director->stop();
        m_director->stop();
        QCOMPARE(eventKinds(), (std::vector<DirectorEventKind>{
                                   DirectorEventKind::started, DirectorEventKind::abandoned,
                                   DirectorEventKind::started, DirectorEventKind::abandoned}));
    }

    // A director that goes mid-run, unstopped, leaves the session it shared whole: the read
    // plays on without holding and without reaching the director.
    void directorGoneMidRun() {
        make();
        start(dialogue());
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        m_director.reset();
        QVERIFY(!m_session->holdBeforeLine);
        // The session was paused at the writer's line, so it needs a resume to go on; with the
        // hold removed it then runs to its end.
        m_session->resume();
        QTRY_COMPARE(m_session->phase().kind, TableReadSession::Phase::Kind::finished);
        QCOMPARE(m_appPlayed, (std::vector<std::int64_t>{1, 3}));
    }

    void abandonedFraction() {
        make();
        std::vector<LineSegmenter::Segment> ten;
        for (int i = 0; i < 10; ++i) {
            ten.push_back(
                dialogueLine(i, i == 3 ? "ANNA" : "BEN", QStringLiteral("line %1").arg(i)));
        }
        start(ten);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(3));
        m_director->stop();
        QCOMPARE(m_events.back().kind, DirectorEventKind::abandoned);
        QCOMPARE(m_events.back().fractionReached, 0.3);
    }

    void resumeCarriesTheRun() {
        make();
        start(dialogue());
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        m_director->advance();
        m_time.pass(5.0);
        // Ends the run without a closing event and returns its counts. Passed to the next start,
        // they continue the same run, so that no second started event appears either.
        const auto saved = m_director->stopForResume();
        QCOMPARE(saved.manualCount, 1_i);
        QCOMPARE(eventKinds(), std::vector<DirectorEventKind>{DirectorEventKind::started});
        m_director->start(dialogue(), std::nullopt, {"ANNA"}, 2, Director::Permission::granted,
                          saved);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(2));
        m_director->advance();
        m_time.pass(1.0);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(4));
        m_director->advance();
        QCOMPARE(eventKinds(), (std::vector<DirectorEventKind>{DirectorEventKind::started,
                                                               DirectorEventKind::finished}));
        // One advance before the break and two after it; the duration likewise adds 5.0 s and 1.0
        // s.
        QCOMPARE(m_events[1].manualCount, 3_i);
        QCOMPARE(m_events[1].durationSeconds, 6_i);
    }

    // Without the writer's lines the run starts at once and ends with the session.
    void noLinesOfTheWriters() {
        make();
        start({dialogueLine(0, "BEN", "One."), dialogueLine(1, "BEN", "Two.")});
        QCOMPARE(eventKinds(), std::vector<DirectorEventKind>{DirectorEventKind::started});
        QCOMPARE(m_events[0].mineCount, 0_i);
        QTRY_COMPARE(m_director->state(), DirectorState::of(DirectorKind::finished));
        QCOMPARE(eventKinds(), (std::vector<DirectorEventKind>{DirectorEventKind::started,
                                                               DirectorEventKind::finished}));
        QVERIFY(m_follower->arms.empty());
    }

    // Two writer's lines in a row, the last one the script's: no cue gap between them and the
    // run ends with the writer.
    void consecutiveWriterLines() {
        make();
        start({dialogueLine(0, "BEN", "Go."), dialogueLine(1, "ANNA", "First."),
               dialogueLine(2, "ANNA", "Second.")});
        QTRY_COMPARE(m_director->state(), DirectorState::mine(1));
        say("first");
        // The state is already the next line when say returns, without the clock having moved. The
        // follower is armed a second time, so each of the two lines has a stream of its own.
        QCOMPARE(m_director->state(), DirectorState::mine(2));
        QCOMPARE(m_follower->arms.size(), std::size_t(2));
        say("second");
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::finished));
        QCOMPARE(m_events.back().kind, DirectorEventKind::finished);
        QCOMPARE(m_events.back().lastWordCount, 2_i);
    }

    // How the run listens when it cannot, and manual cues still move it.
    void listenModes_data() {
        QTest::addColumn<int>("setup");  // 0 start fails, 1 denied, 2 unavailable, 3 none
        QTest::addColumn<Director::ListenMode>("mode");
        QTest::newRow("follower failed") << 0 << Director::ListenMode::followerFailed;
        QTest::newRow("denied") << 1 << Director::ListenMode::denied;
        QTest::newRow("unavailable") << 2 << Director::ListenMode::unavailable;
        QTest::newRow("no follower") << 3 << Director::ListenMode::unavailable;
    }
    void listenModes() {
        QFETCH(int, setup);
        QFETCH(Director::ListenMode, mode);
        make(Patience::normal, setup != 3);
        if (setup == 0) {
            // The flags are set between make and start, because the follower has to be prepared
            // before the run tries to listen.
            m_follower->startThrows = true;
        } else if (setup == 2) {
            m_follower->available = false;
        }
        start(dialogue(), 0,
              setup == 1 ? Director::Permission::denied : Director::Permission::granted);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        QVERIFY(!m_director->isListening());
        // A follower that can't be used doesn't stop the run. Its one started event records why it
        // isn't listening, and the follower holds no armed stream.
        QCOMPARE(m_events.size(), std::size_t(1));
        QCOMPARE(m_events[0].listenMode, mode);
        QVERIFY(!m_events[0].listening);
        if (m_follower) {
            QVERIFY(m_follower->arms.empty());
        }
        // Far longer than the silences that end a line elsewhere in these tests, so the writer's
        // line stays until a manual cue.
        m_time.pass(10.0);  // no silence rule without listening
        QCOMPARE(m_director->state(), DirectorState::mine(0));
        m_director->advance();
        QCOMPARE(m_director->state(), DirectorState::cueGap(1));
        m_director->advance();  // skips the cue gap
        QCOMPARE(m_director->state(), DirectorState::partner(1));
        QTRY_COMPARE(m_director->state(), DirectorState::mine(2));
    }

    // The recogniser ending on its own leaves the line to manual cues.
    void streamEndingStopsListening() {
        make();
        start(dialogue());
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        m_follower->continuation->finish();
        QTRY_VERIFY(!m_director->isListening());
        // Silence no longer counts once the stream is gone, or the line would end by itself
        // although nobody is listening.
        m_time.pass(5.0);
        QCOMPARE(m_director->state(), DirectorState::mine(0));
        m_director->advance();
        m_time.pass(1.0);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(2));
        QCOMPARE(m_follower->arms.size(), std::size_t(1));
    }

    void pauseResumeAndBack() {
        make();
        m_director->pause();  // idle: nothing
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::idle));
        m_director->restart(1);  // idle: nothing
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::idle));
        start(dialogue());
        m_director->pause();  // preparing: nothing
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::preparing));
        QTRY_COMPARE(m_director->state(), DirectorState::mine(0));
        m_director->back();  // line 0: nothing
        QCOMPARE(m_director->state(), DirectorState::mine(0));
        say("i never");
        m_director->pause();
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::paused));
        // Pausing drops the words matched so far and stops the follower. resume then arms it anew,
        // hence the second arm, and the line is matched from its beginning.
        QVERIFY(m_director->matchedWords().empty());
        QCOMPARE(m_follower->stopCount, 1_i);
        m_director->resume();
        QCOMPARE(m_director->state(), DirectorState::mine(0));
        QCOMPARE(m_follower->arms.size(), std::size_t(2));
        m_director->advance();
        m_time.pass(1.0);
        QTRY_COMPARE(m_director->state(), DirectorState::mine(2));
        m_director->back();  // to the partner's line before
        QCOMPARE(m_director->state(), DirectorState::partner(1));
        QTRY_COMPARE(m_director->state(), DirectorState::mine(2));
        m_director->restart(99);  // out of range: ignored
        QCOMPARE(m_director->state(), DirectorState::mine(2));
    }

    // Restarting a finished run begins a new one with its own pair of events.
    void restartAfterFinishing() {
        make();
        start({dialogueLine(0, "BEN", "Go."), dialogueLine(1, "ANNA", "Done.")});
        QTRY_COMPARE(m_director->state(), DirectorState::mine(1));
        say("done");
        QCOMPARE(m_director->state(), DirectorState::of(DirectorKind::finished));
        m_director->restart(1);
        // Unlike an idle director, a finished one accepts restart, and it is at the line when the
        // call returns, without passing through preparing.
        QCOMPARE(m_director->state(), DirectorState::mine(1));
        m_director->advance();
        QCOMPARE(eventKinds(), (std::vector<DirectorEventKind>{
                                   DirectorEventKind::started, DirectorEventKind::finished,
                                   DirectorEventKind::started, DirectorEventKind::finished}));
        // The counts begin at zero again: the last word that ended the first run isn't carried
        // into the second.
        QCOMPARE(m_events[3].manualCount, 1_i);
        QCOMPARE(m_events[3].lastWordCount, 0_i);
    }
};

VIVEVOD_REGISTER_TEST(RehearsalDirectorTest);
#include "RehearsalDirectorTest.moc"
