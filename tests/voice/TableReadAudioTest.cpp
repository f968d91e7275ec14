/*
 * Exercises the audio path with real files and Qt's real output: decoding and stretching first,
 * then the engine's play, pause and stop, then a whole scene. The scene runs through planner,
 * generator, cache, playlist, session and exporter, each step using what the one before it made.
 * The slots share one temporary folder and one null sink, which initTestCase() starts before the
 * other slots run. Playback takes real time, so checks on times use bounds and tolerances, and the
 * event loop must keep turning while a test waits.
 */
#include "AudioDuration.h"
#include "PlaybackPlan.h"
#include "QtAudioEngine.h"
#include "ReadExporter.h"
#include "SystemVoiceProvider.h"
#include "TableReadPlayer.h"
#include "TableReadSession.h"
#include "TestClips.h"
#include "VoiceGenerator.h"
#include "support/CiSkip.h"
#include "support/NullAudioSink.h"
#include "support/TestRegistry.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using State = TableReadPlayer::State;
using Kind = LineSegmenter::Kind;

namespace {

// Takes the task by value because waitFor() needs to move from it. An event loop runs during the
// wait, so timers and audio callbacks still arrive.
template <typename T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

}  // namespace

// Plays real clips through Qt's audio output into a null sink of the test's own PulseAudio.
class TableReadAudioTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // One server for the whole process: Qt's audio keeps its connection until the process ends.
    static test::NullAudioSink& sink() {
        // Built on the first call, then shared by every later one.
        static test::NullAudioSink server;
        return server;
    }
    // The sink is asked first, so Qt is not asked for a device when the server is not ready.
    bool haveOutput() { return sink().isReady() && !QMediaDevices::defaultAudioOutput().isNull(); }

  private slots:
    // Qt Test runs this slot before the others, so the server is up before any of them has Qt look
    // for an output.
    void initTestCase() { sink(); }

    // Works on files and buffers alone and so needs no audio output.
    void decodesAndStretches() {
        const QString path = m_dir.filePath("second.wav");
        QVERIFY(test::writeToneWav(path, 1.0));
        QAudioFormat format;
        format.setSampleRate(44100);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        const auto samples = QtAudioEngine::decode(path, format);
        QVERIFY(samples);
        // The two channels are interleaved, so half the size is the number of frames. One second
        // at 44100 Hz should give 44100; 64 frames, about 1.5 ms, are allowed for resampling.
        QVERIFY(std::abs(double(samples->size()) / 2 - 44100) <= 64);  // resampled, two channels
        // Stretching divides the length by the rate: the 1 s tone becomes 0.5 s at 2.0 and 2 s at
        // 0.5.
        for (const double rate : {2.0, 0.5}) {
            const auto stretched = QtAudioEngine::stretch(*samples, format, rate);
            QVERIFY2(stretched, stretched ? "" : qPrintable(stretched.error()));
            const double seconds = double(stretched->size()) / 2 / 44100;
            QVERIFY2(std::abs(seconds - 1.0 / rate) < 0.05, qPrintable(QString::number(seconds)));
        }
        const auto missing = QtAudioEngine::decode(m_dir.filePath("none.wav"), format);
        QVERIFY(!missing);
        // The error has to name the file, so that a caller can tell which clip failed.
        QVERIFY(missing.error().contains("none.wav"));
    }

    void playsPausesAndStops() {
        if (!haveOutput()) {
            VIVEVOD_SKIP_UNLESS_CI(qPrintable("no audio output: " + sink().whyNot()));
        }
        const QString clip = m_dir.filePath("half.wav");
        QVERIFY(test::writeToneWav(clip, 0.5));
        QtAudioEngine engine;
        // Without a clip there is no position, which is different from position 0.
        QCOMPARE(engine.currentTime(), std::nullopt);

        QElapsedTimer clock;
        clock.start();
        auto outcome = await(engine.play(clip, 1.0));
        QCOMPARE(outcome.kind, ClipOutcome::Kind::played);
        // Only a lower bound: a slow start makes the 500 ms clip take longer, while ending well
        // before that would mean audio was cut off.
        QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));

        // A clip at twice the speed takes about half its time. (The null sink starts taking
        // data late, so the times are compared with each other, not with the clip's length.)
        QVERIFY(test::writeToneWav(clip, 1.2));
        clock.restart();
        outcome = await(engine.play(clip, 1.0));
        const qint64 normal = clock.elapsed();
        clock.restart();
        outcome = await(engine.play(clip, 2.0));
        const qint64 fast = clock.elapsed();
        QCOMPARE(outcome.kind, ClipOutcome::Kind::played);
        // The 1.2 s clip should take about 1200 ms and then 600 ms. The late start is in both
        // times and largely cancels out, so a gap of about 600 is expected and 400 leaves room.
        QVERIFY2(normal - fast >= 400, qPrintable(QStringLiteral("%1 %2").arg(normal).arg(fast)));

        // An unreadable file is answered at once.
        outcome = await(engine.play(m_dir.filePath("none.wav"), 1.0));
        QCOMPARE(outcome.kind, ClipOutcome::Kind::unreadable);

        // Pause holds the position; stop ends the clip and the next wait.
        auto task = engine.play(clip, 1.0);
        // The clip is 1.2 s long, so it is still running when the pause comes.
        QTest::qWait(200);
        engine.pause();
        const double held = engine.currentTime().value_or(-1);
        QTest::qWait(300);
        // 300 ms have passed, so a position that kept running would be about 0.3 off, well over
        // the 0.05 allowed.
        QVERIFY(std::abs(engine.currentTime().value_or(-1) - held) < 0.05);
        QVERIFY(held < 0.6);
        engine.resume();
        QTest::qWait(100);
        engine.stop();
        // The task was started before the pause and is collected only now; a stopped clip must end
        // as interrupted, not as played.
        QCOMPARE(await(std::move(task)).kind, ClipOutcome::Kind::interrupted);
        QCOMPARE(engine.currentTime(), std::nullopt);
        QVERIFY(!await(engine.wait(0.05)));
    }

    // A scene voiced by espeak-ng: planned, generated, read by a session through Qt's audio
    // output with pause, step, jump and seek, then saved as audio whose length and cue sheet
    // match the plan.
    void readsAndExportsAScene() {
        if (!haveOutput()) {
            VIVEVOD_SKIP_UNLESS_CI(qPrintable("no audio output: " + sink().whyNot()));
        }
        auto provider = std::make_shared<SystemVoiceProvider>(std::vector<QString>{"en"}, 1.0);
        const auto voices = await(provider->voices());
        QVERIFY(voices);
        if (voices->empty()) {
            VIVEVOD_SKIP_UNLESS_CI("no English espeak-ng voice is installed");
        }
        const QString voice = voices->front().voiceId;
        // CLEO is left out on purpose, so the five segments hold four that can be voiced and one
        // that cannot. One voice serves all the others, and only BEN has a delivery set.
        Casting casting;
        casting.narrator = VoiceAssignment{"system", voice, {}, {}};
        casting.characters["ANNA"] = VoiceAssignment{"system", voice, {}, {}};
        casting.characters["BEN"] = VoiceAssignment{"system", voice, QStringLiteral("steady"), {}};
        casting.pronunciations["Doc"] = "Doctor";
        const std::vector<LineSegmenter::Segment> scene = {
            {0, 0, Kind::heading, "NARRATOR", {}, "INT. KITCHEN - NIGHT", {}},
            {0, 1, Kind::line, "ANNA", {}, "Is anyone there?", {}},
            {0, 2, Kind::line, "BEN", {}, "Only me, Doc.", {}},
            {0, 3, Kind::action, "NARRATOR", {}, "She laughs.", {}},
            {0, 4, Kind::line, "CLEO", {}, "Nobody cast me.", {}}};
        auto cache = VoiceCache::forRoot(m_dir.filePath("cache"),
                                         [] { return QDateTime::currentDateTimeUtc(); });

        auto plan = PlaybackPlanner::plan(scene, casting, *provider, *cache, "kitchen");
        QCOMPARE(plan.uncastCharacters, std::vector<QString>{"CLEO"});
        QCOMPARE(plan.estimate().newCount, 4);
        // The pronunciation changes only the text sent for synthesis. The segment keeps "Doc",
        // which the played lines and the cue sheet below rely on.
        QCOMPARE(plan.items[2].request.text, QStringLiteral("Only me, Doctor."));
        const auto made = await(VoiceGenerator(provider, cache).generate(plan, {}));
        QVERIFY(made.isComplete());
        // Planned again because the first plan was made with an empty cache. This time the four
        // clips are found, and the playlist can be built from them.
        plan = PlaybackPlanner::plan(scene, casting, *provider, *cache, "kitchen");
        QCOMPARE(plan.estimate().cachedCount, 4);
        const Playlist playlist = Playlist::build(plan);
        QCOMPARE(playlist.entries.size(), std::size_t(4));

        // The read itself: the session makes nothing new (the clips are cached) and plays.
        TableReadSession session(provider, cache, "kitchen", std::make_unique<QtAudioEngine>(),
                                 casting, 3, Playlist::Gaps::defaults(),
                                 [] { return QDateTime::currentDateTimeUtc(); });
        // The listeners are connected before start(), so that the started event is not missed.
        std::vector<TableReadSession::Event::Kind> events;
        QObject::connect(&session, &TableReadSession::eventReported,
                         [&](const TableReadSession::Event& e) { events.push_back(e.kind); });
        QStringList played;
        // The signal carries an index into session.lines(), which keeps CLEO's unvoiced line and
        // so has five places where the playlist has four entries.
        QObject::connect(&session, &TableReadSession::linePlayed, [&](std::int64_t l) {
            played << session.lines()[std::size_t(l)].segment.text();
        });
        session.start(scene, std::nullopt, 0, {});
        QTRY_COMPARE(session.phase().kind, TableReadSession::Phase::Kind::playing);
        QCOMPARE(session.lines()[4].state, TableReadSession::LineState::needsVoice("CLEO"));
        // Waits until the clip is really advancing; a pause at position 0 would prove little about
        // holding.
        QTRY_VERIFY(session.player().currentTimeInEntry().value_or(0) > 0.2);
        session.pause();
        QCOMPARE(session.phase().kind, TableReadSession::Phase::Kind::paused);
        const double held = session.player().currentTimeInEntry().value_or(-1);
        QTest::qWait(250);
        QVERIFY(std::abs(session.player().currentTimeInEntry().value_or(-1) - held) < 0.05);
        session.resume();
        QCOMPARE(session.phase().kind, TableReadSession::Phase::Kind::playing);
        // Step, jump and seek are checked straight after each call, without waiting, so the
        // current line has to change at once.
        session.stepForward();
        QCOMPARE(session.player().currentIndex(), std::optional<std::size_t>(1));
        QCOMPARE(session.currentLine()->segment, scene[1]);
        session.jumpToLine(0);
        QCOMPARE(session.currentLine()->segment, scene[0]);
        // seek() takes a time on the playlist's own timeline. 0.1 s past the start of entry 2
        // lands inside BEN's line.
        session.player().seek(playlist.entries[2].start + 0.1);
        QCOMPARE(session.currentLine()->segment, scene[2]);
        QCOMPARE(session.lines()[2].state.kind, TableReadSession::LineState::Kind::playing);
        // The remaining two lines play in real time, which can outlast the 5 s that QTRY_COMPARE
        // allows by default.
        QTRY_COMPARE_WITH_TIMEOUT(session.phase().kind, TableReadSession::Phase::Kind::finished,
                                  20000);
        QCOMPARE(played, (QStringList{"Only me, Doc.", "She laughs."}));
        // Each kind is reported once: pausing, stepping, jumping and seeking add no events.
        QCOMPARE(events, (std::vector<TableReadSession::Event::Kind>{
                             TableReadSession::Event::Kind::started,
                             TableReadSession::Event::Kind::firstAudio,
                             TableReadSession::Event::Kind::finished}));
        QCOMPARE(session.exportPlaylist(), playlist);

        const QString destination = m_dir.filePath("Kitchen.m4a");
        const auto saved = ReadExporter::exportRead(playlist, destination, true);
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().description()));
        // The duration reported by the exporter must be within 0.01 s of the plan, while the one
        // read back from the file may differ by up to 1024 samples.
        QVERIFY(std::abs(saved->duration - playlist.totalDuration) < 0.01);
        QVERIFY(std::abs(audio_duration::seconds(destination) - playlist.totalDuration) <=
                1024.0 / ReadExporter::sampleRate);
        QFile cues(*saved->cueSheetPath);
        QVERIFY(cues.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(cues.readAll()), playlist.srt());
        // The cue shows the written "Doc", although the voice was given "Doctor".
        QVERIFY(playlist.srt().contains("BEN: Only me, Doc.\n"));
    }
};

VIVEVOD_REGISTER_TEST(TableReadAudioTest);
#include "TableReadAudioTest.moc"
