/*
 * Checks the path from captured audio to the recogniser's input format, first on fixed sample
 * lists and then on a live input. The live test needs the null sink's server to be running and Qt
 * to list an input device, and skips otherwise. It counts the samples handed to a callback, checks
 * that the count stands still after a stop, and then gives a fresh microphone input to a speech
 * follower.
 */
#include "RehearsePermissions.h"
#include "SpeechAudioInput.h"
#include "SphinxSpeechFollower.h"
#include "support/NullAudioSink.h"
#include "support/TestRegistry.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>

using namespace vivevod;
using Samples = SpeechAudioInput::Samples;

// The conversion to the recogniser's 16 kHz mono, and the microphone over a PulseAudio server of
// the test's own whose null sink's monitor is the only input device.
class SpeechAudioInputTest : public QObject {
    Q_OBJECT

    static test::NullAudioSink& sink() {
        // Built on the first call and shared by every later one, so the whole class uses a single
        // server.
        static test::NullAudioSink server;
        return server;
    }

  private slots:
    // Creates the server before any test asks Qt for its audio devices.
    void initTestCase() { sink(); }

    // Frames hold interleaved samples. Stereo 100, 300 averages to 200. At 32 kHz the step is two
    // input frames, so positions 0, 2 and 4 give 0, 20, 40. At 8 kHz the step is half a frame, so
    // positions 0, 0.5 and 1 give 0, 50, 100, and output ends at the last input frame.
    void conversion_data() {
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("already 16 kHz mono")
            << QList<int>{1, -2, 3} << 1 << 16000 << QList<int>{1, -2, 3};
        QTest::newRow("stereo averaged")
            << QList<int>{100, 300, -50, -150} << 2 << 16000 << QList<int>{200, -100};
        QTest::newRow("32 kHz halved")
            << QList<int>{0, 10, 20, 30, 40} << 1 << 32000 << QList<int>{0, 20, 40};
        QTest::newRow("8 kHz interpolated")
            << QList<int>{0, 100} << 1 << 8000 << QList<int>{0, 50, 100};
        QTest::newRow("no channels") << QList<int>{1, 2} << 0 << 16000 << QList<int>{};
    }
    void conversion() {
        QFETCH(QList<int>, frames);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(QList<int>, expected);
        std::vector<std::int16_t> pcm(frames.begin(), frames.end());
        // The converter takes a count of frames, not samples: four stereo samples are two frames.
        // The zero-channel row avoids the division here and leaves the converter to return an
        // empty result.
        const auto count = channels > 0 ? pcm.size() / std::size_t(channels) : pcm.size();
        const auto out = SpeechAudioInput::toSpeechRate(pcm.data(), count, channels, rate);
        QCOMPARE(out, Samples(expected.begin(), expected.end()));
    }

    void microphone() {
        if (!sink().isReady() || QMediaDevices::defaultAudioInput().isNull()) {
            QSKIP(qPrintable(QStringLiteral("no PulseAudio input device for the test: ") +
                             (sink().isReady() ? QStringLiteral("none listed") : sink().whyNot())));
        }
        QCOMPARE(SystemRehearsePermissions().currentStatus(), RehearsePermissionStatus::granted);
        MicrophoneInput input;
        QVERIFY(input.format().sampleRate > 0);
        QVERIFY(input.format().channelCount > 0);
        std::size_t received = 0;
        const auto started = input.start([&](Samples s) { received += s.size(); }, [] {});
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
        QTRY_VERIFY_WITH_TIMEOUT(received >= 1600, 10000);  // a tenth of a second at 16 kHz
        input.stop();
        input.stop();
        // The wait keeps the event loop running, so a sample block delivered after the stop would
        // raise the count and fail the comparison.
        const auto after = received;
        QTest::qWait(200);
        QCOMPARE(received, after);

        // The follower listens to it.
        SphinxSpeechFollower follower("en-US", std::make_unique<MicrophoneInput>());
        // Runs only where the follower reports English as usable, so a machine without the speech
        // model still passes the capture checks above.
        if (follower.isAvailable("en-US")) {
            QCOMPARE(follower.availability("en-US"), SpeechAvailability::available);
            QVERIFY(follower.start({"hello"}));
            follower.stop();
        }
    }
};

VIVEVOD_REGISTER_TEST(SpeechAudioInputTest);
#include "SpeechAudioInputTest.moc"
