/*
 * Drives the real speech recogniser with synthesised speech instead of a person at a microphone. A
 * line is rendered to a WAV file once, and a WAV-backed input plays it into the follower, whose
 * transcript snapshots go to a line aligner or to the rehearsal director. The tests cover a
 * matching line, unrelated speech, failed starts and one run replacing another. Both the English
 * speech model and the speech synthesiser must be present, or the whole class is skipped.
 */
#include "FakeAudioEngine.h"
#include "LineAligner.h"
#include "RehearsalDirector.h"
#include "SphinxSpeechFollower.h"
#include "TestClips.h"
#include "ToneProvider.h"
#include "WavSpeechInput.h"
#include "platform/SpeechEngine.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <future>

using namespace vivevod;
using vivevod::test::WavSpeechInput;
using Director = RehearsalDirector;

namespace {

const QString spokenLine = QStringLiteral("I never said that about you.");

// Renders `text` with espeak-ng's English voice and writes it as a 16 kHz mono WAV file.
bool speakToWav(const QString& text, const QString& path) {
    // The render reports through a callback, so a promise and future turn it into a blocking call.
    // The callback holds the promise by reference, which works because this function waits for the
    // result before it returns.
    std::promise<std::expected<SpeechEngine::Rendering, QString>> done;
    auto future = done.get_future();
    SpeechEngine::Request request;
    request.text = text;
    SpeechEngine::shared().render(
        request, [&done](std::uint64_t, auto result) { done.set_value(std::move(result)); });
    const auto rendering = future.get();
    // Covers a failed render as well as a result whose sample rate could not be used for
    // conversion.
    if (!rendering || rendering->sampleRate <= 0) {
        return false;
    }
    const auto* pcm = reinterpret_cast<const std::int16_t*>(rendering->pcm.constData());
    // The rendering is 16-bit mono, so its byte count is halved to get the frame count: 2000 bytes
    // are 1000 frames.
    const auto samples = SpeechAudioInput::toSpeechRate(pcm, std::size_t(rendering->pcm.size()) / 2,
                                                        1, rendering->sampleRate);
    QByteArray bytes(reinterpret_cast<const char*>(samples.data()),
                     qsizetype(samples.size() * sizeof(std::int16_t)));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(wavFile(bytes, SpeechAudioInput::sampleRate)) > 0;
}

}  // namespace

class SphinxSpeechFollowerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the rendered line, set once in initTestCase and only read by the tests that play it.
    QString m_wav;

    // The follower takes ownership of the input. A test that wants the input's counters must keep
    // a raw pointer before moving it in, and may use that pointer only while the follower lives.
    std::unique_ptr<SphinxSpeechFollower> follower(std::unique_ptr<WavSpeechInput> input,
                                                   QString language = "en-US") {
        return std::make_unique<SphinxSpeechFollower>(std::move(language), std::move(input));
    }

  private slots:
    void initTestCase() {
        // Asking about the language needs no audio, so a null input is enough here. A skip in
        // initTestCase skips every test of the class.
        if (!SphinxSpeechFollower(QStringLiteral("en-US"), nullptr).isAvailable("en-US")) {
            QSKIP("the English speech model is not installed");
        }
        if (!SpeechEngine::shared().isAvailable()) {
            QSKIP("espeak-ng is not available");
        }
        m_wav = m_dir.filePath(QStringLiteral("line.wav"));
        QVERIFY(speakToWav(spokenLine, m_wav));
    }

    // The recogniser follows a spoken line closely enough for the aligner to reach its end.
    void followsASpokenLine() {
        auto input = std::make_unique<WavSpeechInput>(m_wav);
        QCOMPARE(input->format().sampleRate, SpeechAudioInput::sampleRate);
        auto* feed = input.get();
        auto f = follower(std::move(input));
        QCOMPARE(f->availability("en-US"), SpeechAvailability::available);
        // The last entry is deliberately no real word, to show that a word unknown to the
        // dictionary does not stop the run from starting.
        const std::vector<QString> context{"I",     "never", "said",      "that",
                                           "about", "you.",  "Zyzzogeton"};
        auto stream = f->start(context);
        QVERIFY(stream);
        QCOMPARE(f->runId(), std::int64_t(1));
        std::vector<TranscriptSnapshot> snapshots;
        bool ended = false;
        QObject context_;
        stream->subscribe(
            &context_, [&](const TranscriptSnapshot& s) { snapshots.push_back(s); },
            [&] { ended = true; });
        // Nothing here calls stop: the stream has to end by itself once the recogniser delivers
        // its final result. The long limit allows for slow recognition.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        QVERIFY(!snapshots.empty());
        const auto& last = snapshots.back();
        QVERIFY(last.isFinal);
        QVERIFY(!last.text.isEmpty());
        QCOMPARE(feed->stops, 1);  // the final result stopped the run
        // Each snapshot's words are its text, in order and in time.
        QStringList words;
        // Starts below zero so that a first word beginning at time 0 passes. Equal start times are
        // accepted, but a step backwards is not.
        double previous = -1;
        for (const auto& w : last.words) {
            words << w.text;
            QVERIFY(w.start >= previous);
            QVERIFY(w.duration > 0);
            QVERIFY(w.confidence >= 0 && w.confidence <= 1);
            previous = w.start;
        }
        // The text must be exactly the words joined by single spaces, so a consumer may use either
        // form.
        QCOMPARE(words.join(u' '), last.text);
        const LineAligner aligner(spokenLine, 6, 0.75, 0.6);
        // Aligning from an empty state with the last snapshot alone shows that a snapshot carries
        // the whole transcript so far, not just the newest words.
        const auto state = aligner.align({}, last.text);
        QVERIFY2(aligner.isLastWordMatched(state), qPrintable(last.text));
        QVERIFY2(aligner.isDone(state), qPrintable(last.text));
        // A word the dictionary lacks is left out.
        QCOMPARE(f->knownWords(context),
                 (std::vector<QString>{"i", "never", "said", "that", "about", "you"}));
    }

    // Speech that is not the expected line is not forced onto its words.
    void otherSpeechIsNotForced() {
        const QString other = m_dir.filePath(QStringLiteral("other.wav"));
        QVERIFY(speakToWav(QStringLiteral("The weather is lovely today."), other));
        auto f = follower(std::make_unique<WavSpeechInput>(other));
        // The recogniser is given the expected line's words while the audio says something else,
        // which is the case where it could be tempted to hear the expected words.
        auto stream = f->start({"I", "never", "said", "that", "about", "you."});
        QVERIFY(stream);
        // Each snapshot overwrites the previous one, so this ends up holding the last text heard.
        QString heard;
        bool ended = false;
        QObject context;
        stream->subscribe(
            &context, [&](const TranscriptSnapshot& s) { heard = s.text; }, [&] { ended = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        // The settings equal those in followsASpokenLine, so the two tests show the same aligner
        // accepting the right speech and rejecting the wrong one.
        const LineAligner aligner(spokenLine, 6, 0.75, 0.6);
        const auto state = aligner.align({}, heard);
        QVERIFY2(!aligner.isDone(state), qPrintable(heard));
        QVERIFY2(!aligner.isLastWordMatched(state), qPrintable(heard));
    }

    // The director, listening through the recogniser, ends the writer's line on its last word.
    void directorAdvancesOnTheLastWord() {
        Casting casting;
        // Only BEN is cast with a voice. ANNA is named in the call to start instead, and hers is
        // the line the director listens to.
        casting.characters["BEN"] = VoiceAssignment{"system", "v", {}, {}};
        auto engine = std::make_unique<test::FakeAudioEngine>();
        engine->autoEnd = true;
        // The cache lives in the temporary directory, so nothing rendered here outlasts the test.
        auto session = std::make_shared<TableReadSession>(
            std::make_shared<test::ToneProvider>(),
            VoiceCache::forRoot(m_dir.filePath("cache"),
                                [] { return QDateTime::currentDateTimeUtc(); }),
            "p", std::move(engine), casting, 3, Playlist::Gaps::defaults(),
            [] { return QDateTime::currentDateTimeUtc(); });
        // Plays the recording of the very text used as ANNA's segment below, so her last word does
        // come through the recogniser.
        auto sphinx = std::make_shared<SphinxSpeechFollower>(
            "en-US", std::make_unique<WavSpeechInput>(m_wav));
        Director director(
            session, sphinx, "en-US", Director::Patience::patient,
            [] { return QDateTime::currentDateTimeUtc(); }, Director::systemSleep());
        std::vector<std::pair<std::int64_t, Director::Advance>> advances;
        director.onAdvance = [&](std::int64_t l, Director::Advance a) {
            advances.push_back({l, a});
        };
        const std::vector<LineSegmenter::Segment> segments{
            {0, 0, LineSegmenter::Kind::line, "ANNA", {}, spokenLine, {}},
            {0, 1, LineSegmenter::Kind::line, "BEN", {}, "You did.", {}}};
        director.start(segments, std::nullopt, {"ANNA"}, 0, Director::Permission::granted);
        // The first segment is ANNA's, so the director must already be listening when start
        // returns.
        QVERIFY(director.isListening());
        QTRY_VERIFY_WITH_TIMEOUT(!advances.empty(), 60000);
        QCOMPARE(advances.front(),
                 (std::pair<std::int64_t, Director::Advance>{0, Director::Advance::lastWord}));
        // After ANNA's line only BEN's is left, and the director must reach the end without
        // further input.
        QTRY_COMPARE(director.state(), Director::State::of(Director::State::Kind::finished));
        director.stop();
    }

    // No input device: availability says so and a start fails with the reason, leaving nothing
    // running; other failures carry their own texts.
    void startFailures() {
        auto none = std::make_unique<WavSpeechInput>();
        // Dies with its follower when f is reassigned below, so both counters are read before
        // that.
        auto* noneInput = none.get();
        auto f = follower(std::move(none));
        QCOMPARE(f->availability("en-US"), SpeechAvailability::noInput);
        auto result = f->start({"hello"});
        QVERIFY(!result);
        QCOMPARE(result.error(),
                 VoiceError::synthesisFailed("No microphone is available on this computer"));
        // The missing device is noticed before the input is touched, so there is no start to undo
        // and the later stop has nothing to pass on.
        QCOMPARE(noneInput->starts, 0);
        f->stop();  // idle: nothing
        QCOMPARE(noneInput->stops, 0);

        auto refusing = std::make_unique<WavSpeechInput>(m_wav);
        // Here a device exists but refuses to start, and its own reason must appear in brackets
        // inside the follower's message.
        refusing->startError = QStringLiteral("device busy");
        f = follower(std::move(refusing));
        QCOMPARE(f->start({"hello"}).error(),
                 VoiceError::synthesisFailed("Microphone unavailable (device busy)"));

        // The recording is usable, so the language alone causes this failure.
        f = follower(std::make_unique<WavSpeechInput>(m_wav), "fr-FR");
        QCOMPARE(f->availability("fr-FR"), SpeechAvailability::unavailable);
        QCOMPARE(f->start({"bonjour"}).error(),
                 VoiceError::synthesisFailed("No speech recognizer for fr-FR"));

        // English is a supported language, but the model paths lead to nothing. That gives a
        // different message from an unsupported language, so the user can tell a missing
        // installation apart.
        SphinxSpeechFollower missing("en-US", std::make_unique<WavSpeechInput>(m_wav),
                                     {m_dir.filePath("none"), m_dir.filePath("none.dict")});
        QCOMPARE(missing.availability("en-US"), SpeechAvailability::unavailable);
        QCOMPARE(missing.start({"hello"}).error(),
                 VoiceError::synthesisFailed("On-device dictation is not installed for en-US"));
    }

    // A second start ends the first run's stream before it returns its own; the second run
    // then runs to the end of its audio.
    void runsReplaceEachOther() {
        auto input = std::make_unique<WavSpeechInput>(m_wav);
        // Stays valid for the whole test, because f is never reassigned here.
        auto* feed = input.get();
        auto f = follower(std::move(input));
        auto first = f->start({"never"});
        QVERIFY(first);
        bool firstEnded = false;
        QObject context;
        // Subscribed before the second start, so the end callback is in place when the first run
        // is replaced.
        first->subscribe(
            &context, [](const TranscriptSnapshot&) {}, [&] { firstEnded = true; });
        auto second = f->start({"you"});
        QVERIFY(second);
        QCOMPARE(f->runId(), std::int64_t(2));
        // The test never stopped the first run, so this end can only come from the second start.
        QTRY_VERIFY(firstEnded);
        bool secondEnded = false;
        second->subscribe(
            &context, [](const TranscriptSnapshot&) {}, [&] { secondEnded = true; });
        QTRY_VERIFY_WITH_TIMEOUT(secondEnded, 60000);  // its own audio ran out
        // One input serves both runs and is started once for each, so an input must allow being
        // started again after a stop.
        QCOMPARE(feed->starts, 2);
        // The run has already ended, so both calls check that stopping an idle follower does no
        // harm.
        f->stop();
        f->stop();
    }
};

VIVEVOD_REGISTER_TEST(SphinxSpeechFollowerTest);
#include "SphinxSpeechFollowerTest.moc"
