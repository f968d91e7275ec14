/*
 * Drives a table read session against gated voices, a fake audio engine and a clock moved by hand,
 * checking its phases, events, line states and notices. `make` builds the session and connects
 * recorders to its signals; a test then starts a read, opens gates on the provider to let lines
 * render, and ends clips through the engine when `autoEnd` is off. Renders and playback advance in
 * the event loop, so their results are polled, while effects expected inside a call are compared
 * directly. `make` must come before `precache`, which plans with the session's casting.
 */
#include "FakeAudioEngine.h"
#include "TableReadSession.h"
#include "TestClips.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <map>
#include <set>

using namespace vivevod;
using vivevod::test::FakeAudioEngine;
using Session = TableReadSession;
using PhaseKind = Session::Phase::Kind;
using LineKind = Session::LineState::Kind;
using EventKind = Session::Event::Kind;
using ActionKind = Session::Attention::Action::Kind;
using Kind = LineSegmenter::Kind;

namespace {

// A provider whose lines render only once the test lets them (`open`, or all with `openAll`),
// as a clip of `seconds[text]` (0.2 s by default), or fail with `failures[text]`.
class GatedProvider : public VoiceProvider {
  public:
    std::set<QString> open;
    bool openAll = false;
    std::map<QString, VoiceError> failures;
    std::map<QString, double> seconds;
    // Filled on entry to `synthesize`, before the gate, so a line held back or about to fail is
    // listed here too.
    QStringList requested;

    VoiceProviderID id() const override { return VoiceProviderID::system; }
    QString model() const override { return QStringLiteral("gated-1"); }
    bool rendersTags() const override { return false; }
    bool rendersPace() const override { return false; }
    // Several tests compare `requested` as an ordered list, so they count on renders being asked
    // for one at a time.
    std::int64_t maxConcurrency() const override { return 1; }
    bool sendsTextOffDevice() const override { return false; }
    QString modelForVoice(const QString&) const override { return model(); }
    QCoro::Task<std::expected<std::vector<VoiceDescriptor>, VoiceFailure>> voices() override {
        co_return std::vector<VoiceDescriptor>{};
    }
    QCoro::Task<std::expected<SynthesizedAudio, VoiceError>> synthesize(
        SynthesisRequest request) override {
        requested << request.text;
        // The gate is read again every 2 ms, so a test can open it while the render waits. A
        // render whose gate stays shut polls without end, which is why `cleanup` sets `openAll`.
        while (!openAll && !open.contains(request.text)) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        }
        // Looked up after the gate: a line set to fail still has to be opened first, and clearing
        // `failures` before a retry lets the same text succeed.
        if (const auto f = failures.find(request.text); f != failures.end()) {
            co_return std::unexpected(f->second);
        }
        const double length = seconds.contains(request.text) ? seconds[request.text] : 0.2;
        co_return SynthesizedAudio{test::toneWav(length), "wav", length, std::nullopt};
    }
};

// The same, rendering lines three at a time; a batch holding a line of `failBatchesWith` fails
// whole with a lost connection.
class GatedBatchProvider : public GatedProvider, public BatchSynthesizing {
  public:
    // One of these texts is enough to fail its batch, including the other lines sent with it.
    std::set<QString> failBatchesWith;
    std::vector<QStringList> batchesSent;

    using BatchSynthesizing::synthesizeBatch;
    // With three lines to a batch, the six lines of `sixLines` go out as two batches, 0 to 2 and 3
    // to 5.
    std::int64_t maxBatchLines() const override { return 3; }
    std::int64_t maxBatchCharacters() const override { return 1000; }
    // Batches pass by the gates, `failures` and `seconds` of the base class, and their texts go to
    // `batchesSent` rather than `requested`.
    QCoro::Task<std::expected<std::vector<LineResult>, VoiceError>> synthesizeBatch(
        std::vector<SynthesisRequest> requests) override {
        QStringList texts;
        for (const auto& r : requests) {
            texts << r.text;
        }
        // Recorded before the failure check, so failed batches are listed as well as those that
        // succeed.
        batchesSent.push_back(texts);
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        for (const auto& text : texts) {
            if (failBatchesWith.contains(text)) {
                co_return std::unexpected(VoiceError::transport("down"));
            }
        }
        std::vector<LineResult> out;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // One result for each request, in request order, so the caller can match them by
            // position.
            out.push_back(SynthesizedAudio{test::toneWav(0.2), "wav", 0.2, std::nullopt});
        }
        co_return out;
    }
};

