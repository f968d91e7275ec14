/*
 * Checks the player's order of play and its reports against a fake engine, so no sound or real
 * clip length is involved. make() builds a player over a generated playlist and records its
 * callbacks as strings in m_events, while the engine records the calls it gets in its log. A test
 * then starts the player, waits with playing(n) until clip n is running, and ends that clip by
 * hand to let the read move on. Comparing both lists shows what was reported, what the engine was
 * told, and in which order.
 */
#include "FakeAudioEngine.h"
#include "TableReadPlayer.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;
using vivevod::test::FakeAudioEngine;
using State = TableReadPlayer::State;
using Kind = LineSegmenter::Kind;

namespace {

// Clips "c0.wav", "c1.wav", ... of 1 s each. Speakers by letter: "AAB" gives gaps 0, 0.35, 0.5.
Playlist playlist(const QString& speakers) {
    PlaybackPlan plan;
    for (qsizetype i = 0; i < speakers.size(); ++i) {
        // The first three lines belong to scene 0 and the rest to scene 1, so in a playlist of
        // four the second scene starts at entry 3.
        const LineSegmenter::Segment segment(i < 3 ? 0 : 1, i, Kind::line, speakers.mid(i, 1), {},
                                             QStringLiteral("line %1").arg(i), {});
        SynthesisRequest request;
        request.text = segment.text();
        PlanItem item{segment, request, VoiceCacheKey(request, "m", false, false), {}, {}, {}, {}};
        // The URL and duration stand for a finished clip, so no synthesis or cache is needed. The
        // number in the name is what playing() looks for.
        item.cachedURL = QStringLiteral("c%1.wav").arg(i);
        item.cachedDuration = 1.0;
        plan.items.push_back(item);
    }
    return Playlist::build(plan);
}

}  // namespace

class TableReadPlayerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TableReadPlayer> m_player;
    // Not owned: the player holds the engine, so this pointer is good only as long as the player
    // that make() built with it.
    FakeAudioEngine* m_engine = nullptr;
    QStringList m_events;  // "entry 2", "entry -", "state playing", "played 1", "hold 3", ...

    static QString name(State state) {
        // Without a default case, the compiler can warn when a new state has no name here.
        switch (state) {
            case State::idle:
                return "idle";
            case State::playing:
                return "playing";
            case State::paused:
                return "paused";
            case State::finished:
                return "finished";
        }
        return {};
    }

    // playlist() numbers the elements straight through both scenes, so this is also the entry's
    // position in the list.
    static QString index(const PlaylistEntry& entry) {
        return QString::number(entry.segment.elementIndex());
    }

    // Replaces the player and its engine together. The pointer is taken before the engine is moved
    // into the player, and the events are cleared after the old player is gone, so the list starts
    // empty for the new one.
    void make(const QString& speakers) {
        auto engine = std::make_unique<FakeAudioEngine>();
        m_engine = engine.get();
        m_player = std::make_unique<TableReadPlayer>(playlist(speakers), std::move(engine));
        m_events.clear();
        // A null entry means that nothing is current any more; it is recorded as "-".
        m_player->onEntryChange = [this](const PlaylistEntry* e) {
            m_events << "entry " + (e ? index(*e) : QStringLiteral("-"));
        };
        m_player->onStateChange = [this](State s) { m_events << "state " + name(s); };
        m_player->onEntryPlayed = [this](const PlaylistEntry& e) {
            m_events << "played " + index(e);
        };
        m_player->onEntryFailed = [this](const PlaylistEntry& e, const ClipOutcome& o) {
            m_events << "failed " + index(e) + " " + o.detail;
        };
        m_player->onHold = [this](const PlaylistEntry& e) { m_events << "hold " + index(e); };
    }

    // Waits until the engine plays the clip of entry `n`.
    bool playing(int n) {
        // Only the start is compared because the logged call also carries the rate, as in "play
        // c0.wav 1.5". The clip must be pending too, or a clip that has already ended would match.
        const QString call = QStringLiteral("play c%1.wav").arg(n);
        return QTest::qWaitFor([&] {
            return m_engine->clipPending() && !m_engine->log.isEmpty() &&
                   m_engine->log.last().startsWith(call);
        });
    }

  private slots:
    // Runs after each slot. The callbacks write to m_events, which is declared after m_player and
    // would be destroyed before it, so the player is taken down here first.
    void cleanup() { m_player.reset(); }

    void playsThroughWithGaps() {
        make("AAB");
        m_player->play();
        // Both reports arrive inside play(), before the event loop runs.
        QCOMPARE(m_events, (QStringList{"state playing", "entry 0"}));
        QVERIFY(playing(0));
        m_engine->endClip();
        QVERIFY(playing(1));
        m_engine->endClip();
        QVERIFY(playing(2));
        m_engine->endClip();
        QTRY_COMPARE(m_player->state(), State::finished);
        QCOMPARE(m_events,
                 (QStringList{"state playing", "entry 0", "played 0", "entry 1", "played 1",
                              "entry 2", "played 2", "entry -", "state finished"}));
        // The first entry of a run never waits; a later entry waits its own gap.
        QCOMPARE(m_engine->log.filter("wait"), (QStringList{"wait 0.35", "wait 0.5"}));
        QCOMPARE(m_player->currentIndex(), std::nullopt);
    }

    void invalidStartsDoNothing() {
        make("");
        m_player->play();
        make("AB");
        // "AB" has entries 0 and 1, all in scene 0, so -1 and 2 lie just outside the range and
        // scene 7 does not exist.
        m_player->play(-1);
        m_player->play(2);
        m_player->jump(-1);
        m_player->jumpToScene(7);
        QVERIFY(m_events.isEmpty());
        QCOMPARE(m_player->state(), State::idle);
    }

    void pauseDuringGapAndClip() {
        make("AB");
        // Waits now last until endWait(), which lets the pause fall inside the gap.
        m_engine->holdWaits = true;
        m_player->play();
        QVERIFY(playing(0));
        m_engine->endClip();
        QTRY_VERIFY(m_engine->waitPending());
        m_player->pause();
        m_engine->endWait();  // the gap runs out while paused: the next clip waits
        QTest::qWait(20);
        QCOMPARE(m_engine->log.filter("play").size(), 1);
        // An entry becomes current when its clip starts, not when the gap before it does, so entry
        // 0 is still current here.
        QCOMPARE(m_player->currentIndex(), std::optional<std::size_t>(0));
        m_player->resume();
        QVERIFY(playing(1));
        QCOMPARE(m_engine->log.filter("wait").size(), 1);  // no second gap

        m_events.clear();
        m_player->pause();
        m_player->resume();
        // With a clip loaded, pausing goes through to the engine and the same clip carries on, so
        // there is no new play call.
        QCOMPARE(m_engine->log.mid(m_engine->log.size() - 2), (QStringList{"pause", "resume"}));
        QCOMPARE(m_events, (QStringList{"state paused", "state playing"}));  // same entry
    }

    void holdsBeforeAnEntry() {
        make("AABB");
        m_player->shouldHoldBefore = [](const PlaylistEntry& e) {
            return e.segment.elementIndex() == 2;
        };
        m_player->play();
        QVERIFY(playing(0));
        m_engine->endClip();
        QVERIFY(playing(1));
        m_events.clear();
        m_engine->endClip();
        QTRY_COMPARE(m_player->state(), State::paused);
        // The hold comes before the change to paused, and entry 1 stays current because entry 2
        // has not started.
        QCOMPARE(m_events, (QStringList{"played 1", "hold 2", "state paused"}));
        QCOMPARE(m_player->currentIndex(), std::optional<std::size_t>(1));
        m_player->resume();
        QVERIFY(playing(2));
        // A hold reached during the read does not use up the gap: entry 2 still waits the 0.5 for
        // a change of speaker after resume().
        QCOMPARE(m_engine->log.filter("wait").last(), QStringLiteral("wait 0.5"));

        // Starting at a held entry: playing at once, then the hold; resume plays without a gap.
        m_player->stop();
        m_events.clear();
        m_engine->log.clear();
        m_player->play(2);
        QCOMPARE(m_events, (QStringList{"state playing"}));  // entry 2 is not made current
        QTRY_COMPARE(m_player->state(), State::paused);
        // Skips the "state playing" already checked above.
        QCOMPARE(m_events.mid(1), (QStringList{"hold 2", "state paused"}));
        m_player->resume();
        QVERIFY(playing(2));
        QVERIFY(m_engine->log.filter("wait").isEmpty());
    }

    void stepsJumpsAndSeeks() {
        make("AABB");
        m_player->play();
        QVERIFY(playing(0));
        m_player->stepBackward();  // entry 0 starts again
        QVERIFY(playing(0));
        QCOMPARE(m_engine->log.filter("play").size(), 2);
        m_player->stepForward();
        QVERIFY(playing(1));
        // A time before the start is treated as the start, so entry 0 plays.
        m_player->seek(-3);
        QVERIFY(playing(0));
        m_player->seek(1.0);  // exactly the end of entry 0: the next one
        QVERIFY(playing(1));
        // Four clips of 1 s and their gaps end long before 100, so the seek stops at the last
        // entry.
        m_player->seek(100);
        QVERIFY(playing(3));
        m_events.clear();
        m_player->stepForward();  // past the end: finished at once, the clip plays on
        QCOMPARE(m_events, (QStringList{"entry -", "state finished"}));
        // Finishing this way does not stop the engine. The clip's end is still reported, so
        // "played 3" follows "state finished".
        QVERIFY(m_engine->clipPending());
        m_engine->endClip();
        QTRY_COMPARE(m_events.size(), 3);
        QCOMPARE(m_events.last(), QStringLiteral("played 3"));

        // A jump while finished positions the read paused; toggling plays from there.
        m_player->jumpToScene(1);
        // Scene 1 begins at entry 3. The jump selects it without starting a clip, which waits for
        // the toggle.
        QCOMPARE(m_player->state(), State::paused);
        QCOMPARE(m_player->currentIndex(), std::optional<std::size_t>(3));
        m_player->togglePlayPause();
        QVERIFY(playing(3));
    }

    void extendsWhilePlaying() {
        make("ABABA");
        m_player->play(4);
        QVERIFY(playing(4));
        // The first five entries are the same in both playlists, so the running clip 4 is left
        // alone and entries 5 to 7 follow it.
        m_player->extend(playlist("ABABABAB"));
        m_engine->endClip();
        for (int n = 5; n < 8; ++n) {
            QVERIFY(playing(n));
            m_engine->endClip();
        }
        QTRY_COMPARE(m_player->state(), State::finished);

        // A changed current entry reloads: the player stops.
        m_player->play(1);
        QVERIFY(playing(1));
        auto changed = playlist("ABABABAB");
        // Only the URL of the current entry differs, which is enough to make its running clip out
        // of date.
        changed.entries[1].url = QStringLiteral("new.wav");
        m_player->extend(changed);
        QCOMPARE(m_player->state(), State::idle);
        // The new playlist is taken over even though playback stops.
        QCOMPARE(m_player->playlist(), changed);
        // So does a playlist shorter than the current entry.
        m_player->play(5);
        QVERIFY(playing(5));
        // Entry 5 is playing, but the new playlist ends at entry 1, so there is nothing to
        // continue with.
        m_player->extend(playlist("AB"));
        QCOMPARE(m_player->state(), State::idle);
    }

    void clipFailuresAreReportedAndTheReadGoesOn() {
        make("ABA");
        // An outcome set in advance ends clip 0 without endClip(), so the test waits for entry 1
        // straight away.
        m_engine->outcomes["c0.wav"] = {ClipOutcome::Kind::unreadable, "gone"};
        m_player->play();
        QVERIFY(playing(1));
        m_engine->endClip({ClipOutcome::Kind::failed, "decoder"});
        QVERIFY(playing(2));
        m_engine->endClip();
        QTRY_COMPARE(m_player->state(), State::finished);
        // A failed clip is reported as failed instead of played, and neither kind of failure ends
        // the read.
        QCOMPARE(m_events.filter(QRegularExpression("^(played|failed)")),
                 (QStringList{"failed 0 gone", "failed 1 decoder", "played 2"}));
    }

    void volumeRateAndStops() {
        make("AB");
        m_player->setVolume(1.7);
        m_player->setVolume(0.5);
        m_player->setVolume(0.5);
        m_player->setVolume(std::numeric_limits<double>::quiet_NaN());
        m_player->setRate(1.5);
        // 1.7 is limited to full volume and brings no call, nor does the repeated 0.5, because
        // only changes reach the engine. NaN counts as 0, so the six settings leave three calls.
        QCOMPARE(m_engine->log, (QStringList{"volume 0.5", "volume 0", "rate 1.5"}));
        QCOMPARE(m_player->volume(), 0.0);

        m_engine->log.clear();
        m_player->load(playlist("AB"));
        m_player->load(playlist("AB"));
        m_player->play();
        QVERIFY(playing(0));
        // Each load() stops the engine and so does play(), which makes three stops. The rate set
        // earlier survives loading.
        QCOMPARE(m_engine->log, (QStringList{"stop", "stop", "stop", "play c0.wav 1.5"}));

        // The current word comes from the engine's position within the current clip.
        auto withWords = playlist("A");
        // The words cover 0 to 0.3 and 0.4 to 0.7, so the engine time of 0.5 set below falls in
        // the second, at location 5.
        withWords.entries[0].wordTimings =
            std::vector<WordTiming>{{0, 4, 0, 0.3}, {5, 1, 0.4, 0.3}};
        m_player->load(withWords);
        m_engine->time = 0.5;
        QCOMPARE(m_player->currentWord(), std::nullopt);  // not playing
        m_player->play();
        QCOMPARE(m_player->currentWord()->location, 5);
        QCOMPARE(m_player->currentTimeInEntry(), std::optional<double>(0.5));
    }

    void destroyingThePlayerEndsItsRun() {
        make("AB");
        m_player->play();
        QVERIFY(playing(0));
        m_player.reset();
        // Gives anything left of the run a chance to resume. The list must stay as it was, with no
        // played or state report from a player that is gone.
        QTest::qWait(20);
        QCOMPARE(m_events, (QStringList{"state playing", "entry 0"}));
    }
};

VIVEVOD_REGISTER_TEST(TableReadPlayerTest);
#include "TableReadPlayerTest.moc"