// The tests give each segment of a list its own `element`, so that lines can be told apart after a
// reload even when their positions shift.
LineSegmenter::Segment line(qsizetype element, QString who, QString text, qsizetype scene = 0) {
    return LineSegmenter::Segment(scene, element, Kind::line, std::move(who), {}, std::move(text),
                                  {});
}

}  // namespace

class TableReadSessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised by each `make`, giving every session a cache folder of its own; clips made earlier in
    // the same test object cannot turn up as cached.
    int m_serial = 0;
    std::shared_ptr<GatedProvider> m_provider;
    std::shared_ptr<VoiceCache> m_cache;
    std::unique_ptr<Session> m_session;
    // Owned by the session, so it is valid only until `m_session` is reset or replaced.
    FakeAudioEngine* m_engine = nullptr;
    // The session's clock. It stands still unless a test moves it, so reported waits can be
    // compared to the exact millisecond however long the test really takes.
    QDateTime m_now;
    std::vector<Session::Event> m_events;
    std::vector<Session::Phase> m_phases;
    std::vector<std::int64_t> m_played;

    // Everyone named gets the same voice; a character left out of `names` is what the tests use as
    // an uncast part.
    Casting cast(std::vector<QString> names) {
        Casting casting;
        for (const auto& name : names) {
            casting.characters[name] = VoiceAssignment{"system", "v", {}, {}};
        }
        return casting;
    }

    // Replaces the session, cache and engine, and can be called again within a test. A subclass of
    // the gated provider can be passed in, and the default one is made when none is given.
    void make(std::int64_t headStart = 3, std::vector<QString> names = {"ANNA", "BEN"},
              std::shared_ptr<GatedProvider> provider = {}) {
        m_provider = provider ? provider : std::make_shared<GatedProvider>();
        m_cache = VoiceCache::forRoot(m_dir.filePath(QString::number(++m_serial)),
                                      [] { return QDateTime::currentDateTimeUtc(); });
        auto engine = std::make_unique<FakeAudioEngine>();
        engine->autoEnd = true;
        // Taken before the engine is moved into the session, since the unique pointer is empty
        // after that.
        m_engine = engine.get();
        m_now = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
        m_session = std::make_unique<Session>(m_provider, m_cache, "p", std::move(engine),
                                              cast(std::move(names)), headStart,
                                              Playlist::Gaps::defaults(), [this] { return m_now; });
        // Emptied after the old session has been replaced and before the new one is connected, so
        // the records hold signals of the new session alone.
        m_events.clear();
        m_phases.clear();
        m_played.clear();
        connect(m_session.get(), &Session::eventReported, this,
                [this](const Session::Event& e) { m_events.push_back(e); });
        connect(m_session.get(), &Session::phaseChanged, this,
                [this](const Session::Phase& p) { m_phases.push_back(p); });
        connect(m_session.get(), &Session::linePlayed, this,
                [this](std::int64_t l) { m_played.push_back(l); });
    }

    // Makes the clips of these segments beforehand, as an earlier read would have.
    void precache(const std::vector<LineSegmenter::Segment>& segments) {
        // The plan uses the session's own casting, provider, cache and project "p", so the clips
        // are stored under the keys that `start` will look up.
        m_provider->openAll = true;
        const auto plan =
            PlaybackPlanner::plan(segments, m_session->casting(), *m_provider, *m_cache, "p");
        QVERIFY(
            QCoro::waitFor(VoiceGenerator(m_provider, m_cache).generate(plan, {})).isComplete());
        // With the gate shut and the list emptied, a later read can reach the end only on cached
        // clips, and any request it makes shows up in `requested`.
        m_provider->openAll = false;
        m_provider->requested.clear();
    }

    std::vector<LineKind> states() const {
        std::vector<LineKind> out;
        for (const auto& l : m_session->lines()) {
            out.push_back(l.state.kind);
        }
        return out;
    }

    static std::vector<LineSegmenter::Segment> sixLines() {
        std::vector<LineSegmenter::Segment> out;
        for (int i = 0; i < 6; ++i) {
            out.push_back(line(i, i % 2 == 0 ? "ANNA" : "BEN", QStringLiteral("Line %1.").arg(i)));
        }
        return out;
    }

    std::vector<EventKind> eventKinds() const {
        std::vector<EventKind> out;
        for (const auto& e : m_events) {
            out.push_back(e.kind);
        }
        return out;
    }

  private slots:
    // The gates open before the session goes, and the short wait then runs the event loop long
    // enough for the 2 ms polls to notice and finish.
    void cleanup() {
        if (m_provider) {
            m_provider->openAll = true;  // lets renders still in flight end
        }
        m_session.reset();
        QTest::qWait(10);
    }

    void cachedReadPlaysAtOnceAndFinishes() {
        make();
        const auto segments = sixLines();
        precache(segments);
        m_session->start(segments, std::nullopt, 0, {});
        // Compared without polling: even with every clip cached, `start` returns in the preparing
        // phase with none counted ready, and playback begins later from the event loop.
        QCOMPARE(m_session->phase(), Session::Phase::preparing(0, 6));
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::finished);
        // The gate is shut, so this also shows that the finish did not depend on a render.
        QVERIFY(m_provider->requested.isEmpty());
        QCOMPARE(m_played, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(eventKinds(), (std::vector<EventKind>{EventKind::started, EventKind::firstAudio,
                                                       EventKind::finished}));
        QCOMPARE(m_events[0].cachedRatio, 1.0);
        QCOMPARE(m_events[0].lineCount, 6);
        QCOMPARE(m_events[0].narration, QStringLiteral("full"));
        QCOMPARE(m_events[0].tier, QStringLiteral("system"));
        QCOMPARE(m_events[2].fractionPlayed, 1.0);
        QVERIFY(
            std::all_of(m_session->lines().begin(), m_session->lines().end(),
                        [](const Session::Line& l) { return l.state.kind == LineKind::ready; }));

        // Finished: toggling plays the read again from its first entry.
        m_played.clear();
        m_session->togglePlayPause();
        // The count is awaited before the phase, because the phase could still be the finished one
        // of the first read.
        QTRY_COMPARE(m_played.size(), std::size_t(6));
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::finished);
    }

    // With no lines there is no first audio event, and the cached share is 1.0 rather than a
    // division by zero.
    void emptyReadFinishesAtOnce() {
        make();
        m_session->start({}, std::nullopt, 0, {});
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::finished);
        QCOMPARE(eventKinds(), (std::vector<EventKind>{EventKind::started, EventKind::finished}));
        QCOMPARE(m_events[0].cachedRatio, 1.0);
        QCOMPARE(m_events[1].stalls, 0);
        m_events.clear();
        m_session->stop();  // stopping a finished read reports nothing
        QVERIFY(m_events.empty());
    }

    // Playback waits for three ready lines, then plays as clips arrive; a missing next clip
    // after the first audio is a stall, reported with the time waited.
    void headStartAndStalls() {
        make();
        // Clips now end when the test says so, which lets it reach the missing fourth clip at a
        // chosen moment.
        m_engine->autoEnd = false;
        // Ends whatever clip is pending at each poll until `playedCount` lines have been reported,
        // and gives false if that takes longer than the wait allows.
        const auto endClips = [this](std::size_t playedCount) {
            return QTest::qWaitFor([&] {
                if (m_engine->clipPending()) {
                    m_engine->endClip();
                }
                return m_played.size() >= playedCount;
            });
        };
        m_session->start(sixLines(), std::nullopt, 0, {});
        // One line short of the head start of three, so the read must stay in preparation.
        m_provider->open = {"Line 0.", "Line 1."};
        QTRY_COMPARE(m_session->readyCount(), 2);
        // Time in which a read that started too early would show itself; the two checks below
        // expect no change.
        QTest::qWait(20);
        QCOMPARE(m_session->phase(), Session::Phase::preparing(2, 6));
        QVERIFY(m_events.size() == 1 && m_events[0].kind == EventKind::started);

        // The clock moves before the third line is let through, so the first audio comes exactly
        // 1500 ms after the start.
        m_now = m_now.addMSecs(1500);
        m_provider->open.insert("Line 2.");
        QTRY_VERIFY(m_events.size() >= 2);
        QCOMPARE(m_events[1].kind, EventKind::firstAudio);
        QCOMPARE(m_events[1].msFromStart, 1500);
        QCOMPARE(m_events[1].linesReadyAtStart, 3);

        QVERIFY(endClips(3));
        QTRY_COMPARE(m_session->phase(), Session::Phase::waiting(3));
        QCOMPARE(m_played, (std::vector<std::int64_t>{0, 1, 2}));
        QCOMPARE(m_session->lines()[3].state.kind, LineKind::generating);
        // Moved while the read is waiting and before the gate opens, which makes the stall last
        // 250 ms.
        m_now = m_now.addMSecs(250);
        m_provider->openAll = true;
        QTRY_VERIFY(m_events.size() >= 3);
        QCOMPARE(m_events[2].kind, EventKind::stall);
        QCOMPARE(m_events[2].lineIndex, 3);
        QCOMPARE(m_events[2].msWaited, 250);
        // The remaining clips are all ready before playback goes on, so no second stall can add to
        // the count checked at the end.
        QTRY_COMPARE(m_session->readyCount(), 6);
        QVERIFY(endClips(6));
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::finished);
        QCOMPARE(m_events.back().kind, EventKind::finished);
        QCOMPARE(m_events.back().stalls, 1);
    }

    void pauseStopAndAbandon() {
        make();
        m_engine->autoEnd = false;
        const auto segments = sixLines();
        precache(segments);
        m_session->start(segments, std::nullopt, 2, {});
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::playing);
        QCOMPARE(m_session->currentLine()->segment, segments[2]);  // playback starts at the origin
        m_session->togglePlayPause();
        QCOMPARE(m_session->phase().kind, PhaseKind::paused);
        QVERIFY(m_engine->log.contains("pause"));
        m_session->togglePlayPause();
        QCOMPARE(m_session->phase().kind, PhaseKind::playing);
        // The fraction comes from the position in the read, not from what was heard: at index 2 of
        // 6 it is 2/6 although no line has ended.
        QCOMPARE(m_session->fractionPlayed(), 2.0 / 6.0);
        m_session->stop();
        // Stopping in the middle reports the read as abandoned, with the fraction taken before the
        // lines are cleared.
        QCOMPARE(m_events.back().kind, EventKind::abandoned);
        QCOMPARE(m_events.back().fractionPlayed, 2.0 / 6.0);
        QCOMPARE(m_session->phase().kind, PhaseKind::idle);
        QVERIFY(m_session->lines().empty());
        QVERIFY(m_session->player().state() == TableReadPlayer::State::idle);
    }

    void uncastLinesAndTheWritersOwn() {
        make(3, {"ANNA"});
        std::optional<Session::Attention> notice;
        connect(m_session.get(), &Session::attentionChanged, this,
                [&](const std::optional<Session::Attention>& a) { notice = a; });
        const std::vector<LineSegmenter::Segment> segments = {
            line(0, "ANNA", "Hi."), line(1, "BEN", "Yo."), line(2, "CLEO", "Hey."),
            line(3, "DAN", "Me.")};
        m_provider->openAll = true;
        // DAN is named as the writer's own part. He has no voice in the casting either, yet his
        // line counts as ready and not as needing one.
        m_session->start(segments, std::nullopt, 0, {"DAN"});
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::finished);
        QCOMPARE(states(), (std::vector<LineKind>{LineKind::ready, LineKind::needsVoice,
                                                  LineKind::needsVoice, LineKind::ready}));
        QCOMPARE(m_session->lines()[3].role, Session::Role::writer);
        QCOMPARE(m_session->lines()[1].state.text, QStringLiteral("BEN"));
        QVERIFY(notice);
        // BEN and CLEO are the two parts. The notice offers to cast BEN, the first of them in
        // reading order.
        QCOMPARE(notice->message, QStringLiteral("2 parts need a voice"));
        QCOMPARE(notice->level, Session::Attention::Level::attention);
        QCOMPARE(notice->actions,
                 std::vector<Session::Attention::Action>{Session::Attention::Action::cast("BEN")});
        QCOMPARE(m_provider->requested, QStringList{"Hi."});  // the writer's line is never made

        make(3, {});
        // This time DAN is not passed as the writer's part, so none of the four lines can be
        // voiced and the notice rises to the required level.
        m_session->start(segments, std::nullopt, 0, {});
        QTRY_VERIFY(m_session->attention().has_value());
        QCOMPARE(m_session->attention()->message,
                 QStringLiteral("No one in this scene has a voice yet"));
        QCOMPARE(m_session->attention()->level, Session::Attention::Level::required);
    }

    void failuresNoticesAndRetry() {
        make();
        m_provider->openAll = true;
        // Two kinds of failure: this one keeps the provider's message as the line's text, while
        // the unknown voice is worded by the session and also reported through
        // `voicesUnavailable`.
        m_provider->failures["Line 1."] = VoiceError::synthesisFailed("bad voice data");
        m_provider->failures["Line 4."] = VoiceError::unknownVoice("v9");
        std::vector<QString> unavailable;
        connect(m_session.get(), &Session::voicesUnavailable, this,
                [&](const std::vector<QString>& ids) { unavailable = ids; });
        m_session->start(sixLines(), std::nullopt, 0, {});
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::finished);
        QCOMPARE(m_session->lines()[1].state, Session::LineState::failed("bad voice data"));
        QCOMPARE(m_session->lines()[4].state,
                 Session::LineState::failed("Voice v9 is not installed"));
        QCOMPARE(unavailable, std::vector<QString>{"v9"});
        // Failed lines are passed over; each stage's failures make the notice.
        QCOMPARE(m_played, (std::vector<std::int64_t>{0, 2, 3, 5}));
        QVERIFY(m_session->attention());
        QCOMPARE(m_session->attention()->message, QStringLiteral("1 line couldn't be generated"));
        QCOMPARE(m_session->attention()->actions,
                 std::vector<Session::Attention::Action>{
                     Session::Attention::Action::of(ActionKind::retryFailed)});

        m_provider->failures.clear();
        m_session->retryFailed();
        // A retry after the finish leaves the read paused instead of starting playback, and the
        // failed lines are back in the queue before the call returns.
        QCOMPARE(m_session->phase().kind, PhaseKind::paused);
        QCOMPARE(m_session->lines()[1].state.kind, LineKind::queued);
        QTRY_VERIFY(std::all_of(m_session->lines().begin(), m_session->lines().end(),
                                [](const Session::Line& l) { return l.isReady(); }));
        // Polled separately because the notice may clear a little after the last line turns ready.
        QTRY_COMPARE(m_session->attention(), std::nullopt);
    }

    void haltedRunFailsWhatIsLeft() {
        make();
        m_provider->openAll = true;
        m_provider->failures["Line 2."] = VoiceError::paymentRequired();
        m_session->start(sixLines(), std::nullopt, 0, {});
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::finished);
        for (std::size_t i = 2; i < 6; ++i) {
            QCOMPARE(m_session->lines()[i].state, Session::LineState::failed("Out of credits"));
        }
        QCOMPARE(m_session->attention()->message,
                 QString::fromUtf8("Out of credits \u00B7 2 of 6 lines ready"));
        QCOMPARE(m_session->attention()->actions,
                 std::vector<Session::Attention::Action>{
                     Session::Attention::Action::of(ActionKind::playWhatIsReady)});
    }

    // A batch that failed whole is sent again whole, before anything else, once its lines are
    // requeued; the connection notice goes with the clean stage.
    void failedBatchesAreResentWhole() {
        auto batching = std::make_shared<GatedBatchProvider>();
        make(3, {"ANNA", "BEN"}, batching);
        batching->openAll = true;
        batching->failBatchesWith = {"Line 4."};
        m_session->start(sixLines(), std::nullopt, 0, {});
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::finished);
        QCOMPARE(batching->batchesSent,
                 (std::vector<QStringList>{{"Line 0.", "Line 1.", "Line 2."},
                                           {"Line 3.", "Line 4.", "Line 5."}}));
        for (std::size_t i = 3; i < 6; ++i) {
            QCOMPARE(m_session->lines()[i].state,
                     Session::LineState::failed("No connection (down)"));
        }
        QCOMPARE(m_session->attention()->message,
                 QString::fromUtf8("Cloud voices need a connection \u00B7 3 of 6 lines ready"));
        QCOMPARE(m_session->attention()->actions,
                 (std::vector<Session::Attention::Action>{
                     // A lost connection also offers voices on the device, which the notice for
                     // missing credits does not.
                     Session::Attention::Action::of(ActionKind::playWhatIsReady),
                     Session::Attention::Action::of(ActionKind::useOnDevice)}));

        batching->failBatchesWith.clear();
        batching->batchesSent.clear();
        m_session->retryFailed();
        QTRY_COMPARE(m_session->readyCount(), 6);
        // A single batch goes out on the retry, holding its three lines in their old order; the
        // ready lines are not sent again.
        QCOMPARE(batching->batchesSent,
                 (std::vector<QStringList>{{"Line 3.", "Line 4.", "Line 5."}}));
        QTRY_COMPARE(m_session->attention(), std::nullopt);
    }

    // The reason given with a rate limit decides the text: "daily_limit" has its own wording, and
    // "burst" gets the one for busy voices.
    void failureTexts() {
        const std::vector<std::pair<VoiceError, QString>> table = {
            {VoiceError::unknownVoice("x"), "Voice x is not installed"},
            {VoiceError::synthesisFailed("odd"), "odd"},
            {VoiceError::transport("timed out"), "No connection (timed out)"},
            {VoiceError::rateLimited("daily_limit"), "Daily voice limit reached"},
            {VoiceError::rateLimited("burst"), "Cloud voices are busy"},
            {VoiceError::paymentRequired(), "Out of credits"},
            {VoiceError::unauthorized(), "Not signed in"},
            {VoiceError::unavailable(), "Cloud voices aren't available"},
            {VoiceError::cancelled(), "Cancelled"}};
        for (const auto& [error, text] : table) {
            QCOMPARE(Session::failureText(error), text);
        }
        QCOMPARE(Session::stillGeneratingNote().message,
                 QString::fromUtf8("Still generating\u2026"));
    }

    // A clip file that cannot be opened fails its line, leaves the cache and is never counted
    // as played; the read goes on.
    void unreadableClipFailsItsLine() {
        make();
        const auto segments = sixLines();
        precache(segments);
        // Planned after `precache`, so `cachedURL` is set and can be dereferenced; the item also
        // gives the key to look for in the cache later.
        const PlanItem bad =
            PlaybackPlanner::plan(segments, m_session->casting(), *m_provider, *m_cache, "p")
                .items[1];
        // The clip exists, so planning counts it as cached and the trouble appears only when the
        // engine tries to play it.
        m_engine->outcomes[*bad.cachedURL] = {ClipOutcome::Kind::unreadable, "gone"};
        m_session->start(segments, std::nullopt, 0, {});
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::finished);
        QCOMPARE(m_played, (std::vector<std::int64_t>{0, 2, 3, 4, 5}));
        QCOMPARE(m_session->lines()[1].state.kind, LineKind::failed);
        QVERIFY(m_session->lines()[1].state.text.startsWith("Couldn't read "));
        QVERIFY(!m_cache->contains(bad.key, "p"));
        // The failed line has no clip to export and is listed as missing instead of being dropped
        // silently.
        QCOMPARE(m_session->exportPlaylist().missing.size(), std::size_t(1));
    }

    void newTakesAndTimeline() {
        make();
        m_engine->autoEnd = false;
        const std::vector<LineSegmenter::Segment> segments = {line(0, "ANNA", QString(30, 'a')),
                                                              line(1, "BEN", QString(60, 'b')),
                                                              line(2, "ANNA", QString(45, 'c'))};
        // 30 characters in 3.0 s is 10 characters a second, which makes the lengths of the other
        // two lines easy to check.
        m_provider->seconds[segments[0].text()] = 3.0;
        m_provider->open = {segments[0].text()};
        m_session->start(segments, std::nullopt, 0, {});
        QTRY_COMPARE(m_session->readyCount(), 1);
        const auto rows = m_session->timeline();
        QCOMPARE(rows.size(), std::size_t(3));
        // The ready line has its real length of 3.0 s. The next starts after a gap of 0.35 s, at
        // 3.35, and its 60 characters are put at 6.0 s; the third then starts at 3.35 + 6.0 + 0.35
        // = 9.7.
        QVERIFY(std::abs(rows[0].duration - 3.0) < 0.01);
        QVERIFY(std::abs(rows[1].start - 3.35) < 0.01);
        QVERIFY(std::abs(rows[1].duration - 6.0) < 0.01);
        QVERIFY(std::abs(rows[2].start - 9.7) < 0.01);
        QVERIFY(rows[0].isReady && !rows[1].isReady);
        QCOMPARE(m_session->timelinePosition(1.0), std::nullopt);

        // A new take raises the line's take number and makes it again.
        m_provider->openAll = true;
        QTRY_VERIFY(m_session->player().state() == TableReadPlayer::State::playing);
        m_session->pause();
        QTRY_COMPARE(m_session->readyCount(), 3);
        m_provider->requested.clear();
        m_session->reroll(1);
        // The seed goes from none to 1 and the line leaves the ready state within the call, so the
        // second call below finds it busy and leaves the seed at 1.
        QCOMPARE(m_session->lines()[1].seed, std::optional<std::int64_t>(1));
        QCOMPARE(m_session->lines()[1].state.kind, LineKind::generating);
        m_session->reroll(1);  // not ready: nothing
        QCOMPARE(m_session->lines()[1].seed, std::optional<std::int64_t>(1));
        QTRY_COMPARE(m_session->lines()[1].state.kind, LineKind::ready);
        QCOMPARE(m_provider->requested, QStringList{segments[1].text()});
        // Both indexes lie outside the three lines and must be ignored without harm.
        m_session->reroll(7);
        m_session->reroll(-1);

        // A take whose clip exists already is ready at once, without the provider.
        m_session->stop();
        m_session->start(segments, std::nullopt, 0, {});
        QTRY_COMPARE(m_session->readyCount(), 3);
        m_provider->requested.clear();
        m_session->reroll(1);  // seed 1 again: its clip is cached from the take above
        QTRY_COMPARE(m_session->lines()[1].state.kind, LineKind::ready);
        QVERIFY(m_provider->requested.isEmpty());

        // New takes of a scene asked for while a take is being made wait for it to finish.
        m_provider->openAll = false;
        m_provider->open.clear();
        m_session->reroll(0);
        m_session->regenerateScene(0);  // lines 1 and 2; line 0 is being made already
        QCOMPARE(m_session->lines()[0].seed, std::optional<std::int64_t>(1));
        QCOMPARE(m_session->lines()[1].seed, std::optional<std::int64_t>(2));
        QCOMPARE(m_session->lines()[2].seed, std::optional<std::int64_t>(1));
        QTRY_COMPARE(m_provider->requested, QStringList{segments[0].text()});
        QTest::qWait(100);  // the scene's take must not start meanwhile
        QCOMPARE(m_provider->requested, QStringList{segments[0].text()});
        m_provider->openAll = true;
        QTRY_COMPARE(m_session->readyCount(), 3);
        QCOMPARE(m_provider->requested,
                 (QStringList{segments[0].text(), segments[1].text(), segments[2].text()}));
    }

    void jumpsAndReloads() {
        make();
        m_engine->autoEnd = false;
        auto segments = sixLines();
        precache(segments);
        m_session->start(segments, std::nullopt, 0, {});
        QTRY_COMPARE(m_session->phase().kind, PhaseKind::playing);
        m_session->jumpToLine(4);
        QTRY_COMPARE(m_session->currentLine()->segment, segments[4]);
        m_session->stepBackward();
        QTRY_COMPARE(m_session->currentLine()->segment, segments[3]);

        // An edit marks its line stale and pauses; resuming reloads and keeps the position.
        m_session->noteEdit(3);
        // Index 3 is the line being played, so its edit pauses the read as well as marking the
        // line.
        QCOMPARE(m_session->lines()[3].state.kind, LineKind::stale);
        QCOMPARE(m_session->phase().kind, PhaseKind::paused);
        segments.insert(segments.begin(), line(9, "BEN", "A new first line."));
        m_session->reload(segments, std::nullopt);
        QCOMPARE(m_session->lines().size(), std::size_t(7));
        // The inserted line has no clip and waits in the queue. It pushes the others down by one,
        // so the edited line is now at index 4.
        QCOMPARE(m_session->lines()[0].state.kind, LineKind::queued);
        QCOMPARE(m_session->lines()[4].state.kind, LineKind::stale);  // identity kept, state too
        m_session->resume();
        m_provider->openAll = true;
        QTRY_VERIFY(m_session->currentLine() != nullptr);
        // The position follows the line and not its index: the read stood on index 3 before the
        // insertion and stands on index 4 now.
        QCOMPARE(m_session->currentLine()->segment, segments[4]);
        m_session->jumpToLine(99);  // ignored
        m_session->jumpToScene(5);  // no such scene: ignored
        QCOMPARE(m_session->currentLine()->segment, segments[4]);
    }
};

VIVEVOD_REGISTER_TEST(TableReadSessionTest);
#include "TableReadSessionTest.moc"
